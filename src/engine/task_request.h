#pragma once

#include <cstdint>
#include <string>

#include "core/settings/proxy_config.h"

namespace lumio {

enum class TaskKind {
    kDownload,     // analyse a watch page (or take a media address), download, move or convert
    kConvertFile,  // convert a local file; the file itself is never moved or wiped
};

// How hard a download tries.
struct TaskLimits {
    int32_t maxConnections = 5;
    int32_t maxRetries = 5;
    int32_t retryForever = 0;  // 1 lifts the retry limit
};

// Everything a task needs, fixed when it is submitted: nothing a face changes afterwards
// reaches a running task.
struct TaskRequest {
    TaskKind kind = TaskKind::kDownload;
    std::string address;     // kDownload: the watch page or media address
    std::string sourceFile;  // kConvertFile: the file to convert
    int outputFormat = 0;    // an entry of the output-format list
    std::string saveDirectory;
    std::string partialFolder;  // where downloads are made before they move on
    ProxyConfig proxy;
    TaskLimits limits;
    // A YouTube stream the user picked by its format tag (0: the output format picks).
    int32_t streamTag = 0;
    // Only the analysis: the streams arrive in AnalysedFact and the task ends with
    // FailureReason::kStreamsListed, nothing downloaded.
    bool streamsOnly = false;
};

}  // namespace lumio
