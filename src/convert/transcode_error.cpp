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

void RaiseTranscodeError(int number, const char* diagnostic) {
    if (diagnostic != nullptr) {
        WriteDiagnostic(diagnostic);
    }
    throw TranscodeError{number};
}

int ResultForError(int number) {
    if (number <= 0 || number >= 14) {
        return -1;
    }
    return number + 1;
}

}  // namespace lumio
