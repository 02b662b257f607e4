// A settings store that cannot be written: the window says so instead of losing the options
// without a word.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/settings/settings_profile.h"
#include "gui/options_menu.h"
#include "platform/user_folders.h"
#include "window_fixture.h"

namespace lumio::test {
namespace {

// A folder nothing can be written into, root included: its mode loses every write permission
// and, where the mode does not bind (root), the folder is made immutable. Both are undone at
// the end.
class ReadOnlyFolder {
public:
    // Removing the write bits is enough for an ordinary user. If the folder can still be written
    // (as root), the immutable flag is tried, and immutable_ records whether it was set, so the
    // destructor undoes only what was done.
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), 0555);
        if (!Writable()) {
            return;
        }
        immutable_ = SetImmutable(true);
    }
    // The immutable flag is cleared before the mode, since the mode of an immutable folder cannot
    // be changed.
    ~ReadOnlyFolder() {
        if (immutable_) {
            SetImmutable(false);
        }
        ::chmod(path_.c_str(), 0700);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Tests skip when this is false, because then no failed save could be provoked.
    bool ready() const { return !Writable(); }

private:
    // Writing is probed by creating a new file, which is removed at once on success; any failure
    // to create it counts as not writable.
    bool Writable() const {
        const std::string probe = path_ + "/.probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    // The flags are read, changed in one bit and written back, so the folder's other flags are
    // kept. The result is false if the folder cannot be opened or either ioctl fails.
    bool SetImmutable(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    bool immutable_ = false;
};

constexpr const char* kNotSaved =
    "Lumio VedOzuz Uzavuvader: Your settings could not be saved. Please check that the settings "
    "folder can be written and that the disk is not full.";

class SettingsSaveTest : public ::testing::Test, public WindowFixture {
protected:
    // The config folder must exist before ReadOnlyFolder can lock it.
    SettingsSaveTest() { std::filesystem::create_directories(platform::AppConfigFolder()); }

    // The store is opened anew for each read, so this shows only what reached it; -1 means no
    // value is stored.
    int32_t StoredPlaySound() const {
        return AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio")
            .GetProfileInt("OptionsMenu", MainWindowSettings::kPlaySound, -1);
    }
};

TEST_F(SettingsSaveTest, AFailedSaveIsReportedAndALaterOneIsNot) {
    Open();
    const int32_t before = window().Logic().Settings().playSound;
    {
        ReadOnlyFolder folder(platform::AppConfigFolder());
        if (!folder.ready()) {
            GTEST_SKIP() << "no way to make a folder read-only here";
        }
        // The menu command toggles play sound, which forces a save into the locked folder.
        window().OnCommand(gui::OptionsMenu::kPlaySound);
        ASSERT_EQ(errors_, std::vector<std::string>{kNotSaved});
        EXPECT_EQ(StoredPlaySound(), -1) << "nothing reached the store";
        // The option itself has changed; only storing it failed.
        EXPECT_NE(window().Logic().Settings().playSound, before);
    }
    // The folder is writable again once the scope has ended, so this second toggle both succeeds
    // and brings the value back to before.
    window().OnCommand(gui::OptionsMenu::kPlaySound);
    // The count stays at the one error from the locked save.
    EXPECT_EQ(errors_.size(), 1u) << "a save that works says nothing";
    EXPECT_EQ(StoredPlaySound(), before);
}

TEST_F(SettingsSaveTest, ClosingWithoutAskingReportsNoFailedSaveInABox) {
    Open();
    ReadOnlyFolder folder(platform::AppConfigFolder());
    if (!folder.ready()) {
        GTEST_SKIP() << "no way to make a folder read-only here";
    }
    // Closing without asking ends the window even though the save fails, and that path must show
    // no error box.
    window().CloseWithoutAsking();
    ASSERT_TRUE(WaitFor([this] { return window().IsShutDown(); }));
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace lumio::test
