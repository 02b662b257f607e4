#include "core/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/disk_file.h"
#include "core/file_naming.h"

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

// Copies source to target, which must not exist yet, and syncs it. On failure removes the
// partial target it made; the source is never touched.
bool CopyToNewFile(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ssize_t put = 0;
        while (ok && put < got) {
            const ssize_t n =
                ::write(out, buffer.data() + put, static_cast<std::size_t>(got - put));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            put += ok ? n : 0;
        }
        if (!ok) {
            break;
        }
    }
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) {
        ::unlink(target.c_str());
    }
    return ok;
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
        return false;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // The file system cannot rename without replacing: a hard link never replaces.
        if (::link(source.c_str(), target.c_str()) == 0) {
            ::unlink(source.c_str());
            return true;
        }
        error = errno;
        if (error != EXDEV && error != EPERM && error != ENOTSUP) {
            return false;
        }
    } else if (error != EXDEV) {
        return false;
    }
    if (!CopyToNewFile(source, target)) {
        return false;
    }
    // The target is complete and on disk; a source that cannot be removed stays as a copy.
    ::unlink(source.c_str());
    return true;
}

}  // namespace lumio
