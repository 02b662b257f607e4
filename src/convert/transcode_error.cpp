#include "convert/transcode_error.h"

#include <cstdio>

namespace lumio {

void RaiseTranscodeError(int number, const char* diagnostic) {
    if (diagnostic != nullptr) {
        std::fputs(diagnostic, stderr);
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
