/*
 * Tests the path helpers against one table: the name is what follows the last '/', the folder is
 * what precedes it (or the given fallback when there is no '/'), and the extension starts at the
 * last dot of the name only.
 */
#include "platform/path_parts.h"

#include <gtest/gtest.h>

namespace lumio::platform {
namespace {

TEST(PathParts, SplitsAtTheLastSlashAndTheLastDotOfTheName) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;  // with "." when there is no '/'
        const char* extension;
        const char* withoutExtension;
    };
    // Worked edge cases: "/clip" keeps "/" as its folder; "/d/.hidden" treats the whole name as
    // the extension, leaving "/d/"; "" gives the fallback folder and empty parts.
    const Case cases[] = {
        {"/d/clip.mp4", "clip.mp4", "/d", ".mp4", "/d/clip"},
        {"clip.tar.gz", "clip.tar.gz", ".", ".gz", "clip.tar"},
        {"/clip", "clip", "/", "", "/clip"},
        {"/d.x/clip", "clip", "/d.x", "", "/d.x/clip"},  // a dot of the folder is no extension
        {"/d/", "", "/d", "", "/d/"},
        {"/d/.hidden", ".hidden", "/d", ".hidden", "/d/"},
        {"", "", ".", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(FolderOf(c.path, "."), c.folder) << c.path;
        EXPECT_EQ(ExtensionWithDot(c.path), c.extension) << c.path;
        EXPECT_EQ(WithoutExtension(c.path), c.withoutExtension) << c.path;
    }
}

}  // namespace
}  // namespace lumio::platform
