#include "core/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "core/disk_file.h"
#include "core/file_naming.h"
#include "core/outside_name.h"
#include "platform/path_parts.h"

namespace lumio {

namespace {

constexpr std::size_t kWipeBlockSize = 1024;

// 0 when the path is empty or cannot be read.
std::int64_t FileSizeOf(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return info.st_size;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Reads all of in into out; false on the first failed read or write.
bool CopyContent(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n =
                ::write(out, buffer.data() + put, static_cast<std::size_t>(got - put));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                errno = n == 0 ? ENOSPC : errno;
                return false;
            }
            put += n;
        }
    }
}

// Copies source to path, which must not exist yet, and syncs it. On failure removes what it
// made and leaves errno telling why; the source is never touched.
bool CopyToNewFile(const std::string& source, const std::string& path) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        errno = EINVAL;
        return false;
    }
    const int out =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool ok = CopyContent(in, out) && ::fsync(out) == 0;
    int error = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    ::close(in);
    if (!ok) {
        ::unlink(path.c_str());
    }
    errno = error;
    return ok;
}

// Gives path the content of from without ever replacing a file at path; false with errno set,
// and linked telling whether the failure came from the hard link tried in place of the rename.
bool RenameNoReplace(const std::string& from, const std::string& path, bool& linked) {
    linked = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // The file system cannot rename without replacing: a hard link never replaces.
    linked = true;
    if (::link(from.c_str(), path.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// The name a copy is made under beside target until it is complete: target's ".lm#" twin,
// target's name cut at a whole character where the twin would not fit the name limit.
std::string CopyTwinOf(const std::string& target) {
    constexpr std::size_t kSuffixBytes = std::char_traits<char>::length(kTemporarySuffix);
    const std::size_t nameStart = platform::FileNameStart(target);
    const std::string_view name = std::string_view(target).substr(nameStart);
    std::string twin = target.substr(0, nameStart);
    twin.append(Utf8Prefix(name, kMaxFileNameBytes - kSuffixBytes)).append(kTemporarySuffix);
    return twin;
}

// Makes a rename in the folder of path durable.
void SyncFolderOf(const std::string& path) {
    const std::string folder = path.substr(0, platform::FileNameStart(path));
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies source beside target under the twin name, syncs it, then renames it to target: the
// final name never shows a part of the file, whatever ends the process meanwhile.
bool CopyIntoPlace(const std::string& source, const std::string& target) {
    const std::string twin = CopyTwinOf(target);
    if (!CopyToNewFile(source, twin)) {
        return false;
    }
    bool linked = false;
    if (!RenameNoReplace(twin, target, linked)) {
        const int error = errno;
        ::unlink(twin.c_str());
        errno = error;
        return false;
    }
    SyncFolderOf(target);
    return true;
}

}  // namespace

namespace detail {

bool WipeAndDeleteFile(const std::string& path, const WipeBlockWriter& writeBlock) {
    // Zeroing through a link would destroy a file that the delete below leaves in place; the
    // link itself holds nothing to wipe.
    if (IsSymbolicLink(path)) {
        return ::unlink(path.c_str()) == 0;
    }
    const std::int64_t size = FileSizeOf(path);
    CDiskFile file;
    if (!file.Open(path, DiskFileMode::ReadWrite) || !file.Seek(0, SeekOrigin::Begin)) {
        return false;
    }
    static const char kZeros[kWipeBlockSize] = {};
    const std::int64_t blocks = size / static_cast<std::int64_t>(kWipeBlockSize);
    for (std::int64_t i = 0; i < blocks; ++i) {
        writeBlock(file, kZeros, kWipeBlockSize);
    }
    const std::size_t rest = static_cast<std::size_t>(size % kWipeBlockSize);
    if (rest != 0) {
        writeBlock(file, kZeros, rest);
    }
    file.Close();
    return ::unlink(path.c_str()) == 0;
}

}  // namespace detail

bool WipeAndDeleteFile(const std::string& path) {
    return detail::WipeAndDeleteFile(path, [](CDiskFile& file, const char* zeros,
                                              std::size_t size) { file.Write(zeros, size); });
}

namespace {

// Names that others may take at any moment are tried in turn; a folder where every try is
// taken at once is not worth waiting for.
constexpr int kMaxNameTries = 1000;

// Tries make(finalPath, temporaryPath) on the free pairs numbered from wanted until it succeeds
// or fails for another reason than a name taken meanwhile.
template <typename Make>
bool OnUniquePair(const std::string& wanted, Make make) {
    for (int i = 0; i < kMaxNameTries; ++i) {
        std::string finalPath;
        std::string temporaryPath;
        MakeUniqueNamePair(wanted, finalPath, temporaryPath);
        if (make(finalPath, temporaryPath)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool CreateExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

void CreateFolderOf(const std::string& path) {
    std::string directory;
    std::string name;
    SplitPath(path, directory, name);
    CreateDirectoryTree(directory);
}

}  // namespace

bool CreateUniqueTemporaryFile(const std::string& wanted, std::string& finalPath,
                               std::string& temporaryPath) {
    CreateFolderOf(wanted);
    temporaryPath.clear();
    return OnUniquePair(wanted, [&](const std::string& final, const std::string& temporary) {
        if (!CreateExclusive(temporary)) {
            return false;
        }
        finalPath = final;
        temporaryPath = temporary;
        return true;
    });
}

bool CreateUniqueFile(const std::string& wanted, std::string& path) {
    path.clear();
    return OnUniquePair(wanted, [&](const std::string& final, const std::string&) {
        if (!CreateExclusive(final)) {
            return false;
        }
        path = final;
        return true;
    });
}

bool MoveToUniqueName(const std::string& source, const std::string& wanted, std::string& target) {
    target.clear();
    return OnUniquePair(wanted, [&](const std::string& final, const std::string&) {
        if (!MoveFileTo(source, final)) {
            return false;
        }
        target = final;
        return true;
    });
}

bool CreateEmptyFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    ::futimens(fd, nullptr);  // last-write time: now
    ::close(fd);
    return true;
}

namespace {

bool SetFileLength(const std::string& path, std::int64_t length, DiskFileMode mode) {
    CDiskFile file;
    return file.Open(path, mode) && file.Seek(length, SeekOrigin::Begin) && file.SetEndOfFile();
}

}  // namespace

bool SetFileLengthKeep(const std::string& path, std::int64_t length) {
    return SetFileLength(path, length, DiskFileMode::Append);
}

bool SetFileLengthFresh(const std::string& path, std::int64_t length) {
    return SetFileLength(path, length, DiskFileMode::Create);
}

bool CreateDirectoryTree(const std::string& path) {
    std::string dir = path;
    if (!dir.empty() && dir.back() == '/') {
        dir.pop_back();
    }
    if (dir.empty()) {
        return !path.empty();  // the root
    }
    if (FileExists(dir)) {
        return IsDirectory(dir);
    }
    const std::size_t slash = dir.rfind('/');
    if (slash != std::string::npos) {
        CreateDirectoryTree(dir.substr(0, slash));
    }
    // Another process may create it in between; what counts is that it is there afterwards.
    ::mkdir(dir.c_str(), 0777);
    return IsDirectory(dir);
}

bool MoveFileTo(const std::string& source, const std::string& target) {
    if (source.empty() || target.empty()) {
        errno = ENOENT;
        return false;
    }
    bool linked = false;
    if (RenameNoReplace(source, target, linked)) {
        return true;
    }
    // A file system without hard links refuses them with EPERM or ENOTSUP.
    if (errno != EXDEV && !(linked && (errno == EPERM || errno == ENOTSUP))) {
        return false;
    }
    if (!CopyIntoPlace(source, target)) {
        return false;
    }
    // The target is complete and on disk; a source that cannot be removed stays as a copy.
    ::unlink(source.c_str());
    return true;
}

}  // namespace lumio
