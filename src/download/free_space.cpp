#include "download/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <limits>

#include "platform/path_parts.h"

namespace lumio {

uint64_t SpaceForFile(const std::string& path) {
    uint64_t present = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        present = uint64_t(info.st_size);
    // The folder may not exist yet: it is made later, on the file system of the nearest one.
    for (std::string folder(platform::FolderOf(path, "."));;
         folder = platform::FolderOf(folder, ".")) {
        struct statvfs space {};
        if (::statvfs(folder.c_str(), &space) == 0)
            return uint64_t(space.f_bavail) * space.f_frsize + present;
        if (folder == "/" || folder == ".")
            return std::numeric_limits<uint64_t>::max();
    }
}

}  // namespace lumio
