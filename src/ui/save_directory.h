#pragma once

#include <string>

namespace lumio {

// Why a save directory is not usable, as the directory check reports it.
enum class SaveDirectoryVerdict {
    kUsable,         // exists, or was created with its missing parents
    kForbiddenChar,  // contains * ? " < > |
    kPathNotFound,   // a parent cannot be reached
    kExists,         // the name is taken by something that is no directory
    kRelative,       // not an absolute path
    kTooLong,        // a name or the path is too long
    kOtherError,     // anything else (no permission, read-only, no space ...)
};

// Checks path (one trailing '/' dropped), creating the directory and its missing parents.
SaveDirectoryVerdict CheckSaveDirectory(std::string path);

// The message key (section "MESSAGE") that explains a verdict; empty for kUsable.
const char* SaveDirectoryMessageKey(SaveDirectoryVerdict verdict);

}  // namespace lumio
