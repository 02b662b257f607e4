/*
 * Wraps one POSIX descriptor. Open chooses flags from the mode, and Append then seeks to the end
 * once. Read and Write work at the file pointer and record their counts and success in the public
 * fields. ReadAt and WriteAt use pread and pwrite. Every transfer goes through TransferAll, which
 * repeats partial and interrupted calls.
 */
#include "core/files/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumio {

namespace {

// Returns -1 for Closed or any unknown mode, and Open treats that as a refused open.
int OpenFlagsFor(DiskFileMode mode, bool writeThrough) {
    int flags = O_CLOEXEC | O_CREAT;
    switch (mode) {
        case DiskFileMode::Create:
            flags |= O_WRONLY | O_TRUNC;
            break;
        case DiskFileMode::Append:
            // Not O_APPEND: the file pointer must stay movable (and pwrite must honour its
            // offset), the mode only starts at the end.
            flags |= O_WRONLY;
            break;
        case DiskFileMode::ReadWrite:
            // ReadWrite returns before the O_DSYNC step; Open has already cleared writeThrough for
            // it.
            return flags | O_RDWR;
        default:
            return -1;
    }
    if (writeThrough) {
        // With O_DSYNC each write returns only once its data has reached storage.
        flags |= O_DSYNC;
    }
    return flags;
}

// Keeps calling op until count bytes are done, an error occurs or op reports 0 (end of file
// for reads). Returns the bytes done; *failed tells an error apart from a short count.
template <typename Op>
std::size_t TransferAll(Op op, std::size_t count, bool* failed) {
    std::size_t done = 0;
    *failed = false;
    while (done < count) {
        // op gets the bytes already done and the bytes left. Example: count 1000, the first call
        // returns 600, so the next call gets at 600 and left 400.
        const ssize_t n = op(done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *failed = true;
            break;
        }
        // A zero return stops the loop without setting failed, so the caller sees a short count.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

CDiskFile::~CDiskFile() {
    Close();
}

bool CDiskFile::Open(const std::string& filePath, DiskFileMode openMode, bool randomAccess,
                     bool writeThrough) {
    // Closing first frees any old descriptor and resets the fields before anything else can fail.
    Close();
    if (openMode == DiskFileMode::ReadWrite) {
        randomAccess = false;
        writeThrough = false;
    }
    const int flags = OpenFlagsFor(openMode, writeThrough);
    if (flags < 0 || filePath.empty()) {
        return false;
    }
    int fd;
    do {
        fd = ::open(filePath.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // The pointer starts at the end only here; a later Seek may move it anywhere.
    if (openMode == DiskFileMode::Append && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return false;
    }
    // Only a hint to the page cache; its failure changes nothing.
    ::posix_fadvise(fd, 0, 0, randomAccess ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
    // The fields are set only after every step has succeeded, so a failed open leaves the reset
    // state from Close.
    handle = fd;
    mode = openMode;
    path = filePath;
    return true;
}

bool CDiskFile::Close() {
    if (handle >= 0) {
        ::close(handle);
    }
    handle = -1;
    mode = DiskFileMode::Closed;
    lastReadCount = 0;
    lastWriteCount = 0;
    lastIoSucceeded = false;
    path.clear();
    return true;
}

std::size_t CDiskFile::Write(const void* data, std::size_t count) {
    if (!IsOpen() || data == nullptr || count == 0) {
        return 0;
    }
    const char* bytes = static_cast<const char*>(data);
    bool failed = false;
    const std::size_t done = TransferAll(
        [&](std::size_t at, std::size_t left) { return ::write(handle, bytes + at, left); }, count,
        &failed);
    lastWriteCount = done;
    // A partial write counts as a failure and returns 0, but lastWriteCount keeps the bytes that
    // did reach the file.
    lastIoSucceeded = !failed && done == count;
    return lastIoSucceeded ? done : 0;
}

std::size_t CDiskFile::WriteAt(std::int64_t offset, const void* data, std::size_t count) const {
    if (!IsOpen() || data == nullptr || count == 0 || offset < 0) {
        return 0;
    }
    const char* bytes = static_cast<const char*>(data);
    bool failed = false;
    const std::size_t done = TransferAll(
        [&](std::size_t at, std::size_t left) {
            return ::pwrite(handle, bytes + at, left, static_cast<off_t>(offset + at));
        },
        count, &failed);
    // Being const, WriteAt records nothing in lastWriteCount or lastIoSucceeded.
    return !failed && done == count ? done : 0;
}

std::size_t CDiskFile::Read(void* data, std::size_t count) {
    if (!IsOpen() || data == nullptr || count == 0) {
        return 0;
    }
    char* bytes = static_cast<char*>(data);
    bool failed = false;
    const std::size_t done = TransferAll(
        [&](std::size_t at, std::size_t left) { return ::read(handle, bytes + at, left); }, count,
        &failed);
    lastReadCount = done;
    // A short count at the end of the file still counts as success; only an error clears
    // lastIoSucceeded.
    lastIoSucceeded = !failed;
    return failed ? 0 : done;
}

std::size_t CDiskFile::ReadAt(std::int64_t offset, void* data, std::size_t count) {
    if (!IsOpen() || data == nullptr || count == 0 || offset < 0) {
        return 0;
    }
    char* bytes = static_cast<char*>(data);
    bool failed = false;
    const std::size_t done = TransferAll(
        [&](std::size_t at, std::size_t left) {
            // Adding at makes a repeated call continue right after the bytes already read.
            return ::pread(handle, bytes + at, left, static_cast<off_t>(offset + at));
        },
        count, &failed);
    lastReadCount = done;
    lastIoSucceeded = !failed;
    return failed ? 0 : done;
}

bool CDiskFile::Seek(std::int64_t distance, SeekOrigin origin, std::int64_t* newPosition) {
    if (!IsOpen()) {
        return false;
    }
    // Every origin other than Begin and Current maps to SEEK_END.
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t at = ::lseek(handle, static_cast<off_t>(distance), whence);
    if (at < 0) {
        return false;
    }
    if (newPosition != nullptr) {
        *newPosition = at;
    }
    return true;
}

bool CDiskFile::SetEndOfFile() {
    if (!IsOpen()) {
        return false;
    }
    // The length is taken from the current pointer. Example: after Seek(4096, Begin) on a
    // 10000-byte file, the file is cut to 4096 bytes.
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at < 0) {
        return false;
    }
    int rc;
    do {
        rc = ::ftruncate(handle, at);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

std::int64_t CDiskFile::Size() const {
    struct stat info {};
    // fstat asks the open descriptor, so the size is right even if the path was moved meanwhile.
    if (!IsOpen() || ::fstat(handle, &info) != 0) {
        return -1;
    }
    return info.st_size;
}

bool CDiskFile::Sync() {
    // fsync flushes both the data and the file's metadata.
    return IsOpen() && ::fsync(handle) == 0;
}

}  // namespace lumio
