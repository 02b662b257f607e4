#pragma once

#include <optional>
#include <string>

namespace lumio {

// Small file operations shared by the settings store, the secret key and the language files.

// Creates the folder and its missing parents with mode 0700 (per-user settings are private).
bool MakePrivateFolders(const std::string& folder);

// The whole content of a regular file; nothing for a missing file, a folder or a read error.
std::optional<std::string> ReadRegularFile(const std::string& path);

// Replaces path by a file (mode 0600) holding bytes so that a crash at any moment leaves
// either the old or the new file: temporary file in the same folder, fsync, rename, fsync of
// the folder. False, with path untouched, when any step fails.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace lumio
