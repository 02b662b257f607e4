#include "ui/save_directory.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/path_parts.h"

namespace lumio {
namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ExistsAsOther(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// mkdir for the path and every missing parent; 0 or the errno of the step that failed. A
// parent that is a file makes the path unreachable rather than taken.
int CreateWithParents(const std::string& path) {
    if (IsDirectory(path)) {
        return 0;
    }
    const std::string parentPath(platform::FolderOf(path, "/"));
    if (parentPath != "/") {
        if (ExistsAsOther(parentPath)) {
            return ENOTDIR;
        }
        const int parent = CreateWithParents(parentPath);
        if (parent != 0) {
            return parent;
        }
    }
    if (mkdir(path.c_str(), 0777) == 0) {
        return 0;
    }
    return errno == EEXIST && IsDirectory(path) ? 0 : errno;
}

SaveDirectoryVerdict VerdictOf(int error) {
    switch (error) {
        case 0:
            return SaveDirectoryVerdict::kUsable;
        case ENOENT:
        case ENOTDIR:
            return SaveDirectoryVerdict::kPathNotFound;
        case EEXIST:
            return SaveDirectoryVerdict::kExists;
        case ENAMETOOLONG:
            return SaveDirectoryVerdict::kTooLong;
        default:
            return SaveDirectoryVerdict::kOtherError;
    }
}

}  // namespace

SaveDirectoryVerdict CheckSaveDirectory(std::string path) {
    if (path.empty()) {
        return SaveDirectoryVerdict::kUsable;
    }
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // Only a directory will do: a file of that name falls through to the creation, which then
    // reports that the name exists.
    if (IsDirectory(path)) {
        return SaveDirectoryVerdict::kUsable;
    }
    if (path.find_first_of("*?\"<>|") != std::string::npos) {
        return SaveDirectoryVerdict::kForbiddenChar;
    }
    if (path.front() != '/') {
        return SaveDirectoryVerdict::kRelative;
    }
    return VerdictOf(CreateWithParents(path));
}

const char* SaveDirectoryMessageKey(SaveDirectoryVerdict verdict) {
    switch (verdict) {
        case SaveDirectoryVerdict::kUsable:
            return "";
        case SaveDirectoryVerdict::kForbiddenChar:
            return "IDS_DIRCONTAINSWRONGCHAR";
        case SaveDirectoryVerdict::kPathNotFound:
            return "IDS_CANNOTFINDPATH";
        case SaveDirectoryVerdict::kExists:
            return "IDS_DIREXIST";
        case SaveDirectoryVerdict::kRelative:
            return "IDS_DIRISRELATIVEPATH";
        case SaveDirectoryVerdict::kTooLong:
            return "IDS_SAVEDIRTOOLONG";
        case SaveDirectoryVerdict::kOtherError:
            return "IDS_DIRFORMATFAILED";
    }
    return "IDS_DIRFORMATFAILED";
}

}  // namespace lumio
