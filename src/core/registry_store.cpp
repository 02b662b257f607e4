#include "core/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "core/settings_files.h"
#include "platform/path_parts.h"
#include "platform/user_folders.h"

namespace lumio {
namespace {

constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr auto kLockRetryPause = std::chrono::milliseconds(5);

// Holds the writers' lock for its lifetime. flock() belongs to the open file description, so
// threads of one process exclude each other as processes do.
class WriterLock {
public:
    explicit WriterLock(const std::string& storePath)
        : fd_(::open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) {
            return;
        }
        // Bounded: a holder that never lets go must not hang the program.
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (!(locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0)) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return;
            }
            std::this_thread::sleep_for(kLockRetryPause);
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

}  // namespace

RegistryStore::RegistryStore(std::string filePath) : path_(std::move(filePath)) {}

RegistryStore RegistryStore::ForCurrentUser() {
    return RegistryStore(platform::AppConfigFolder() + "/settings.reg");
}

RegistryTree RegistryStore::Load() const {
    const auto text = ReadRegularFile(path_);
    return text ? ParseRegistryText(*text) : RegistryTree();
}

bool RegistryStore::Update(const std::function<bool(RegistryTree&)>& edit) {
    if (!MakePrivateFolders(std::string(platform::FolderOf(path_, ".")))) {
        return false;
    }
    WriterLock lock(path_);
    if (!lock.locked()) {
        return false;
    }
    const auto oldText = ReadRegularFile(path_);
    struct stat info {};
    if (!oldText && ::lstat(path_.c_str(), &info) == 0) {
        return false;  // there but unreadable: never replace what could not be read
    }
    RegistryTree tree = oldText ? ParseRegistryText(*oldText) : RegistryTree();
    if (!edit(tree)) {
        return false;
    }
    const std::string newText = FormatRegistryText(tree);
    if (oldText && *oldText == newText) {
        return true;
    }
    return ReplaceFileAtomically(path_, newText);
}

}  // namespace lumio
