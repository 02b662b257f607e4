#pragma once

#include <string>

namespace lumio {

// What the update server is asked and how its answer is read. No network here: the check
// (update_check.h) sends the request and hands the answer back.

// "major.minor.build-servicePack" with every blank of the whole text turned into "-".
std::string FormatSystemVersion(int major, int minor, int build, const std::string& servicePack);
// This system's text: the kernel's first three version numbers and the distribution's name.
std::string SystemVersionText();

// The request line and headers, each ended by a single line feed, then a blank line. The
// query parts go in as they are.
std::string BuildUpdateRequest(const std::string& host, const std::string& installationId,
                               const std::string& systemVersion);

struct UpdateAnswer {
    std::string version;  // between <lmversion> and </lmversion>, lower-cased
    std::string link;     // between <lmversionlink> and </lmversionlink>; kept, unused
};

// Reads the tags out of the whole answer (status line and headers included), lower-cased
// first, so tags written in capitals are found.
UpdateAnswer ParseUpdateAnswer(std::string answer);

// Any version text but an empty one and the program's own raises the notice, an older one
// included.
bool IsOtherVersion(const UpdateAnswer& answer);

// The update server: LUMIO_UPDATE_HOST ("host" or "host:port"), default on the product's own
// domain; port 80 unless the value names one.
struct UpdateServer {
    std::string host;  // as the Host header names it (with ":port" when one was given)
    std::string name;  // what is connected to
    int port = 80;
};
UpdateServer UpdateServerAddress();

// The page the notice's link opens: the download host (LUMIO_DOWNLOAD_HOST, default on the
// product's own domain) with the download page's path and query.
std::string DownloadPageAddress();

}  // namespace lumio
