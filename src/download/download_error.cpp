/*
 * Translates how an HTTP request ended into the error code a failed download reports, with one
 * switch case per result.
 */
#include "download/download_error.h"

namespace lumio {

DownloadError DownloadErrorOf(HttpResult result) {
    switch (result) {
        case kHttpNotConnected:
            return kDownloadErrorHostRejected;
        case kHttpUnauthorized:
            return kDownloadErrorUnauthorized;
        case kHttpNotFound:
        // A not-found page, other client or server errors and the other redirect kind all map to
        // an address with nothing to fetch.
        case kHttpClientError:
        case kHttpServerError:
        case kHttpOtherRedirect:
            return kDownloadErrorUrlNotAvailable;
        case kHttpProxyAuthRequired:
            return kDownloadErrorProxyAuth;
        case kHttpProxyFailed:
            return kDownloadErrorProxyConnect;
        case kHttpCertificateFailed:
            return kDownloadErrorCertificate;
        case kHttpSecureConnectionFailed:
            return kDownloadErrorSecureSetup;
        case kHttpBadRequest:
        case kHttpRedirect:
        case kHttpPlain:
        case kHttpSuccess:
        case kHttpChunked:
            return kDownloadErrorConnectionSetup;
    }
    // A value that no case lists falls through to the connection setup code.
    return kDownloadErrorConnectionSetup;
}

}  // namespace lumio
