#pragma once

#include <string>

#include "convert/transcoder.h"

namespace lumio {

// A numbered transcoder error. It never leaves Convert: the run unwinds to its release step
// and the number becomes the result (see ResultForError).
struct TranscodeError {
    TranscodeFault fault;
};

// The transcoder's own diagnostics are developer lines: they go to the trace sink, as the
// libraries' log does, and never into the console's live line.
void WriteDiagnostic(const std::string& text);

// Writes the diagnostic (when given) and ends the run with the fault.
[[noreturn]] void RaiseTranscodeError(TranscodeFault fault, const char* diagnostic = nullptr);

// Error 0 -> -1, errors 1..13 -> 2..14. Error 14 (no video stream in the input) is a failure
// like error 0, so the caller's failure path keeps the input: -1.
int ResultForError(TranscodeFault fault);

}  // namespace lumio
