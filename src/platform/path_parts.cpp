/*
 * Splits '/'-separated path text at its last '/' and at the last '.' of the file name. Every
 * result is a view into the argument.
 */
#include "platform/path_parts.h"

namespace lumio::platform {

std::size_t FileNameStart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string_view FileNameOf(std::string_view path) {
    return path.substr(FileNameStart(path));
}

std::string_view FolderOf(std::string_view path, std::string_view whenNone) {
    const std::size_t start = FileNameStart(path);
    if (start == 0) {
        return whenNone;
    }
    // A start of 1 means the only slash is the root: "/a" gives "/", while "a/b" gives "a".
    return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

std::string_view ExtensionWithDot(std::string_view path) {
    const std::size_t start = FileNameStart(path);
    const std::size_t dot = path.rfind('.');
    // A dot in front of start belongs to a folder, so "dir.v2/clip" gives "". A name such as
    // ".bashrc" is all extension.
    return dot == std::string_view::npos || dot < start ? std::string_view() : path.substr(dot);
}

std::string_view WithoutExtension(std::string_view path) {
    return path.substr(0, path.size() - ExtensionWithDot(path).size());
}

}  // namespace lumio::platform
