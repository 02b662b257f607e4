#pragma once

#include "download/download_events.h"
#include "net/http_response_header.h"

namespace lumio {

// The one rule that turns how a request ended into the code a failed download reports. A
// result that carries a body (or a redirect that cannot be followed) maps to the connection
// setup code: the download fails with it when that body or redirect is of no use.
DownloadError DownloadErrorOf(HttpResult result);

}  // namespace lumio
