/*
 * Builds the query for the update server, reads the answer it sends back, and picks the server and
 * download hosts. The query is made from the installation id, this system's kernel version and
 * distribution name, and the program version. The hosts come from environment variables, with
 * built-in defaults. The update check's thread hands the received text to ParseUpdateAnswer, which
 * takes the version and link tags out of it, and to IsOtherVersion, which decides from them
 * whether a notice is due.
 */
#include "ui/update_query.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ui/main_window.h"

namespace lumio {
namespace {

constexpr const char* kDefaultUpdateHost = "update.lumio.example.org";
constexpr const char* kDefaultDownloadHost = "www.lumio.example.org";

std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so LUMIO_UPDATE_HOST= still yields the
    // default host.
    return value != nullptr && *value != '\0' ? value : fallback;
}

// NAME from os-release, without its quotes; empty when the file says nothing.
std::string DistributionName() {
    // The first file holding a NAME line wins; a missing or unreadable file yields no lines, and
    // the next path is tried.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("NAME=", 0) != 0) {
                continue;
            }
            std::string name = line.substr(5);
            // Drops the first and last character when the value starts with a quote, so
            // NAME="Example Linux" gives Example Linux.
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) {
                name = name.substr(1, name.size() - 2);
            }
            return name;
        }
    }
    return "";
}

// The text between the first opening and the first closing tag; empty when either is missing
// or the closing tag comes first.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const auto start = text.find(open);
    const auto end = text.find(close);
    if (start == std::string::npos || end == std::string::npos) {
        return "";
    }
    const auto from = start + open.size();
    // Example: with open "<a>" and close "</a>", the text "<a>1.2</a>" gives start 0, from 3 and
    // end 6, so the result is "1.2"; a closing tag at or before from gives "".
    return end > from ? text.substr(from, end - from) : "";
}

}  // namespace

std::string FormatSystemVersion(int major, int minor, int build, const std::string& servicePack) {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." +
                       std::to_string(build) + "-" + servicePack;
    // FormatSystemVersion(6, 8, 0, "Example Linux") gives "6.8.0-Example-Linux".
    std::replace(text.begin(), text.end(), ' ', '-');
    return text;
}

std::string SystemVersionText() {
    int major = 0, minor = 0, build = 0;
    utsname system{};
    if (uname(&system) == 0) {
        // A release such as "6.8.0-45-generic" gives 6, 8 and 0; any field sscanf cannot read, or
        // all three after a failed uname, stays 0.
        std::sscanf(system.release, "%d.%d.%d", &major, &minor, &build);
    }
    return FormatSystemVersion(major, minor, build, DistributionName());
}

HttpRequest BuildUpdateRequest(const std::string& installationId, const std::string& systemVersion,
                               const ProxyConfig& proxy) {
    const std::string path = std::string("/lumivex/version.php") + "?g=" + installationId +
                             "&i=lumivex_en&v=" + kVersionNumber + "&p=lm&s=" + systemVersion +
                             "&t=0";
    HttpRequest request{"http://" + UpdateHost() + path, proxy};
    request.options.layout = HttpRequestLayout::kUpdateQuery;
    request.headerTimeout = kUpdateReceiveTimeoutSeconds;
    request.keepHeader = true;
    return request;
}

UpdateAnswer ParseUpdateAnswer(std::string answer) {
    std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return {Between(answer, "<lmversion>", "</lmversion>"),
            Between(answer, "<lmversionlink>", "</lmversionlink>")};
}

bool IsOtherVersion(const UpdateAnswer& answer) {
    return !answer.version.empty() && answer.version != kVersionNumber;
}

std::string UpdateHost() {
    return FromEnvironment("LUMIO_UPDATE_HOST", kDefaultUpdateHost);
}

std::string DownloadPageAddress() {
    return "http://" + FromEnvironment("LUMIO_DOWNLOAD_HOST", kDefaultDownloadHost) +
           "/download/lumivex.html?pid=lumivex_en&ver=1.6.0.688";
}

}  // namespace lumio
