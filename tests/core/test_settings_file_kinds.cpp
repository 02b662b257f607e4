// Something other than a regular file where the settings store, the secret key or a language
// file belongs (a FIFO someone made, a link to a device) reads as missing and never holds a
// reader up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/lang/ini_reader.h"
#include "core/settings/registry_store.h"
#include "core/settings/secret_box.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Lumio Software\\test\\Section";

// Runs read on a thread of its own; true when it ended within a few seconds. A reader still
// waiting by then is let go (a writer opens the FIFO and closes it again) so the test ends.
bool EndsPromptly(const std::string& fifo, const std::function<void()>& read) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        read();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const bool prompt = done;
    while (!done) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
        std::this_thread::sleep_for(10ms);
    }
    reader.join();
    return prompt;
}

struct Reader {
    const char* name;
    const char* file;                                     // where the FIFO is put
    std::function<void(const std::string& file)> expect;  // runs the reader, checks its result
};

TEST(SettingsFileKinds, AFifoInPlaceReadsAsMissingWithoutWaiting) {
    const Reader readers[] = {
        {"settings store, read", "settings.reg",
         [](const std::string& file) { EXPECT_TRUE(RegistryStore(file).Load().keys().empty()); }},
        {"settings store, written", "settings.reg",
         [](const std::string& file) {
             // What could not be read is never replaced.
             EXPECT_FALSE(RegistryStore(file).Update([](RegistryTree& tree) {
                 return tree.SetValue(kKey, "n", RegistryValue::FromDword(1));
             }));
         }},
        {"language file", "English.ini",
         [](const std::string& file) {
             EXPECT_EQ(ReadProfileString("Main", "Title", "default", file), "default");
         }},
        {"secret key, opening", "secret.key",
         [](const std::string& file) {
             EXPECT_EQ(
                 UnprotectSecret("sbx1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                                 "AAAAAAAAAAAAAAAA",
                                 file),
                 std::nullopt);
         }},
        {"secret key, sealing", "secret.key",
         [](const std::string& file) {
             // The unusable key is replaced by a fresh one, which then opens what it sealed.
             const auto sealed = ProtectSecret("secret", file);
             ASSERT_TRUE(sealed);
             EXPECT_EQ(UnprotectSecret(*sealed, file), "secret");
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const test::TempDir dir;
        const std::string fifo = dir.file(reader.file);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_TRUE(EndsPromptly(fifo, [&] { reader.expect(fifo); })) << "it waited for a writer";
    }
}

TEST(SettingsFileKinds, ALinkToADeviceReadsAsMissing) {
    const test::TempDir dir;
    const std::string settings = dir.file("settings.reg");
    fs::create_symlink("/dev/zero", settings);
    EXPECT_TRUE(RegistryStore(settings).Load().keys().empty());
    EXPECT_EQ(ReadProfileString("Main", "Title", "default", settings), "default");
    // A link to a regular file is read as the file (language files of a package may be links).
    test::WriteWholeFile(dir.file("real.ini"), "[Main]\nTitle=linked\n");
    fs::create_symlink(dir.file("real.ini"), dir.file("linked.ini"));
    EXPECT_EQ(ReadProfileString("Main", "Title", "default", dir.file("linked.ini")), "linked");
}

}  // namespace
}  // namespace lumio
