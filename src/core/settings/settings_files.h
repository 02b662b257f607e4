#pragma once

#include <optional>
#include <string>

#include "core/files/file_descriptor.h"

namespace lumio {

// Small file operations shared by the settings store, the secret key and the language files.

enum class SymbolicLinks { kFollow, kRefuse };

// The file at path opened for reading, only when it is a regular file (a link to one with
// kFollow). A FIFO or a device there is never opened in a way that could wait for a writer or
// a line; the descriptor is invalid for them, for a folder and for a missing file.
FileDescriptor OpenRegularFile(const std::string& path, SymbolicLinks links);

// Creates the folder and its missing parents with mode 0700 (per-user settings are private).
bool MakePrivateFolders(const std::string& folder);

// The whole content of a regular file (or a link to one); nothing for a missing file, a folder,
// a FIFO, a device or a read error.
std::optional<std::string> ReadRegularFile(const std::string& path);

// Replaces path by a file (mode 0600) holding bytes so that a crash at any moment leaves
// either the old or the new file: temporary file in the same folder, fsync, rename, fsync of
// the folder. False, with path untouched, when any step fails.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace lumio
