#pragma once

#include <cstddef>
#include <string_view>

// The parts of a '/'-separated path, read as text: nothing here touches the file system.
namespace lumio::platform {

// Where the file name of path begins: just after its last '/', 0 when it has none.
std::size_t FileNameStart(std::string_view path);

// The file name of path: everything after its last '/'.
std::string_view FileNameOf(std::string_view path);

// The folder that holds path, without a trailing '/': "/" for a name in the root, and
// `whenNone` when path has no '/'.
std::string_view FolderOf(std::string_view path, std::string_view whenNone);

// The extension of path's file name from its last '.' ("clip.tar.gz" -> ".gz"); empty when the
// file name has no '.'.
std::string_view ExtensionWithDot(std::string_view path);

// path without the extension of its file name.
std::string_view WithoutExtension(std::string_view path);

}  // namespace lumio::platform
