#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumio {

// What lumio-cli was asked to do.
struct ConsoleOptions {
    enum class Action { kDownload, kConvert, kList, kHelp, kVersion };
    Action action = Action::kDownload;
    std::vector<std::string> urls;         // kDownload, from the command line
    std::optional<std::string> inputFile;  // kDownload: more addresses, one a line
    std::string convertFile;               // kConvert
    std::optional<std::string> saveDirectory;
    std::optional<int> outputFormat;
    std::optional<std::string> proxy;  // HOST:PORT
    std::optional<std::string> proxyUser;
    // With proxyUser always set: --proxy-password, else LUMIO_PROXY_PASSWORD, else empty.
    std::optional<std::string> proxyPassword;
    std::optional<int> jobs;            // downloads at once, 1-5
    std::optional<uint64_t> limitRate;  // bytes per second; 0: none
    bool resume = false;                // continue every unfinished task of the store
    bool keep = false;                  // a signal pauses instead of stopping
    bool quiet = false;
    bool listStreams = false;  // print the page's streams, download nothing
    int streamTag = 0;         // --stream: the YouTube stream to download by its tag; 0: none
};

// The names --format takes besides the indexes, in index order (0-12).
extern const char* const kOutputFormatNames[];

// An output-format index from its number or its name (any case); nothing for anything else.
std::optional<int> ParseOutputFormat(const std::string& text);

// "800", "512K", "8M" (binary units); nothing for anything else.
std::optional<uint64_t> ParseRate(const std::string& text);

// Parses the command line; nothing and a reason in error on a usage error. A proxy login that
// cannot go out as the one Basic login it means (CheckProxyLogin) is a usage error.
std::optional<ConsoleOptions> ParseConsoleOptions(int argc, char** argv, std::string& error);

// Splits "host:port" (port 1-65535); false when it is not of that form or the host holds
// blanks or control characters.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

extern const char* const kConsoleUsage;

}  // namespace lumio
