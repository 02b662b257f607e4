/*
 * These tests cover two steps applied to user input. BuildVideoFileName turns a title and a format
 * tag into a file name. IsSupportedAddress checks a pasted address and rewrites it in place, after
 * which ClassifyAddress names its site. Each table row gives the input and the exact expected
 * output, so the rules can be read from the rows. SiteAddressTest clears the host overrides before
 * each test, so the tables see the default hosts while the last test sets its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "peek/site_address.h"
#include "peek/video_file_name.h"

namespace lumio {
namespace {

// Colons, quotes, blanks, slashes, backslashes, wildcards, angle brackets and the bar each become
// "_", while CR, LF and tab vanish. Tag 0 adds nothing, 22 adds "[YOUTUBE-HD]-" and ".mp4", 17
// adds "[YOUTUBE]-" and ".flv", and 43 adds "[YOUTUBE]-" and ".webm".
TEST(VideoFileNameTest, TitleCleaning) {
    struct Case {
        const char* title;
        int32_t formatTag;
        const char* name;
    };
    // A title that ends up empty becomes "_", as "\t\r\n" does, and a bare "." or ".." has each
    // dot replaced. With a prefix and an extension the dots are kept, giving "[YOUTUBE]-...webm".
    const Case cases[] = {
        {"A: \"B\" C", 0, "A___B__C"},
        {"line\r\nbreak\tand tab", 0, "linebreakand_tab"},
        {"a\\b/c*d?e<f>g|h", 0, "a_b_c_d_e_f_g_h"},
        {"Clip", 22, "[YOUTUBE-HD]-Clip.mp4"},
        {"Clip", 17, "[YOUTUBE]-Clip.flv"},
        {"bell\x07 del\x7F c1\xC2\x85 \xC3\xA9", 0, "bell_del_c1_\xC3\xA9"},
        // Names that would be no file at all.
        {"\t\r\n", 0, "_"},
        {".", 0, "_"},
        {"..", 0, "__"},
        {"..", 43, "[YOUTUBE]-...webm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildVideoFileName(c.title, c.formatTag), c.name) << c.title;
    }
}

TEST(VideoFileNameTest, LongTitleIsCutAtACharacterKeepingPrefixAndExtension) {
    std::string title;
    for (int i = 0; i < 200; ++i) {
        title += "\xE2\x82\xAC";  // three bytes each
    }
    const std::string name = BuildVideoFileName(title, 37);
    EXPECT_LE(name.size(), kMaxVideoFileNameBytes);
    EXPECT_EQ(name.rfind("[YOUTUBE-FULL-HD]-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
    // 18 is the length of the prefix and 4 that of the extension, so this slices out only the
    // title part.
    const std::string cutTitle = name.substr(18, name.size() - 18 - 4);
    // A multiple of 3 means the cut fell between characters, never inside one.
    EXPECT_EQ(cutTitle.size() % 3, 0u);
    // With room = limit − 22 bytes for the title, the longest whole-character cut is the largest
    // multiple of 3 not above room, which is always more than room − 3. For a room of 100 that cut
    // is 99.
    EXPECT_GT(cutTitle.size(), kMaxVideoFileNameBytes - 18 - 4 - 3);
}

// Clearing the three variables in SetUp also undoes what HostsFollowTheEnvironment sets, since no
// TearDown restores them.
class SiteAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LUMIO_YOUTUBE_HOST");
        unsetenv("LUMIO_METACAFE_HOST");
        unsetenv("LUMIO_DAILYMOTION_DOMAIN");
    }
};

// Every form a user pastes, as the check leaves it: the canonical watch address of its site, a
// media address as it stands, or a refusal (the address is then left as typed).
TEST_F(SiteAddressTest, AddressFormsAndTheirSites) {
    // The enum's order indexes siteOf below: kRefused and kMedia both map to PeekSite::None, and
    // the three sites follow in the same order. Reordering one without the other breaks the check.
    enum Verdict { kRefused, kMedia, kYouTube, kMetaCafe, kDailyMotion };
    struct Case {
        std::string address;
        std::string rewritten;
        Verdict verdict;
    };
    const std::string yt = "http://www.youtube.com/watch?v=";
    const std::string dm = "http://www.dailymotion.com/video/";
    // YouTube forms keep the scheme they were typed with, or get http when none is given, and only
    // the video ID survives. The refusals are an empty ID, an extra path segment, or an ID that is
    // 65 characters long or holds ".", "'" or "%". A DailyMotion ID holding "_" or "-" is refused
    // too, as are a port left empty or above 65535, any user part, a blank in the host, a scheme
    // other than http or https, and a bare word. The scheme's default port is dropped, while any
    // other port makes the address plain media.
    const Case cases[] = {
        // YouTube, every form to the one watch address; other parameters dropped.
        {"http://www.youtube.com/watch?v=abc", yt + "abc", kYouTube},
        {"http://www.youtube.com/watch#!v=abc&x=1", yt + "abc", kYouTube},
        {"http://www.youtube.com/watch#v=abc", yt + "abc", kYouTube},
        {"https://www.youtube.com/watch?v=a-B_9&t=42s&list=PL1&feature=share",
         "https://www.youtube.com/watch?v=a-B_9", kYouTube},
        {"https://www.youtube.com/watch?feature=share&v=abc#t=1",
         "https://www.youtube.com/watch?v=abc", kYouTube},
        {"https://youtu.be/abc?si=XyZ", "https://www.youtube.com/watch?v=abc", kYouTube},
        {"https://youtu.be/abc/", "https://www.youtube.com/watch?v=abc", kYouTube},
        {"youtu.be/abc", yt + "abc", kYouTube},
        {"www.youtube.com/watch?v=abc", yt + "abc", kYouTube},
        {"https://www.youtube.com/shorts/abc?feature=share", "https://www.youtube.com/watch?v=abc",
         kYouTube},
        {"https://youtube.com/embed/abc", "https://www.youtube.com/watch?v=abc", kYouTube},
        {"http://m.youtube.com/watch?v=abc&app=m", yt + "abc", kYouTube},
        {"http://WWW.YouTube.com/v/abc", yt + "abc", kYouTube},
        {"https://www.youtube-nocookie.com/embed/abc?start=3",
         "https://www.youtube.com/watch?v=abc", kYouTube},
        {"http://youtube-nocookie.com/embed/abc", yt + "abc", kYouTube},
        // The watch path without a video stays the designed page address.
        {"http://www.youtube.com/watch", "http://www.youtube.com/watch", kYouTube},
        // MetaCafe and DailyMotion.
        {"http://www.metacafe.com/watch/123/clip/", "http://www.metacafe.com/watch/123/clip/",
         kMetaCafe},
        {"http://www.metacafe.com/watch/1/#!x", "http://www.metacafe.com/watch/1/#!x", kMetaCafe},
        {"https://www.metacafe.com/watch/123/clip/", "https://www.metacafe.com/watch/123/clip/",
         kMetaCafe},
        {"http://www.dailymotion.com/video/x1", dm + "x1", kDailyMotion},
        {"https://www.dailymotion.com/video/x1", "https://www.dailymotion.com/video/x1",
         kDailyMotion},
        {"http://dai.ly/x7tgad0", dm + "x7tgad0", kDailyMotion},
        {"dai.ly/x7tgad0", dm + "x7tgad0", kDailyMotion},
        {"https://www.dailymotion.com/embed/video/x1?autoplay=1",
         "https://www.dailymotion.com/video/x1", kDailyMotion},
        {"dailymotion.com/embed/video/x1", dm + "x1", kDailyMotion},
        // Any other web address is a media file to try, a scheme added when it has none.
        {"http://media.test/clip.mp4", "http://media.test/clip.mp4", kMedia},
        {"media.test/clip.mp4", "http://media.test/clip.mp4", kMedia},
        {"127.0.0.1:8080/a.webm", "http://127.0.0.1:8080/a.webm", kMedia},
        {"http://vimeo.com/watch#!v=1", "http://vimeo.com/watch#!v=1", kMedia},
        // Look-alike hosts are other hosts: never rewritten, never analysed as a site.
        {"http://youtube.com.evil.test/watch?v=abc", "http://youtube.com.evil.test/watch?v=abc",
         kMedia},
        {"http://evil-youtube.com/watch?v=abc", "http://evil-youtube.com/watch?v=abc", kMedia},
        {"http://youtu.be.evil.test/abc", "http://youtu.be.evil.test/abc", kMedia},
        {"http://dai.ly.evil.test/x1", "http://dai.ly.evil.test/x1", kMedia},
        // A site's host with none of its forms, or an ID no site hands out.
        {"http://www.youtube.com/user/x", "http://www.youtube.com/user/x", kRefused},
        {"http://m.youtube.com/watch", "http://m.youtube.com/watch", kRefused},
        {"http://www.youtube.com/watch?v=", "http://www.youtube.com/watch?v=", kRefused},
        {"http://www.youtube.com/watch?v=a%2F..%2Fb", "http://www.youtube.com/watch?v=a%2F..%2Fb",
         kRefused},
        {"http://youtu.be/a.b", "http://youtu.be/a.b", kRefused},
        {"http://youtu.be/", "http://youtu.be/", kRefused},
        {"http://youtu.be/abc/def", "http://youtu.be/abc/def", kRefused},
        {"https://www.youtube.com/shorts/a'b", "https://www.youtube.com/shorts/a'b", kRefused},
        {"https://www.youtube.com/embed/" + std::string(65, 'a'),
         "https://www.youtube.com/embed/" + std::string(65, 'a'), kRefused},
        {"http://www.youtube-nocookie.com/watch?v=abc",
         "http://www.youtube-nocookie.com/watch?v=abc", kRefused},
        {"http://dai.ly/x_1", "http://dai.ly/x_1", kRefused},
        {"http://www.dailymotion.com/embed/video/x-1", "http://www.dailymotion.com/embed/video/x-1",
         kRefused},
        {"http://www.dailymotion.com/x1", "http://www.dailymotion.com/x1", kRefused},
        {"http://cdn.dailymotion.com/x1.mp4", "http://cdn.dailymotion.com/x1.mp4", kMedia},
        // The scheme's own port is the site; another port is another server.
        {"http://www.youtube.com:80/watch?v=abc", yt + "abc", kYouTube},
        {"https://youtu.be:443/abc", "https://www.youtube.com/watch?v=abc", kYouTube},
        {"http://www.youtube.com:80/user/x", "http://www.youtube.com:80/user/x", kRefused},
        {"http://www.youtube.com:8080/a.mp4", "http://www.youtube.com:8080/a.mp4", kMedia},
        {"http://www.youtube.com:/watch?v=abc", "http://www.youtube.com:/watch?v=abc", kRefused},
        {"http://www.youtube.com:99999/a.mp4", "http://www.youtube.com:99999/a.mp4", kRefused},
        {"http://www.metacafe.com/channels/x", "http://www.metacafe.com/channels/x", kRefused},
        // User parts, blanks, other schemes, words.
        {"http://youtube.com@evil.test/", "http://youtube.com@evil.test/", kRefused},
        {"http://www.youtube.com@evil.test/watch?v=abc",
         "http://www.youtube.com@evil.test/watch?v=abc", kRefused},
        {"https://user:pw@media.test/a.mp4", "https://user:pw@media.test/a.mp4", kRefused},
        {"youtube.com@evil.test/watch?v=abc", "youtube.com@evil.test/watch?v=abc", kRefused},
        {"http://media .test/a.mp4", "http://media .test/a.mp4", kRefused},
        {"ftp://www.youtube.com/watch?v=abc", "ftp://www.youtube.com/watch?v=abc", kRefused},
        {"httpss://www.youtube.com/watch?v=abc", "httpss://www.youtube.com/watch?v=abc", kRefused},
        {"javascript:alert(1)", "javascript:alert(1)", kRefused},
        {"mailto:a@b.test", "mailto:a@b.test", kRefused},
        {"clip", "clip", kRefused},
        {"", "", kRefused},
    };
    const PeekSite siteOf[] = {PeekSite::None, PeekSite::None, PeekSite::YouTube,
                               PeekSite::MetaCafe, PeekSite::DailyMotion};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string address = c.address;
        // True means the address was accepted and the string may have been rewritten; false leaves
        // it as typed.
        EXPECT_EQ(IsSupportedAddress(address), c.verdict != kRefused);
        EXPECT_EQ(address, c.rewritten);
        if (c.verdict == kRefused) {
            continue;
        }
        // Classification runs on the rewritten form, so a site's host on another port, such as
        // :8080, is PeekSite::None.
        EXPECT_EQ(ClassifyAddress(address), siteOf[c.verdict]);
        // What the check accepted is its own canonical form.
        std::string again = address;
        EXPECT_TRUE(IsSupportedAddress(again));
        EXPECT_EQ(again, address);
    }
}

TEST_F(SiteAddressTest, HostsFollowTheEnvironment) {
    setenv("LUMIO_YOUTUBE_HOST", "127.0.0.1:8080", 1);
    setenv("LUMIO_DAILYMOTION_DOMAIN", "dm.test:8080", 1);
    std::string youtube = "http://127.0.0.1:8080/watch#!v=1";
    EXPECT_TRUE(IsSupportedAddress(youtube));
    EXPECT_EQ(youtube, "http://127.0.0.1:8080/watch?v=1");
    std::string share = "https://youtu.be/1";
    EXPECT_TRUE(IsSupportedAddress(share));
    EXPECT_EQ(share, "https://127.0.0.1:8080/watch?v=1");
    std::string dm = "dai.ly/x1";
    EXPECT_TRUE(IsSupportedAddress(dm));
    EXPECT_EQ(dm, "http://dm.test:8080/video/x1");
    std::string oldHost = "http://www.youtube.com/watch?v=1";
    EXPECT_TRUE(IsSupportedAddress(oldHost));
    EXPECT_EQ(ClassifyAddress(oldHost), PeekSite::None);
    EXPECT_EQ(ClassifyAddress("https://127.0.0.1:8080/watch?v=1"), PeekSite::YouTube);
    EXPECT_EQ(ClassifyAddress("http://www.youtube.com/watch?v=1"), PeekSite::None);
    EXPECT_EQ(ClassifyAddress("http://www.dm.test:8080/video/1"), PeekSite::DailyMotion);
}

}  // namespace
}  // namespace lumio
