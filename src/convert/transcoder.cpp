/*
 * Runs one conversion on a fresh TranscodeRun and returns its outcome.
 */
#include "convert/transcoder.h"

#include "convert/transcode_run.h"

namespace lumio {

ConvertOutcome Convert(const ConvertRequest& request) {
    TranscodeRun run(request);
    return run.Execute();
}

}  // namespace lumio
