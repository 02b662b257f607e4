/*
 * Tests how names taken from outside, here from URLs, are made fit for use as file names.
 * WithoutFormatCharacters drops invisible format and direction characters but keeps letters and
 * leaves a broken UTF-8 sequence to later steps. FitFileName cuts a name to a byte limit,
 * shortening the extension too, and never splits a character. FileNameFromURL runs both and never
 * returns a name that stands for the folder itself, falling back to index.html.
 */
#include "core/files/outside_name.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files/file_naming.h"

namespace lumio {
namespace {

TEST(WithoutFormatCharacters, DropsWhatChangesHowANameReads) {
    // Each pair is an input and the exact expected output; a failure prints the input.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"clip\u202Egnp.exe.mp4", "clipgnp.exe.mp4"},  // right-to-left override
        {"a\u200Bb\u200Dc\u200Ed\u200Fe", "abcde"},    // zero-width and direction marks
        {"\u2066x\u2069\u061Cy\uFEFF", "xy"},          // isolates, Arabic mark, BOM
        {"tag\U000E0041\U000E007F", "tag"},            // tag characters (four bytes)
        {"soft\u00ADhyphen", "softhyphen"},
        {"caf\u00E9 \u6587 \U0001F600", "caf\u00E9 \u6587 \U0001F600"},  // letters stay
        {"bad\xE2\x80", "bad\xE2\x80"},  // a cut sequence is left for later steps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutFormatCharacters(c.in), c.out) << c.in;
    }
}

TEST(FitFileName, ShortensTheExtensionTooAndNeverSplitsACharacter) {
    // 300 bytes is far beyond kMaxExtensionBytes, so the extension itself must be cut.
    const std::string longExtension(300, 'e');
    const std::string wide = std::string(1, 'a') + std::string(200, 'x');
    // Worked cases: 250 'b' plus ".mp4" under 20 bytes keeps the 4-byte extension and 16 'b';
    // "ééé.mp4" is 10 bytes since é takes 2, so under 9 one é goes; the 17-é extension drops whole
    // characters until 15 remain.
    const struct {
        std::string in;
        std::size_t limit;
        std::string out;
    } cases[] = {
        {"clip.mp4", 255, "clip.mp4"},
        {std::string(300, 'n'), 255, std::string(255, 'n')},
        {"clip." + longExtension, 255, "clip." + std::string(kMaxExtensionBytes - 1, 'e')},
        {std::string(250, 'b') + ".mp4", 20, std::string(16, 'b') + ".mp4"},
        {"\u00E9\u00E9\u00E9.mp4", 9, "\u00E9\u00E9.mp4"},  // 2-byte characters
        {"a.\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
         "\u00E9\u00E9\u00E9\u00E9",
         255,
         "a.\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
         "\u00E9\u00E9"},  // the extension is cut at a whole character
    };
    for (const auto& c : cases) {
        const std::string fitted = FitFileName(c.in, c.limit);
        EXPECT_EQ(fitted, c.out) << c.in.substr(0, 40);
        // Whatever the case, the result never exceeds the limit.
        EXPECT_LE(fitted.size(), c.limit);
    }
}

TEST(FileNameFromURL, OutsideTextIsCleanedAndFitted) {
    EXPECT_EQ(FileNameFromURL("http://h/d/clip\u202Egnp.exe.mp4"), "clipgnp.exe.mp4");
    // The name holds only a zero-width space, which cleaning removes, leaving nothing; index.html
    // takes its place.
    EXPECT_EQ(FileNameFromURL("http://h/d/\u200B"), "index.html");
    // The query "?q" is no part of the name, and the 400-byte extension is cut like any other.
    const std::string name = FileNameFromURL("http://h/d/clip." + std::string(400, 'z') + "?q");
    EXPECT_LE(name.size(), kMaxFileNameBytes);
    EXPECT_EQ(name, "clip." + std::string(kMaxExtensionBytes - 1, 'z'));
}

TEST(FileNameFromURL, NeverNamesTheFolderItself) {
    // Bytes that are no UTF-8 after a dot: the fitting once cut them all away.
    const std::string stray(40, '\xaa');
    const std::string kept = stray.substr(0, kMaxExtensionBytes - 1);
    // The dotted cases must keep their bytes so the name never becomes "." or ".."; blanks are
    // trimmed, so " . " is a bare dot and falls back to index.html.
    const struct {
        std::string url;
        std::string name;
    } cases[] = {
        {"http://h/d/." + stray, "." + kept},
        {"http://h/d/.." + stray, ".." + kept},
        {"http://h/d/" + std::string(300, '\xaa'), std::string(kMaxFileNameBytes, '\xaa')},
        {"http://h/d/ \t", "index.html"},  // a path join trims blanks
        {"http://h/d/ . ", "index.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameFromURL(c.url), c.name) << c.url;
    }
}

}  // namespace
}  // namespace lumio
