#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "convert/convert_events.h"
#include "download/download_events.h"
#include "engine/task_state.h"

namespace lumio {

using TaskId = uint64_t;

// Why a task ended without the wanted file. The values are kept in the task store: new ones
// go at the end.
enum class FailureReason {
    kConnectionSetup,    // the connection cannot be set up
    kUrlNotAvailable,    // 404, other 4xx, 5xx, unusable 3xx
    kHostRejected,       // the server kept refusing the connection
    kUnauthorized,       // 401
    kProxyConnect,       // the proxy cannot be reached or refused the tunnel
    kProxyAuth,          // 407
    kNoWantedFormat,     // no stream of the wanted container
    kNoMediaAddress,     // no media address found in the page
    kFileWrite,          // the partial or final file cannot be written
    kCertificate,        // the server's certificate was not accepted
    kSecureSetup,        // no TLS session could be set up with the server
    kPageNotFound,       // the watch page is not there (404, 410)
    kNotMedia,           // an address of no site that answered with no media file
    kStreamsListed,      // no failure: the task only asked for the streams (TaskRequest)
    kConvertFailed,      // the conversion failed; the download was kept
    kCannotConvert,      // the chosen entry does not convert
    kSaveFolderMissing,  // the save folder is gone: the download stays where it was made
    kSourceUnreadable,   // the local file to convert cannot be read or copied
    kAlreadyRunning,     // another program runs the same task
};

FailureReason FailureReasonOf(DownloadError error);

// truncate(min(done / total, 1) x 100); a total of 0 counts as 1, an unknown (negative) one
// shows no progress.
int ProgressPercent(double done, double total);

// The facts a task reports, in this order: Analysed (downloads of a watch page), Progress
// every second while downloading, Downloaded, then for a conversion ConversionStarted and
// Converting every second, and one of Finished, Failed or Stopped to end it, or Paused to hold
// it. A State fact comes with every change of the task's state, before the fact that caused it.
struct AnalysedFact {
    VideoInfo video;
};
struct ProgressFact {
    DownloadProgress progress;
    int percent = 0;
};
// The download (or the copy of a local file) is in hand; convertNext: a conversion follows,
// else the move into the save folder.
struct DownloadedFact {
    bool convertNext = false;
};
// The conversion starts: each phase's texts are shown in a step of their own.
struct ConversionStartedFact {};
struct ConvertingFact {
    ConvertProgress progress;
    int percent = 0;
    int64_t remainingSeconds = -1;  // at the pace so far; -1 while unknown
};
struct FinishedFact {
    std::string path{};
    uint64_t size = 0;
    bool converted = false;
};
struct FailedFact {
    FailureReason reason = FailureReason::kConnectionSetup;
    int outputFormat = 0;    // the task's entry: some texts name its container
    std::string detail{};    // the media libraries' words, or what could not be read
    std::string keptFile{};  // a failed conversion's download, where it was put
};
struct StoppedFact {};
// Held with its partial file kept; a resumed task reports from Analysed on again.
struct PausedFact {};
// A kept download met its server again: continued from keptBytes, or (the file changed, or the
// server would not send a part of it) started again from byte 0.
struct ResumedFact {
    bool continued = false;
    uint64_t keptBytes = 0;
};
struct StateFact {
    TaskState state = TaskState::kQueued;
};

struct TaskFact {
    using Variant = std::variant<AnalysedFact, ProgressFact, DownloadedFact, ConversionStartedFact,
                                 ConvertingFact, FinishedFact, FailedFact, StoppedFact, PausedFact,
                                 StateFact, ResumedFact>;
    TaskId task = 0;
    Variant what;
};

}  // namespace lumio
