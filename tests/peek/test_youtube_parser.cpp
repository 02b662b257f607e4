/*
 * Tests the YouTube page parser by building pages around an encoded stream map and running either
 * ParsePage or its three steps in order: ParseTitle, FindStreamMap, then ParseStreamMap. The
 * checks cover the chosen media key (url, ';', itag), the format tag, the available flag and the
 * title. The parameterised cases pin which entry each output format index picks. The single tests
 * cover case handling, double decoding, the end of the list, title decoding, missing markers, and
 * when the output format is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peek/youtube_peeker.h"

namespace lumio {
namespace {

// The page text around a raw (already encoded) stream map, as the player parameters carry it.
std::string PageWithMap(const std::string& encodedMap, const std::string& title = "Clip") {
    // The map sits between two "&amp;" separators inside flashvars; the parser needs the "&amp;"
    // after it to find where the map ends.
    return "<html><head><meta name=\"title\" content=\"" + title +
           "\"></head><body><embed flashvars=\"a=1&amp;url_encoded_fmt_stream_map=" + encodedMap +
           "&amp;b=2\"></body></html>";
}

// Entries joined with the encoded comma the page uses between them.
std::string EncodedMap(const std::vector<std::string>& entries) {
    std::string map;
    for (const std::string& entry : entries) {
        // Worked example: {"a", "b"} gives "a%2Cb". An empty list gives "", which stands for an
        // error page that carries no map.
        map += (map.empty() ? "" : "%2C") + entry;
    }
    return map;
}

// Each entry has the fields url, quality, type and itag in that order. The key the parser builds
// from this one is "A;22".
const std::string kMp4Entry = "url=A&quality=hd720&type=video/mp4;+codecs=x&itag=22";
const std::string kFlvEntry = "url=B&quality=medium&type=video/x-flv&itag=34";
const std::string kWebMEntry = "url=W&quality=medium&type=video/webm;+codecs=vp8&itag=43";
// Its type is neither mp4, flv nor webm, so only the index that takes any entry can choose it.
const std::string k3gpEntry = "url=G&quality=small&type=video/3gpp&itag=17";

// available is 0 only when a non-empty map lacks the container asked for; with no map, or with
// nothing but WebM under index 5, the key stays empty and available stays 1.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> entries;
    int outputFormatIndex;
    std::string mediaKey;
    int32_t formatTag;
    int32_t available;
};

class YouTubeChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(YouTubeChoiceTest, ChoosesByOutputFormat) {
    const ChoiceCase& c = GetParam();
    CYouTubeHTMLPeeker peeker(c.outputFormatIndex);
    std::string page = PageWithMap(EncodedMap(c.entries));
    peeker.ParsePage(page);
    EXPECT_EQ(peeker.mediaKey, c.mediaKey);
    EXPECT_EQ(peeker.formatTag, c.formatTag);
    EXPECT_EQ(peeker.available.load(), c.available);
    EXPECT_EQ(peeker.title, "Clip");
}

// Indexes as the cases use them: 0 takes mp4, 1 takes webm, 2 takes flv, 3 takes the first entry
// whatever its type, and 5 takes the first entry that is not WebM.
INSTANTIATE_TEST_SUITE_P(
    Choices, YouTubeChoiceTest,
    ::testing::Values(
        ChoiceCase{"Mp4", {kMp4Entry, kFlvEntry}, 0, "A;22", 22, 1},
        ChoiceCase{"Flv", {kMp4Entry, kFlvEntry}, 2, "B;34", 34, 1},
        ChoiceCase{"WebMMissing", {kMp4Entry, kFlvEntry}, 1, "", 0, 0},
        ChoiceCase{"AnyTakesFirst", {kMp4Entry, kFlvEntry}, 3, "A;22", 22, 1},
        ChoiceCase{"AnyTakesUnknownType", {k3gpEntry, kMp4Entry}, 3, "G;17", 17, 1},
        ChoiceCase{"OtherSkipsWebM", {kWebMEntry, kMp4Entry}, 5, "A;22", 22, 1},
        ChoiceCase{"OtherWithOnlyWebM", {kWebMEntry}, 5, "", 0, 1},
        ChoiceCase{"WebMFound", {kMp4Entry, kWebMEntry}, 1, "W;43", 43, 1},
        // An error page carries no map: that is a failed analysis, not a missing container.
        ChoiceCase{"EmptyMap", {}, 0, "", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// "video/WEBM" fails the case-sensitive WebM test under index 1 (available 0). Index 7 still
// recognises it as WebM regardless of case, skips it and takes the flv entry.
TEST(YouTubeParserTest, ContainerTestsAreCaseSensitiveButOtherTestIsNot) {
    const std::string upperWebM = "url=U&quality=medium&type=video/WEBM&itag=43";
    CYouTubeHTMLPeeker webm(1);
    std::string page = PageWithMap(EncodedMap({upperWebM}));
    webm.ParsePage(page);
    EXPECT_EQ(webm.available.load(), 0);

    CYouTubeHTMLPeeker other(7);
    page = PageWithMap(EncodedMap({upperWebM, kFlvEntry}));
    other.ParsePage(page);
    EXPECT_EQ(other.mediaKey, "B;34");
}

// Field values are encoded twice: "%253A" becomes "%3A" once the map is decoded, then ":" once the
// field is decoded. The '+' in the type survives as '+' and is not turned into a space.
TEST(YouTubeParserTest, StreamMapKeepsEveryFieldAndOrder) {
    CYouTubeHTMLPeeker peeker(0);
    std::string page = PageWithMap(EncodedMap(
        {"url=http%253A%252F%252Fmedia%252Fv%253Fid%253D1&quality=hd720&type=video%252Fmp4%253B"
         "+codecs%253D%2522avc1%2522&itag=22",
         kFlvEntry}));
    // The three steps run in this order by hand so that the whole list can be checked, not just
    // the entry ParsePage would choose.
    peeker.ParseTitle(page);
    peeker.FindStreamMap(page);
    StreamList list;
    peeker.ParseStreamMap(page, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].url, "http://media/v?id=1");
    EXPECT_EQ(list[0].quality, "hd720");
    EXPECT_EQ(list[0].type, "video/mp4;+codecs=\"avc1\"");
    EXPECT_EQ(list[0].itag, "22");
    EXPECT_EQ(list[1].url, "B");
    EXPECT_EQ(list[1].itag, "34");
}

// An entry without quality= stops the parse, so the flv entry after it is never listed.
TEST(YouTubeParserTest, EntryWithoutQualityEndsTheList) {
    CYouTubeHTMLPeeker peeker(3);
    std::string page =
        PageWithMap(EncodedMap({kMp4Entry, "url=X&type=video/mp4&itag=18", kFlvEntry}));
    peeker.ParseTitle(page);
    peeker.FindStreamMap(page);
    StreamList list;
    peeker.ParseStreamMap(page, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].url, "A");
}

// The markers "META NAME", "URL_ENCODED_FMT_STREAM_MAP", "URL=" and the closing "&AMP;" are found
// whatever their case, while "MediaHost" and "MiXeD Case" keep theirs.
TEST(YouTubeParserTest, MarkersMatchInAnyCaseAndValuesKeepTheirs) {
    CYouTubeHTMLPeeker peeker(0);
    std::string page =
        "<META NAME=\"TITLE\" CONTENT=\"MiXeD Case\">flashvars=\"URL_ENCODED_FMT_STREAM_MAP="
        "URL=MediaHost&QUALITY=Large&TYPE=Video/mp4&ITAG=18&AMP;x=1\"";
    peeker.ParsePage(page);
    EXPECT_EQ(peeker.title, "MiXeD Case");
    EXPECT_EQ(peeker.mediaKey, "MediaHost;18");
    EXPECT_EQ(peeker.formatTag, 18);
}

// Percent decoding comes first ("%3A" becomes ':', "%C3%A9" becomes the two UTF-8 bytes of é),
// then the entity step, which turns "&amp;amp;" into "amp;".
TEST(YouTubeParserTest, TitleIsDecodedThenEntitiesFixed) {
    CYouTubeHTMLPeeker peeker(0);
    std::string page = PageWithMap(EncodedMap({kMp4Entry}), "Tom &amp;amp; Jerry%3A %C3%A9");
    peeker.ParsePage(page);
    EXPECT_EQ(peeker.title, "Tom amp; Jerry: \xC3\xA9");
}

// Each page lacks one marker: no markers at all, a title without its closing quote, or a map with
// no "&amp;" after it.
TEST(YouTubeParserTest, MissingMarkersLeaveTheResultsEmpty) {
    struct Case {
        const char* page;
        const char* title;
    };
    const Case cases[] = {
        {"<html>nothing here</html>", ""},
        {"<meta name=\"title\" content=\"Unclosed", ""},
        // No "&amp;" after the map: no streams, the title still counts.
        {"<meta name=\"title\" content=\"T\">url_encoded_fmt_stream_map=url=A%26quality=q", "T"},
    };
    for (const Case& c : cases) {
        CYouTubeHTMLPeeker peeker(0);
        std::string page = c.page;
        peeker.ParsePage(page);
        EXPECT_EQ(peeker.title, c.title) << c.page;
        EXPECT_EQ(peeker.mediaKey, "") << c.page;
        EXPECT_EQ(peeker.formatTag, 0) << c.page;
    }
}

// The constructor takes a callable and calls it only during ParsePage, so setting 2 after
// construction still chooses flv ("B;34").
TEST(YouTubeParserTest, OutputFormatIsReadWhenTheParseRuns) {
    int selected = 0;
    CYouTubeHTMLPeeker peeker([&selected] { return selected; });
    selected = 2;
    std::string page = PageWithMap(EncodedMap({kMp4Entry, kFlvEntry}));
    peeker.ParsePage(page);
    EXPECT_EQ(peeker.mediaKey, "B;34");
}

}  // namespace
}  // namespace lumio
