/*
 * Tests RegistryStore, which keeps a RegistryTree in one file. Load reads the file, and a missing
 * file reads as an empty tree. Update reads the file, hands the tree to a callback, and writes
 * only when the callback returns true. The tests check the modes of a newly created file and
 * folder, that a declined edit or an unreadable path leaves the disk untouched, that threads with
 * separate store objects lose no update, and that a writer killed mid-write leaves a whole file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/registry_store.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

// A full key path, shared by every test here.
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Lumio Software\\test\\Section";

// A store big enough that writing it takes more than one write call.
RegistryTree Generation(char marker) {
    // 400 values of 60 bytes each make a text of well over 24000 bytes.
    RegistryTree tree;
    for (int i = 0; i < 400; ++i) {
        tree.SetValue(kKey, "value " + std::to_string(i),
                      RegistryValue::FromString(std::string(60, marker)));
    }
    return tree;
}

TEST(RegistryStore, MissingFileReadsEmptyAndFirstWriteCreatesPrivateFile) {
    test::TempDir dir;
    RegistryStore store(dir.path() + "/new folder/settings.reg");
    // Both the file and its folder are missing, and Load still gives an empty tree.
    EXPECT_TRUE(store.Load().keys().empty());
    // The first Update also creates the missing folder.
    ASSERT_TRUE(store.Update(
        [](RegistryTree& tree) { return tree.SetValue(kKey, "n", RegistryValue::FromDword(5)); }));
    EXPECT_EQ(store.Load().FindValue(kKey, "n")->AsDword(), 5u);
    struct stat info {};
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    // The file is readable and writable by its owner only, and the new folder gets 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.path() + "/new folder").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(RegistryStore, DeclinedEditAndUnreadableStoreLeaveEverythingAsItWas) {
    test::TempDir dir;
    RegistryStore store(dir.file("settings.reg"));
    test::WriteWholeFile(store.path(), "REGEDIT4\n; hand-written\n");
    EXPECT_FALSE(store.Update([](RegistryTree&) { return false; }));
    // A declined edit does not even rewrite the hand-made text into formatted form.
    EXPECT_EQ(test::ReadWholeFile(store.path()), "REGEDIT4\n; hand-written\n");

    // Something that cannot be read is never replaced by an empty store.
    RegistryStore folder(dir.file("folder.reg"));
    // A folder in the file's place cannot be read, so Update fails and the folder stays.
    std::filesystem::create_directory(folder.path());
    EXPECT_FALSE(folder.Update(
        [](RegistryTree& tree) { return tree.SetValue(kKey, "n", RegistryValue::FromDword(1)); }));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

// Writers in several threads (each with its own lock description) never lose an update.
TEST(RegistryStore, ConcurrentUpdatesAreSerialised) {
    test::TempDir dir;
    const std::string path = dir.file("settings.reg");
    // 4 threads times 25 increments must give 100; any lost update would leave the counter short.
    constexpr int kThreads = 4;
    constexpr int kIncrements = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread has its own store object on the same path, so serialising has to come
            // from the file, not from one shared object.
            RegistryStore store(path);
            for (int i = 0; i < kIncrements; ++i) {
                store.Update([](RegistryTree& tree) {
                    const RegistryValue* value = tree.FindValue(kKey, "counter");
                    // A missing counter starts at 0.
                    const uint32_t n = value ? value->AsDword().value_or(0) : 0;
                    return tree.SetValue(kKey, "counter", RegistryValue::FromDword(n + 1));
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(RegistryStore(path).Load().FindValue(kKey, "counter")->AsDword(),
              static_cast<uint32_t>(kThreads * kIncrements));
}

// A writer killed at any moment leaves the old or the new store, never a mixture or a
// truncated file.
TEST(RegistryStore, KilledWriterLeavesOldOrNewStore) {
    test::TempDir dir;
    RegistryStore store(dir.file("settings.reg"));
    // The exact texts of both generations, to compare the file against after each kill.
    const std::string textA = FormatRegistryText(Generation('A'));
    const std::string textB = FormatRegistryText(Generation('B'));
    ASSERT_TRUE(store.Update([](RegistryTree& tree) {
        tree = Generation('A');
        return true;
    }));
    for (int round = 0; round < 12; ++round) {
        // The child updates forever, alternating between the two generations, until it is killed.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                store.Update([i](RegistryTree& tree) {
                    // i = 0 writes B, i = 1 writes A, and so on.
                    tree = Generation(i % 2 ? 'A' : 'B');
                    return true;
                });
            }
        }
        // The delay grows 3, 10, 17 and so on up to 80 ms, so the kill lands at different points
        // of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaping the child ensures it has ended before the file is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string now = test::ReadWholeFile(store.path());
        // The file must equal one whole generation, never part of one or a mix of both.
        EXPECT_TRUE(now == textA || now == textB)
            << "round " << round << ", " << now.size() << " bytes";
    }
}

}  // namespace
}  // namespace lumio
