#include "download/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "download/download_events.h"
#include "download/followed_cells.h"
#include "download/free_space.h"
#include "download/gzip_file.h"
#include "download/resume_checkpoint.h"
#include "platform/path_parts.h"

namespace lumio {

bool PartialFile::Claim(const std::string& outputPath, std::string& partialPath) {
    std::string finalPath;
    return CreateUniqueTemporaryFile(outputPath, finalPath, partialPath);
}

bool PartialFile::Open(const std::string& path, int64_t length, bool positioned) {
    std::unique_lock<std::shared_mutex> exclusive(lock_);
    path_ = path;
    positioned_ = positioned;
    written_ = 0;
    recent_ = 0;
    piped_ = 0;
    const bool sized = length >= 0;
    if (FileExists(path)) {
        return (!sized || SetFileLengthFresh(path, length)) &&
               file_.Open(path, DiskFileMode::Append);
    }
    std::string directory, name;
    SplitPath(path, directory, name);
    return (directory.empty() || CreateDirectoryTree(directory)) && CreateEmptyFile(path) &&
           (!sized || SetFileLengthFresh(path, length)) && file_.Open(path, DiskFileMode::Create);
}

bool PartialFile::OpenKept(const std::string& path, uint64_t keptBytes) {
    std::unique_lock<std::shared_mutex> exclusive(lock_);
    path_ = path;
    positioned_ = true;
    written_ = keptBytes;
    recent_ = 0;
    piped_ = 0;
    return file_.Open(path, DiskFileMode::ReadWrite);
}

bool PartialFile::Write(const char* data, size_t length, uint64_t offset) {
    if (!WriteUncounted(data, length, offset)) {
        return false;
    }
    CountWritten(length, offset);
    return true;
}

bool PartialFile::WriteUncounted(const char* data, size_t length, uint64_t offset) {
    std::shared_lock<std::shared_mutex> shared(lock_);
    // Positioned writes share nothing and may run side by side; an appending write moves
    // the file pointer, but a chunked body has only one connection.
    const size_t done = !file_.IsOpen() ? 0
                        : positioned_   ? file_.WriteAt(int64_t(offset), data, length)
                                        : file_.Write(data, length);
    return done == length;
}

bool PartialFile::WriteFromPipe(int pipeFd, size_t length, uint64_t offset) {
    std::shared_lock<std::shared_mutex> shared(lock_);
    if (!file_.IsOpen() || !positioned_) {
        return false;
    }
    auto at = loff_t(offset);
    // The kernel lets one writer at a time into a file anyway; the others wait here asleep
    // rather than spinning in the kernel for its lock.
    std::lock_guard<std::mutex> oneWriter(pipeWriter_);
    for (size_t left = length; left > 0;) {
        const ssize_t moved = ::splice(pipeFd, nullptr, file_.handle, &at, left, SPLICE_F_MOVE);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        // 0 would mean the pipe holds less than the caller said: the bytes are not all there.
        if (moved <= 0) {
            return false;
        }
        left -= size_t(moved);
        piped_ += uint64_t(moved);
    }
    return true;
}

void PartialFile::CountWritten(uint64_t length, uint64_t offset) {
    written_ += length;
    recent_ += length;
    if (checkpoint_ != nullptr) {
        checkpoint_->CellsWritten(offset, length);
    }
    if (followed_ != nullptr) {
        followed_->Mark(offset, length);
    }
}

bool PartialFile::SyncData() {
    std::shared_lock<std::shared_mutex> shared(lock_);
    return file_.IsOpen() && ::fdatasync(file_.handle) == 0;
}

void PartialFile::Close() {
    std::unique_lock<std::shared_mutex> exclusive(lock_);
    file_.Close();
}

std::optional<DownloadError> PartialFile::Finish(const std::string& outputPath,
                                                 std::string& finishedPath) const {
    std::string directory, name;
    SplitPath(outputPath, directory, name);
    const std::string wanted =
        JoinPath(directory, kTemporaryBaseName + std::string(platform::ExtensionWithDot(name)));
    // A kept partial file lives elsewhere and claimed nothing here, and the temporary folder
    // may have been wiped by a program's exit since the download began.
    if (!directory.empty() && !CreateDirectoryTree(directory)) {
        return kDownloadErrorFileWrite;
    }
    if (!IsGzipFile(path_)) {
        if (MoveToUniqueName(path_, wanted, finishedPath)) {
            return std::nullopt;
        }
        return kDownloadErrorFileWrite;
    }
    if (!CreateUniqueFile(wanted, finishedPath)) {
        return kDownloadErrorFileWrite;
    }
    // The partial file stays until its content is safely out: a broken archive loses nothing.
    const GunzipResult unpacked = GunzipFile(path_, finishedPath, UnpackLimit(finishedPath));
    if (unpacked == GunzipResult::kDone) {
        WipeAndDeleteFile(path_);
        return std::nullopt;
    }
    std::remove(finishedPath.c_str());  // the claimed name, when the archive would not open
    return unpacked == GunzipResult::kDamaged ? kDownloadErrorConnectionSetup
                                              : kDownloadErrorFileWrite;
}

uint64_t PartialFile::UnpackLimit(const std::string& target) const {
    // No real video packs tighter than this; beyond it the archive is a bomb, not a film.
    constexpr uint64_t kMaxUnpackRatio = 100;
    struct stat info {};
    const uint64_t packed = ::stat(path_.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    return std::min(SpaceForFile(target), packed * kMaxUnpackRatio);
}

}  // namespace lumio
