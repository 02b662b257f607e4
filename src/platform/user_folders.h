#pragma once

#include <optional>
#include <string>

namespace lumio::platform {

// Per-user folders after the XDG rules, read from the environment at every call so that
// tests can point them elsewhere. None of them ends with '/'.
std::string HomeFolder();          // $HOME, else the password database entry
std::string ConfigHomeFolder();    // $XDG_CONFIG_HOME, else ~/.config
std::string CacheHomeFolder();     // $XDG_CACHE_HOME, else ~/.cache
std::string DataHomeFolder();      // $XDG_DATA_HOME, else ~/.local/share
std::string AppConfigFolder();     // <config home>/Lumio Software
std::string TempDownloadFolder();  // <cache home>/Lumio Software/YouTube
std::string AppDataFolder();       // <data home>/lumio: the task store and kept partial files
std::string DefaultSaveFolder();   // ~/Downloads

// The folder for this user's sockets, where no other user may look or place anything:
// $XDG_RUNTIME_DIR when it is private, else <$TMPDIR or /tmp>/lumio-<uid>, made on first use.
// Private means a real folder (not a symbolic link) owned by this user with mode exactly 0700.
// Nothing when neither folder is private.
std::optional<std::string> PrivateRuntimeFolder();
bool IsPrivateFolder(const std::string& path);

// The folder of the running executable (where Languages/, Sounds/ and Styles/ live).
std::string ExecutableFolder();
// The base name of the running executable without folder.
std::string ExecutableBaseName();

}  // namespace lumio::platform
