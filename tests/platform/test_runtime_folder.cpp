// The folder for the user's sockets: nothing another user made or can reach is ever used.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/user_folders.h"
#include "support/environment_override.h"
#include "support/temp_dir.h"

namespace lumio::platform {
namespace {

namespace fs = std::filesystem;
using test::EnvironmentOverride;

// mkdir's mode is reduced by the umask, so chmod afterwards sets the exact mode the case needs.
void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The fallback is "lumio-" followed by the effective user id, inside $TMPDIR.
std::string FallbackIn(const test::TempDir& temp) {
    return temp.file("lumio-" + std::to_string(::geteuid()));
}

struct RuntimeCase {
    const char* name;
    // Prepares <root>/runtime (or not) and gives XDG_RUNTIME_DIR's value; nullopt: unset.
    std::function<std::optional<std::string>(const test::TempDir& root)> prepare;
    bool runtimeUsed;  // else the folder in $TMPDIR
};

// Only an existing, absolute, real directory with mode 0700 is used; unset, relative, open,
// symlinked or missing values all lead to the fallback.
TEST(PrivateRuntimeFolder, TheRuntimeFolderOnlyWhenItIsPrivate) {
    const RuntimeCase cases[] = {
        {"private",
         [](const test::TempDir& root) {
             MakeFolder(root.file("runtime"), 0700);
             return std::optional(root.file("runtime"));
         },
         true},
        {"unset", [](const test::TempDir&) { return std::optional<std::string>(); }, false},
        {"relative", [](const test::TempDir&) { return std::optional<std::string>("run"); }, false},
        {"readable by others",
         [](const test::TempDir& root) {
             MakeFolder(root.file("runtime"), 0755);
             return std::optional(root.file("runtime"));
         },
         false},
        {"a symbolic link to a private folder",
         [](const test::TempDir& root) {
             MakeFolder(root.file("real"), 0700);
             fs::create_directory_symlink(root.file("real"), root.file("runtime"));
             return std::optional(root.file("runtime"));
         },
         false},
        {"missing", [](const test::TempDir& root) { return std::optional(root.file("runtime")); },
         false},
    };
    for (const RuntimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir root;
        const test::TempDir temp;
        // The overrides are declared after the TempDirs, so they are undone before those folders
        // are removed.
        const EnvironmentOverride runtime("XDG_RUNTIME_DIR", c.prepare(root));
        const EnvironmentOverride tmpdir("TMPDIR", temp.path());
        const std::optional<std::string> folder = PrivateRuntimeFolder();
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(*folder, c.runtimeUsed ? root.file("runtime") : FallbackIn(temp));
        // Whichever folder is chosen, including a newly made fallback, must pass IsPrivateFolder.
        EXPECT_TRUE(IsPrivateFolder(*folder));
    }
}

// When the fallback path already exists but is open, a symlink, a file or another user's, the
// answer is nullopt rather than reusing it.
TEST(PrivateRuntimeFolder, AFallbackSomeoneElsePreparedIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string& at)> prepare;
    };
    const Case cases[] = {
        {"open to others", [](const std::string& at) { MakeFolder(at, 0777); }},
        {"group readable", [](const std::string& at) { MakeFolder(at, 0750); }},
        {"a symbolic link to a private folder",
         [](const std::string& at) {
             MakeFolder(at + ".real", 0700);
             fs::create_directory_symlink(at + ".real", at);
         }},
        {"a file", [](const std::string& at) { test::WriteWholeFile(at, ""); }},
        {"another user's",
         [](const std::string& at) {
             MakeFolder(at, 0700);
             // Giving the folder to uid euid+1 needs root, hence the skip below.
             ASSERT_EQ(::chown(at.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0) {
            continue;  // only root can give a folder away
        }
        const test::TempDir temp;
        // XDG_RUNTIME_DIR is unset so that only the fallback path is tried.
        const EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
        const EnvironmentOverride tmpdir("TMPDIR", temp.path());
        c.prepare(FallbackIn(temp));
        EXPECT_EQ(PrivateRuntimeFolder(), std::nullopt);
    }
}

}  // namespace
}  // namespace lumio::platform
