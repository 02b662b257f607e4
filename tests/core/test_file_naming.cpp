/*
 * Table-driven tests pin down the file-naming helpers: splitting and joining a directory and a
 * name, replacing either part, deriving a file name from a URL, sorting extensions into kinds, and
 * choosing free numbered names. The unique-name tests run in a scratch TempDir, create the names
 * that should count as taken, and then check which numbered name comes back. For the pair
 * functions a name is taken when it or its ".lm#" twin exists, while MakeUniqueName looks only at
 * the name itself. The last tests check that numbering shortens a name to the byte limit without
 * cutting inside a multi-byte UTF-8 character.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "platform/user_folders.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using test::TempDir;
using test::WriteWholeFile;

TEST(SplitPath, Table) {
    struct Case {
        const char* path;
        const char* directory;  // "<kept>": the outputs must stay as they were
        const char* name;
    };
    // The table expects surrounding blanks and tabs to be trimmed, a bare name to get the
    // directory "/", and a path ending in '/' or holding only blanks to yield no name at all.
    const Case cases[] = {
        {"/a/clip.mp4", "/a/", "clip.mp4"}, {"  /a/b/clip \t", "/a/b/", "clip"},
        {"clip.mp4", "/", "clip.mp4"},      {"/clip", "/", "clip"},
        {"/a/", "<kept>", "<kept>"},        {"", "<kept>", "<kept>"},
        {"   ", "<kept>", "<kept>"},
    };
    for (const Case& c : cases) {
        // Both outputs start as the marker, so a case that yields no name can show that SplitPath
        // left them as they were rather than clearing them.
        std::string directory = "<kept>";
        std::string name = "<kept>";
        SplitPath(c.path, directory, name);
        EXPECT_EQ(directory, c.directory) << '"' << c.path << '"';
        EXPECT_EQ(name, c.name) << '"' << c.path << '"';
    }
}

TEST(JoinPath, Table) {
    struct Case {
        const char* directory;
        const char* name;
        const char* joined;
    };
    // JoinPath is expected to put exactly one '/' between the parts whatever the directory ends
    // with, to trim blanks on both parts, and to treat an empty directory as "/".
    const Case cases[] = {
        {"/a/", "x", "/a/x"},
        {"/a", "x", "/a/x"},
        {" /a/ ", " x\t", "/a/x"},
        {"", "x", "/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
    }
}

TEST(ReplacePathParts, Table) {
    struct Case {
        bool replaceName;  // else the directory
        const char* path;
        const char* part;
        const char* result;
    };
    // Replacing the name keeps the directory with its trailing '/'. A new directory with or
    // without a trailing '/' yields one separator, and an empty replacement leaves the path
    // unchanged for either part.
    const Case cases[] = {
        {true, "/a/b.mp4", "c.avi", "/a/c.avi"},
        {true, "/a/b.mp4", "", "/a/b.mp4"},
        {true, "/a/", "x", "/a/x"},
        {false, "/tmp/y/b.mp4", "/save", "/save/b.mp4"},
        {false, "/tmp/y/b.mp4", "/save/", "/save/b.mp4"},
        {false, "/tmp/y/b.mp4", "", "/tmp/y/b.mp4"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        if (c.replaceName) {
            ReplaceFileName(path, c.part);
        } else {
            ReplaceDirectory(path, c.part);
        }
        EXPECT_EQ(path, c.result) << c.path << (c.replaceName ? " name " : " dir ") << c.part;
    }
}

TEST(FileNameFromURL, Table) {
    struct Case {
        const char* url;
        const char* name;
    };
    // An empty URL or one that ends at the host or a '/' gives "index.html". Otherwise the name is
    // the text after the last '/' with any query from '?' on dropped. The mms scheme is matched
    // without regard to case, and an mms name without an extension gets ".asf".
    const Case cases[] = {
        {"", "index.html"},
        {"http://host/", "index.html"},
        {"http://host", "index.html"},
        {"http://host/v/clip.flv?x=1&y=/2", "2"},  // the last '/' counts, even in the query
        {"http://host/v/clip.flv?x=1", "clip.flv"},
        {"http://host/get_video", "get_video"},
        {"mms://host/live/stream", "stream.asf"},
        {"MMS://host/live/stream", "stream.asf"},
        {"mms://host/live/clip.wmv", "clip.wmv"},
        // Segments that name no file never become a directory name.
        {"http://host/v/?id=1", "index.html"},
        {"http://host/v/..", "index.html"},
        {"http://host/v/.", "index.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameFromURL(c.url), c.name) << c.url;
    }
}

TEST(IsVideoExtension, Table) {
    struct Case {
        const char* path;
        bool video;
    };
    // Only the final extension counts, and its case is ignored. A dot in a directory, a trailing
    // ".lm#" or a trailing blank makes the path not a video.
    const Case cases[] = {
        {"a.FLV", true},     {"/x/b.Mp4", true},   {"c.on2", true},
        {"d.flh", true},     {"a.avi", false},     {"flv", false},
        {"/x.flv/a", false}, {"a.flv.lm#", false}, {"a.mp4 ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsVideoExtension(c.path), c.video) << c.path;
    }
}

TEST(ClassifyExtension, KindsAndTemporaryFolder) {
    struct Case {
        const char* path;
        int kind;
    };
    // 99 is outside every kind, so a path without an extension can show that ClassifyExtension
    // left kind untouched.
    constexpr int kUnchanged = 99;
    const Case cases[] = {
        {"setup.EXE", kFileKindProgram}, {"p.JpG", kFileKindPicture}, {"p.xpm", kFileKindPicture},
        {"v.rmvb", kFileKindVideo},      {"v.qt", kFileKindVideo},    {"v.flv", kFileKindVideo},
        {"s.wma", kFileKindAudio},       {"s.Mp3", kFileKindAudio},   {"d.txt", kFileKindOther},
        {"d.", kFileKindOther},          {"noext", kUnchanged},       {"/a.b/noext", kUnchanged},
    };
    for (const Case& c : cases) {
        std::string directory;
        int kind = kUnchanged;
        ClassifyExtension(c.path, directory, kind);
        EXPECT_EQ(kind, c.kind) << c.path;
        // Every case, including those without an extension, expects the directory to be set to the
        // temporary download folder.
        EXPECT_EQ(directory, platform::TempDownloadFolder()) << c.path;
    }
}

// Take creates a one-byte file so that the name counts as taken. Path only builds the full path
// inside the fixture's folder.
class UniqueNames : public ::testing::Test {
protected:
    std::string Take(const std::string& name) {
        const std::string path = dir_.file(name);
        WriteWholeFile(path, "x");
        return path;
    }
    std::string Path(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
};

TEST_F(UniqueNames, PairNumbersUntilNameAndTwinAreFree) {
    struct Case {
        std::vector<std::string> taken;
        const char* wanted;
        const char* final;
    };
    // The twin alone already forces a number. The number goes before the last extension, or at the
    // end when there is none, so "a.b.c" becomes "a.b(1).c".
    const Case cases[] = {
        {{}, "clip.mp4", "clip.mp4"},
        {{"clip.mp4.lm#"}, "clip.mp4", "clip(1).mp4"},
        {{"clip.mp4", "clip(1).mp4.lm#"}, "clip.mp4", "clip(2).mp4"},
        {{"clip"}, "clip", "clip(1)"},
        {{"a.b.c"}, "a.b.c", "a.b(1).c"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder so that names taken by one case do not count in the next.
        TempDir dir;
        for (const std::string& name : c.taken) {
            WriteWholeFile(dir.file(name), "x");
        }
        std::string finalPath;
        std::string temporaryPath;
        MakeUniqueNamePair(dir.file(c.wanted), finalPath, temporaryPath);
        EXPECT_EQ(finalPath, dir.file(c.final)) << c.wanted;
        EXPECT_EQ(temporaryPath, dir.file(c.final) + ".lm#") << c.wanted;
    }
}

TEST_F(UniqueNames, NameChecksOnlyTheNameItself) {
    // The ".lm#" twin does not make clip.mp4 taken here. Once clip.mp4 and clip(1).mp4 both exist,
    // the next free name is clip(2).mp4.
    EXPECT_EQ(MakeUniqueName(Path("clip.mp4")), Path("clip.mp4"));
    Take("clip.mp4.lm#");
    EXPECT_EQ(MakeUniqueName(Path("clip.mp4")), Path("clip.mp4"));
    Take("clip.mp4");
    Take("clip(1).mp4");
    EXPECT_EQ(MakeUniqueName(Path("clip.mp4")), Path("clip(2).mp4"));
}

TEST_F(UniqueNames, NumberGoesIntoTheFileNameNotADottedDirectory) {
    // The dot in "v1.0" belongs to the directory, so the number must follow "clip" and not split
    // the directory name.
    ASSERT_TRUE(CreateDirectoryTree(Path("v1.0")));
    WriteWholeFile(Path("v1.0/clip"), "x");
    EXPECT_EQ(MakeUniqueName(Path("v1.0/clip")), Path("v1.0/clip(1)"));
}

TEST_F(UniqueNames, DanglingLinkCountsAsTaken) {
    // The link points nowhere, so a check that follows links would see no file. The expected
    // result shows that the name is still treated as taken.
    ASSERT_EQ(::symlink("/nonexistent/target", Path("clip.mp4").c_str()), 0);
    EXPECT_EQ(MakeUniqueName(Path("clip.mp4")), Path("clip(1).mp4"));
}

// The byte at the cut of a shortened name must begin a character.
bool CutsAtCharacter(const std::string& whole, const std::string& prefix) {
    // The prefix must start the whole string, and the byte just after the cut must not be a UTF-8
    // continuation byte (10xxxxxx, which masks to 0x80). Example: whole = 'a',C3,A9 with prefix
    // 'a',C3 puts A9 next, and A9 & 0xC0 is 0x80, so the result is false.
    return whole.compare(0, prefix.size(), prefix) == 0 &&
           (prefix.size() == whole.size() ||
            (static_cast<unsigned char>(whole[prefix.size()]) & 0xC0) != 0x80);
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST_F(UniqueNames, NumberedNameStaysWithinTheNameLimit) {
    std::string base = "a";
    // 1 + 125 × 2 = 251 bytes, and ".mp4" brings the name to 255, which the next line checks is
    // exactly kMaxFileNameBytes.
    base += Repeat("\xC3\xA9", 125);  // 251 bytes, two-byte characters
    ASSERT_EQ((base + ".mp4").size(), kMaxFileNameBytes);
    Take(base + ".mp4");

    // Adding "(1)" would give 258 bytes, so the base must drop to 248. Byte index 248 is the
    // second byte of a pair, because pairs start at odd indexes, so the cut falls back to 247 and
    // the name is 254 bytes.
    const std::string unique = MakeUniqueName(Path(base + ".mp4"));
    // Skips the folder and the '/' that joins it to the name.
    const std::string name = unique.substr(dir_.path().size() + 1);
    EXPECT_LE(name.size(), kMaxFileNameBytes);
    ASSERT_GE(name.size(), 7u);
    EXPECT_EQ(name.substr(name.size() - 7), "(1).mp4");
    const std::string shortBase = name.substr(0, name.size() - 7);
    EXPECT_TRUE(CutsAtCharacter(base, shortBase));
    EXPECT_EQ(shortBase.size(), 247u);  // 248 would split a character
    // Creating the file shows that the file system accepts the shortened name.
    EXPECT_TRUE(CreateEmptyFile(unique));
}

TEST_F(UniqueNames, PairLeavesRoomForTheTwin) {
    // 83 × 3 + 2 = 251 bytes, so base + ".mp4" is 255 and fits, but its ".lm#" twin would be 259.
    const std::string base = Repeat("\xE6\x96\x87", 83) + "ab";  // 251 bytes, three-byte chars
    const std::string wanted = Path(base + ".mp4");  // free, but its twin could not exist

    std::string finalPath;
    std::string temporaryPath;
    MakeUniqueNamePair(wanted, finalPath, temporaryPath);
    const std::string name = finalPath.substr(dir_.path().size() + 1);
    // The final name plus ".lm#" must fit. Trace: the base may keep 247 bytes, but index 247 falls
    // inside the three-byte character that starts at 246, so the base keeps 246 and the name is
    // 250 bytes.
    EXPECT_LE(name.size() + 4, kMaxFileNameBytes);
    EXPECT_GE(name.size() + 4 + 2, kMaxFileNameBytes);  // loses less than one character
    EXPECT_TRUE(CutsAtCharacter(base, name.substr(0, name.size() - 4)));
    EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
    EXPECT_TRUE(CreateEmptyFile(temporaryPath));
    EXPECT_TRUE(CreateEmptyFile(finalPath));

    // Now both are taken: the numbered pair must fit as well.
    MakeUniqueNamePair(wanted, finalPath, temporaryPath);
    const std::string numbered = finalPath.substr(dir_.path().size() + 1);
    EXPECT_EQ(numbered.substr(numbered.size() - 7), "(1).mp4");
    EXPECT_TRUE(CreateEmptyFile(temporaryPath));
    EXPECT_TRUE(CreateEmptyFile(finalPath));
}

TEST(NumberedPath, ShortensOnlyWhatItMust) {
    struct Case {
        std::string path;
        std::uint64_t n;
        std::size_t limit;
        std::string result;
    };
    // n = 0 returns the path unchanged. The limit counts only the bytes of the name.
    // "clip(10).mp4" is 12 bytes against a limit of 10, so the base loses two bytes and becomes
    // "cl". With a limit of 8 and two-byte characters, only one byte is free, so the base becomes
    // empty. An extension that leaves no room is cut along with the rest, and the number goes at
    // the end.
    const Case cases[] = {
        {"/d.x/clip.mp4", 0, 255, "/d.x/clip.mp4"},
        {"/d/clip.mp4", 12, 255, "/d/clip(12).mp4"},
        {"/d/clip.mp4", 10, 10, "/d/cl(10).mp4"},
        {"/d/clip.mp4", 1, 7, "/d/(1).mp4"},
        {"/d/\xC3\xA9\xC3\xA9.mp4", 1, 8, "/d/(1).mp4"},  // never half a character
        {"/d/\xC3\xA9\xC3\xA9.mp4", 1, 10, "/d/\xC3\xA9(1).mp4"},
        {"/d/a.verylongextension", 1, 8, "/d/a.ver(1)"},  // extension too long to keep
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedPath(c.path, c.n, c.limit), c.result) << c.path << " " << c.n;
    }
}

}  // namespace
}  // namespace lumio
