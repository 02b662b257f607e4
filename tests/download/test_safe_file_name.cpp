/*
 * Checks that SafeFileName turns any input into a single name that is never empty and never "." or
 * "..". The result must contain no runs of dots, no control characters and no leading or trailing
 * spaces, and must fit kMaxFileNameBytes. NameWithExtension must add an extension only when the
 * name lacks it.
 */
#include "download/safe_file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files/file_naming.h"

namespace lumio {
namespace {

// Slashes become underscores and dot runs shrink to one dot, so "../../etc/passwd" gives
// "._._etc_passwd". Control characters are dropped, and input that leaves nothing but dots or
// spaces becomes "_".
TEST(SafeFileName, NothingOutsideCanSteerThePath) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"../../etc/passwd", "._._etc_passwd"},
        {"..", "_"},
        {"", "_"},
        {"a\r\nb\x01.mp4", "ab.mp4"},
        {"name..mp4", "name.mp4"},
        {"  .\t", "_"},
        {" clip.mp4 ", "clip.mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
}

// These inputs start with dots, pad with spaces or exceed the byte limit, so only general
// properties are checked, not an exact output.
TEST(SafeFileName, FittingLeavesOneNameWithoutRunsOfDots) {
    const std::string stray(40, '\x8d');
    const std::string euros = "\u20AC\u20AC\u20AC\u20AC";
    const std::string cases[] = {
        "." + stray,
        "...." + stray,
        std::string(300, '\x8d'),
        // The base is cut at a whole character right after its own dot.
        std::string(249, 'x') + "." + euros + ".mp4",
        " ." + stray + " ",
    };
    for (const std::string& in : cases) {
        const std::string name = SafeFileName(in);
        EXPECT_FALSE(name.empty() || name == "." || name == "..") << in;
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_LE(name.size(), kMaxFileNameBytes) << name;
    }
}

// The match ignores case, so "clip.MP4" is kept as it is. Any other extension stays and gets
// ".mp4" after it, and a bare "mp4" with no dot still counts as missing.
TEST(SafeFileName, ExtensionIsAppendedOnlyWhenMissing) {
    EXPECT_EQ(NameWithExtension("clip.mp4", ".mp4"), "clip.mp4");
    EXPECT_EQ(NameWithExtension("clip.MP4", ".mp4"), "clip.MP4");
    EXPECT_EQ(NameWithExtension("clip.flv", ".mp4"), "clip.flv.mp4");
    EXPECT_EQ(NameWithExtension("title", ".mp4"), "title.mp4");
    EXPECT_EQ(NameWithExtension("title", ""), "title");
    EXPECT_EQ(NameWithExtension("mp4", ".mp4"), "mp4.mp4");
}

}  // namespace
}  // namespace lumio
