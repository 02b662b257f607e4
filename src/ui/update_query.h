#pragma once

#include <string>

#include "core/settings/proxy_config.h"
#include "net/http_request.h"

namespace lumio {

// What the update server is asked and how its answer is read. No network here: the check
// (update_check.h) sends the request through the HTTP client and hands the answer back.

// Each wait for the update server's answer (a header line, a piece of the body) is this long.
constexpr int kUpdateReceiveTimeoutSeconds = 5;

// "major.minor.build-servicePack" with every blank of the whole text turned into "-".
std::string FormatSystemVersion(int major, int minor, int build, const std::string& servicePack);
// This system's text: the kernel's first three version numbers and the distribution's name.
std::string SystemVersionText();

// The question to the update server (UpdateHost) on the way the proxy settings give, in the
// query's own layout (line feeds alone, "Connection: close"). The query parts go in as they
// are. The reply keeps its header: the answer is read as the whole text.
HttpRequest BuildUpdateRequest(const std::string& installationId, const std::string& systemVersion,
                               const ProxyConfig& proxy);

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
std::string UpdateHost();

// The page the notice's link opens: the download host (LUMIO_DOWNLOAD_HOST, default on the
// product's own domain) with the download page's path and query.
std::string DownloadPageAddress();

}  // namespace lumio
