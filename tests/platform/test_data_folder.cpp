/*
 * Tests ChooseDataFolder on temporary trees where the executable sits in prefix/bin. prefix/bin
 * wins when it holds a Languages directory; otherwise prefix/share/lumio is used if it is a
 * directory; otherwise prefix/bin itself. A second test shows that DataFolder ignores the current
 * directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/data_folder.h"
#include "platform/user_folders.h"
#include "support/temp_dir.h"

namespace lumio::platform {
namespace {

namespace fs = std::filesystem;

// folders and files are relative to the root; files are written empty so that a plain file with a
// data folder's name can be shown not to count.
struct Layout {
    const char* name;
    std::vector<const char*> folders;  // made under the root before the choice
    std::vector<const char*> files;
    const char* expected;  // relative to the root
};

// Each layout puts the executable in <root>/prefix/bin.
const Layout kLayouts[] = {
    {"build tree", {"prefix/bin/Languages"}, {}, "prefix/bin"},
    {"installed", {"prefix/share/lumio/Languages"}, {}, "prefix/share/lumio"},
    {"installed without languages yet", {"prefix/share/lumio"}, {}, "prefix/share/lumio"},
    {"build tree inside a prefix wins",
     {"prefix/bin/Languages", "prefix/share/lumio/Languages"},
     {},
     "prefix/bin"},
    {"a file named Languages is no data",
     {"prefix/share/lumio"},
     {"prefix/bin/Languages"},
     "prefix/share/lumio"},
    {"a file named lumio is no data", {"prefix/share"}, {"prefix/share/lumio"}, "prefix/bin"},
    {"nothing anywhere", {}, {}, "prefix/bin"},
};

TEST(DataFolder, ChoosesBesideTheExecutableOrTheInstalledShareFolder) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        test::TempDir root;
        // The executable folder always exists, because it is the input to the choice.
        fs::create_directories(root.file("prefix/bin"));
        for (const char* folder : layout.folders) {
            fs::create_directories(root.file(folder));
        }
        for (const char* file : layout.files) {
            test::WriteWholeFile(root.file(file), "");
        }
        // Both sides are absolute paths under the same root, so the comparison holds wherever the
        // temporary folder lies.
        EXPECT_EQ(ChooseDataFolder(root.file("prefix/bin")), root.file(layout.expected));
    }
}

// The current directory holds Languages and its parent holds share/lumio; a choice that looked
// there would return a path under root.
TEST(DataFolder, IgnoresTheCurrentDirectory) {
    test::TempDir root;
    fs::create_directories(root.file("work/Languages"));
    fs::create_directories(root.file("share/lumio"));
    const fs::path before = fs::current_path();
    fs::current_path(root.file("work"));
    const std::string chosen = DataFolder();
    // Restored before the checks so that the process never stays inside root, which is removed
    // when the test ends.
    fs::current_path(before);

    EXPECT_EQ(chosen, ChooseDataFolder(ExecutableFolder()));
    EXPECT_EQ(chosen.front(), '/');
    // The chosen folder must come from the real executable's folder: absolute and outside the
    // temporary tree.
    EXPECT_EQ(chosen.find(root.path()), std::string::npos);
}

}  // namespace
}  // namespace lumio::platform
