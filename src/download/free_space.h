#pragma once

#include <cstdint>
#include <string>

namespace lumio {

// Bytes a file at path may take: the space free to unprivileged users on the file system of
// its folder (or the nearest folder above that exists), plus what a file already there holds
// (it is replaced). UINT64_MAX when the file system cannot be asked.
uint64_t SpaceForFile(const std::string& path);

}  // namespace lumio
