/*
 * Translates download error codes into the stored failure reasons, one case for each, and turns
 * done and total amounts into a whole percentage capped at 100.
 */
#include "engine/task_facts.h"

namespace lumio {

FailureReason FailureReasonOf(DownloadError error) {
    switch (error) {
        case kDownloadErrorConnectionSetup:
            return FailureReason::kConnectionSetup;
        case kDownloadErrorUrlNotAvailable:
            return FailureReason::kUrlNotAvailable;
        case kDownloadErrorHostRejected:
            return FailureReason::kHostRejected;
        case kDownloadErrorUnauthorized:
            return FailureReason::kUnauthorized;
        case kDownloadErrorProxyConnect:
            return FailureReason::kProxyConnect;
        case kDownloadErrorProxyAuth:
            return FailureReason::kProxyAuth;
        case kDownloadErrorNoWantedFormat:
            return FailureReason::kNoWantedFormat;
        case kDownloadErrorNoMediaAddress:
            return FailureReason::kNoMediaAddress;
        case kDownloadErrorFileWrite:
            return FailureReason::kFileWrite;
        case kDownloadErrorCertificate:
            return FailureReason::kCertificate;
        case kDownloadErrorSecureSetup:
            return FailureReason::kSecureSetup;
        case kDownloadErrorPageNotFound:
            return FailureReason::kPageNotFound;
        case kDownloadErrorNotMedia:
            return FailureReason::kNotMedia;
        case kDownloadErrorStreamsListed:
            return FailureReason::kStreamsListed;
    }
    // A value none of the cases names comes out as kConnectionSetup.
    return FailureReason::kConnectionSetup;
}

// done 33 of 100 gives 33; 999 of 1000 gives 99.9, truncated to 99; 150 of 100 is capped at 100; a
// total of 0 divides by 1, so any done of 1 or more gives 100; a total of -1 gives 0.
int ProgressPercent(double done, double total) {
    if (total < 0) {
        return 0;
    }
    const double ratio = done / (total == 0 ? 1.0 : total);
    return static_cast<int>((ratio > 1.0 ? 1.0 : ratio) * 100.0);
}

}  // namespace lumio
