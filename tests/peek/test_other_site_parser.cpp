/*
 * These tests feed built page text to the DailyMotion and MetaCafe peekers and check what
 * ParsePage leaves in title and mediaKey. For DailyMotion, the chosen address and its format tag
 * travel together in mediaKey as "address;tag", while formatTag stays 0. For MetaCafe, mediaKey
 * holds the standard and high-definition addresses joined by a comma, with nothing after the comma
 * when there is no second. The MetaCafe tests set the media host through the environment and clear
 * it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "peek/dailymotion_peeker.h"
#include "peek/metacafe_peeker.h"

namespace lumio {
namespace {

// The page opens the map with an "sdURL" of "first", then the case's keys, then "allowStageVideo",
// which ends the map. The title tag is upper case, with "DailyMotion - " before the title.
std::string DailyMotionPage(const std::string& keys) {
    return "<html><head><TITLE>DailyMotion - Best%20clip</title></head><body><script>"
           "var flashvars = {\"sdURL\":\"first\",\"x\":\"y\"," +
           keys + ",\"allowStageVideo\":true};</script></body></html>";
}

struct DailyMotionCase {
    const char* name;
    std::string keys;
    std::string mediaKey;
};

class DailyMotionChoiceTest : public ::testing::TestWithParam<DailyMotionCase> {};

// hd720URL wins with tag 22, then hqURL with 35, then sdURL with 18, whatever their order in the
// page.
TEST_P(DailyMotionChoiceTest, PrefersTheBestQualityPresent) {
    CDailyMotionHTMLPeeker peeker;
    std::string page = DailyMotionPage(GetParam().keys);
    peeker.ParsePage(page);
    EXPECT_EQ(peeker.mediaKey, GetParam().mediaKey);
    EXPECT_EQ(peeker.title, "Best%20clip");  // a space escape is not decoded
    EXPECT_EQ(peeker.formatTag, 0);
}

// The case name becomes the test's suffix, so it must be letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Keys, DailyMotionChoiceTest,
    ::testing::Values(
        DailyMotionCase{"HdLast",
                        R"("sdURL":"http://s/sd","hqURL":"http://s/hq","hd720URL":"http://s/hd")",
                        "http://s/hd;22"},
        DailyMotionCase{"HdFirst",
                        R"("hd720URL":"http://s/hd","sdURL":"http://s/sd","hqURL":"http://s/hq")",
                        "http://s/hd;22"},
        DailyMotionCase{"NoHd", R"("hqURL":"http://s/hq","sdURL":"http://s/sd")", "http://s/hq;35"},
        // The first "sdURL" of the page (the opening one) carries the 360p address.
        DailyMotionCase{"OnlySd", R"("other":"z")", "first;18"},
        // Escaped slashes vanish and the rest is percent-decoded.
        DailyMotionCase{"EscapedAddress", R"("hd720URL":"http%3A%2F%2Fs%2Fhd%3Fa%3D1")",
                        "http:shd?a=1;22"}),
    [](const auto& info) { return std::string(info.param.name); });

// hd720URL is present, so it alone is chosen, even though its value is followed by "} rather than
// ",". There is no fallback to hqURL, and the title is still read.
TEST(DailyMotionParserTest, UnterminatedBestValueLeavesNoKey) {
    CDailyMotionHTMLPeeker peeker;
    std::string page =
        "<title>Dailymotion - T</title>\"sdURL\":\"s\",\"hqURL\":\"q\",\"hd720URL\":\"h\"}"
        "allowStageVideo";
    peeker.ParsePage(page);
    EXPECT_EQ(peeker.mediaKey, "");
    EXPECT_EQ(peeker.title, "T");
}

// The title prefix matches in any letter case, as "DailyMotion", "Dailymotion" and "dailymotion"
// show. An upper-case closing tag leaves the title empty but does not stop the media search.
TEST(DailyMotionParserTest, TitleNeedsLowerCaseClosingTagAndMapNeedsItsEnd) {
    CDailyMotionHTMLPeeker upperClose;
    std::string page = "<title>dailymotion - T</TITLE>\"sdURL\":\"s\",\"x\":\"\"allowStageVideo";
    upperClose.ParsePage(page);
    EXPECT_EQ(upperClose.title, "");
    EXPECT_EQ(upperClose.mediaKey, "s;18");

    CDailyMotionHTMLPeeker noEnd;
    page = "<title>dailymotion - T</title>\"hd720URL\":\"h\",\"sdURL\":\"s\",\"x\":\"\"";
    noEnd.ParsePage(page);
    // Without "allowStageVideo" the map is not cut out; the whole rest is searched.
    EXPECT_EQ(noEnd.mediaKey, "h;22");
}

// Media addresses count only on the host set here; the NoMarker row, which points to another host,
// yields nothing.
class MetaCafeParserTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("LUMIO_METACAFE_MEDIA_HOST", "media.example", 1); }
    void TearDown() override { unsetenv("LUMIO_METACAFE_MEDIA_HOST"); }

    // Builds a percent-escaped flashVars piece: a mediaURL entry holding an address on the
    // configured host with escaped slashes, followed by a key that becomes the result's __gda__
    // parameter.
    static std::string Address(const std::string& file, const std::string& scheme = "http") {
        return "mediaURL%22%3A%22" + scheme + "%3A%5C%2F%5C%2Fmedia.example%5C%2F" + file +
               "%22%2C%22key%22%3A%22k%255C1";
    }
};

TEST_F(MetaCafeParserTest, BlocksGiveTheirAddressLists) {
    struct Case {
        const char* name;
        std::string media;
        std::string mediaKey;
    };
    // Each row expects the standard address, a comma, then the high-definition one. Without the
    // media host, without the block's closing, or without a second marker, only what was found is
    // kept. A secure piece ahead of a plain one does not stop the plain one being found.
    const Case cases[] = {
        {"HighDefinition",
         Address("sd.mp4") + "%22%7D%2C%22highDefinition%22%3A%7B%22" + Address("hd.mp4") +
             "%22%7D%7D",
         "http://media.example/sd.mp4?__gda__=k%5C1,http://media.example/hd.mp4?__gda__=k%5C1"},
        {"SingleAddress", Address("sd.mp4") + "%22%7D%7D",
         "http://media.example/sd.mp4?__gda__=k%5C1,"},
        {"Secure",
         Address("sd.mp4", "https") + "%22%7D%2C%22highDefinition%22%3A%7B%22" +
             Address("hd.mp4", "https") + "%22%7D%7D",
         "https://media.example/sd.mp4?__gda__=k%5C1,https://media.example/hd.mp4?__gda__=k%5C1"},
        // Both forms on the page: the http addresses, as before.
        {"PlainBeforeSecure",
         Address("x.mp4", "https") + "%22%7D%7D" + Address("sd.mp4") + "%22%7D%7D",
         "http://media.example/sd.mp4?__gda__=k%5C1,"},
        {"NoMarker", "mediaURL%22%3A%22http%3A%5C%2F%5C%2Felsewhere%5C%2Fx%22%7D%7D", ","},
        {"NoBlockEnd", Address("sd.mp4"), ","},
        // highDefinition named but no second marker: the first address and a comma.
        {"HighDefinitionWithoutSecond",
         Address("sd.mp4") + "%22%7D%2C%22highDefinition%22%3A%7B%7D%22%7D%7D",
         "http://media.example/sd.mp4?__gda__=k%5C1,"},
    };
    for (const Case& c : cases) {
        CMetaCafeHTMLPeeker peeker;
        std::string page =
            "<html><title>My Clip - Video</title><embed flashVars=\"" + c.media + "\">";
        const std::string before = page;
        peeker.ParsePage(page);
        EXPECT_EQ(peeker.mediaKey, c.mediaKey) << c.name;
        // The title is the text before "- Video", with its trailing blank kept, and ParsePage must
        // leave the page string untouched.
        EXPECT_EQ(peeker.title, "My Clip ") << c.name;
        EXPECT_EQ(page, before) << c.name;
    }
}

// Without a title, or with one lacking the "- Video" ending, parsing stops there and the media
// piece after it is never read.
TEST_F(MetaCafeParserTest, MissingTitleStopsBeforeTheMedia) {
    const std::string pages[] = {
        "<html>" + Address("a") + "%22%7D%7D",
        "<title>No suffix</title>" + Address("a") + "%22%7D%7D",
    };
    for (const std::string& text : pages) {
        CMetaCafeHTMLPeeker peeker;
        std::string page = text;
        peeker.ParsePage(page);
        EXPECT_EQ(peeker.title, "");
        EXPECT_EQ(peeker.mediaKey, "");
    }
}

// The escaped separators and slashes turn into "://", "/" and "?__gda__=" first. "%25" becomes "%"
// last, with no second pass, so "%255C" ends as "%5C" and is not decoded further.
TEST(MetaCafeRewriteTest, ReplacementsRunInOrderAndAreNotReread) {
    EXPECT_EQ(RewriteMetaCafeAddress("http%3A%5C%2F%5C%2Fh%5C%2Fv.flv%22%2C%22key%22%3A%22abc"),
              "http://h/v.flv?__gda__=abc");
    EXPECT_EQ(RewriteMetaCafeAddress("a%255Cb%253A"), "a%5Cb%3A");
}

}  // namespace
}  // namespace lumio
