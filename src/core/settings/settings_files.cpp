/*
 * POSIX helpers for settings files: opening and reading only regular files, making private
 * folders, and replacing a file so that a reader finds either the whole old or the whole new
 * content. ReadRegularFile opens through OpenRegularFile, and ReplaceFileAtomically writes through
 * WriteAll.
 */
#include "core/settings/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/path_parts.h"

namespace lumio {
namespace {

// Loops because write may store fewer bytes than asked. EINTR retries the same chunk, and a result
// of zero counts as failure so the loop cannot spin.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FileDescriptor OpenRegularFile(const std::string& path, SymbolicLinks links) {
    const bool follow = links == SymbolicLinks::kFollow;
    struct stat info {};
    // The look before opening turns away a folder, FIFO or device without opening it. With lstat,
    // a link itself fails the S_ISREG test under kRefuse.
    const int found = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (found != 0 || !S_ISREG(info.st_mode)) {
        return FileDescriptor();
    }
    // Non-blocking in case something else was put there since the look: opening a FIFO would
    // wait for a writer.
    FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    // fstat checks the object actually opened, since the path may have changed after the look.
    // Resetting the status flags to 0 then drops O_NONBLOCK, so later reads block normally.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd.get(), F_SETFL, 0) != 0) {
        return FileDescriptor();
    }
    return fd;
}

// Parents are made first, and the recursion stops once FolderOf gives back the path itself. EEXIST
// accepts a folder created by someone else between the stat and the mkdir.
bool MakePrivateFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const std::string parent(platform::FolderOf(folder, "."));
    if (parent != folder && !MakePrivateFolders(parent)) {
        return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::optional<std::string> ReadRegularFile(const std::string& path) {
    const FileDescriptor fd = OpenRegularFile(path, SymbolicLinks::kFollow);
    if (!fd.valid()) {
        return std::nullopt;
    }
    // An empty file gives an empty string, not nothing. A 20000-byte file arrives as 16384 and
    // then 3616 bytes, after which read returns 0.
    std::string bytes;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    // mkostemp replaces the six X with unique characters and creates the file exclusively. Keeping
    // it beside path keeps the rename within one file system, where it replaces path atomically.
    std::string temp = path + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    const bool written = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), bytes) &&
                         ::fsync(fd.get()) == 0 && fd.Close();
    // Any failed step removes the temporary file, so nothing is left beside path.
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk before the change counts as made.
    FileDescriptor folder(::open(std::string(platform::FolderOf(path, ".")).c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        ::fsync(folder.get());
    }
    return true;
}

}  // namespace lumio
