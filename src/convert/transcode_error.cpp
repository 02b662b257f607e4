/*
 * Writes transcoder diagnostics to the trace sink, throws faults as TranscodeError, and maps a
 * caught fault to the result code Convert returns.
 */
#include "convert/transcode_error.h"

#include "platform/trace.h"

namespace lumio {

void WriteDiagnostic(const std::string& text) {
    std::string line = "transcoder: " + text;
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    platform::TraceRaw(line + "\r\n");
}

void RaiseTranscodeError(TranscodeFault fault, const char* diagnostic) {
    if (diagnostic != nullptr) {
        WriteDiagnostic(diagnostic);
    }
    throw TranscodeError{fault};
}

int ResultForError(TranscodeFault fault) {
    const int number = static_cast<int>(fault);
    // Faults 0 and 14 give -1, and fault 11, for example, gives 12.
    if (number <= 0 || number >= 14) {
        return -1;
    }
    return number + 1;
}

}  // namespace lumio
