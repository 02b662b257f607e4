#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "peek/site_address.h"
#include "peek/video_file_name.h"

namespace lumio {
namespace {

TEST(VideoFileNameTest, TitleCleaning) {
    struct Case {
        const char* title;
        int32_t formatTag;
        const char* name;
    };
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
    const std::string cutTitle = name.substr(18, name.size() - 18 - 4);
    EXPECT_EQ(cutTitle.size() % 3, 0u);
    EXPECT_GT(cutTitle.size(), kMaxVideoFileNameBytes - 18 - 4 - 3);
}

class SiteAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LUMIO_YOUTUBE_HOST");
        unsetenv("LUMIO_METACAFE_HOST");
        unsetenv("LUMIO_DAILYMOTION_DOMAIN");
    }
};

TEST_F(SiteAddressTest, SupportedAddressesAndTheirSites) {
    struct Case {
        std::string address;
        std::string rewritten;
        PeekSite site;
    };
    const Case cases[] = {
        {"http://www.youtube.com/watch?v=abc", "http://www.youtube.com/watch?v=abc",
         PeekSite::YouTube},
        {"http://www.youtube.com/watch#!v=abc&x=1", "http://www.youtube.com/watch?v=abc&x=1",
         PeekSite::YouTube},
        {"http://www.youtube.com/watch#v=abc", "http://www.youtube.com/watch?v=abc",
         PeekSite::YouTube},
        {"http://www.metacafe.com/watch/123/clip/", "http://www.metacafe.com/watch/123/clip/",
         PeekSite::MetaCafe},
        {"http://www.dailymotion.com/video/x1", "http://www.dailymotion.com/video/x1",
         PeekSite::DailyMotion},
        // "#" outside a YouTube watch address is left alone.
        {"http://www.metacafe.com/watch/1/#!x", "http://www.metacafe.com/watch/1/#!x",
         PeekSite::MetaCafe},
        {"http://vimeo.com/watch#!v=1", "http://vimeo.com/watch#!v=1", PeekSite::None},
        {"https://www.youtube.com/watch?v=abc", "https://www.youtube.com/watch?v=abc",
         PeekSite::YouTube},
        {"https://www.youtube.com/watch#!v=abc&x=1", "https://www.youtube.com/watch?v=abc&x=1",
         PeekSite::YouTube},
        {"https://www.metacafe.com/watch/123/clip/", "https://www.metacafe.com/watch/123/clip/",
         PeekSite::MetaCafe},
        {"https://www.dailymotion.com/video/x1", "https://www.dailymotion.com/video/x1",
         PeekSite::DailyMotion},
        {"ftp://www.youtube.com/watch?v=abc", "ftp://www.youtube.com/watch?v=abc", PeekSite::None},
        {"httpss://www.youtube.com/watch?v=abc", "httpss://www.youtube.com/watch?v=abc",
         PeekSite::None},
        {"http://www.youtube.com/user/x", "http://www.youtube.com/user/x", PeekSite::None},
    };
    for (const Case& c : cases) {
        std::string address = c.address;
        EXPECT_EQ(IsSupportedAddress(address), c.site != PeekSite::None) << c.address;
        EXPECT_EQ(address, c.rewritten);
        EXPECT_EQ(ClassifyAddress(address), c.site) << c.address;
    }
}

TEST_F(SiteAddressTest, HostsFollowTheEnvironment) {
    setenv("LUMIO_YOUTUBE_HOST", "127.0.0.1:8080", 1);
    setenv("LUMIO_DAILYMOTION_DOMAIN", "dm.test", 1);
    std::string youtube = "http://127.0.0.1:8080/watch#!v=1";
    EXPECT_TRUE(IsSupportedAddress(youtube));
    EXPECT_EQ(youtube, "http://127.0.0.1:8080/watch?v=1");
    EXPECT_EQ(ClassifyAddress("https://127.0.0.1:8080/watch?v=1"), PeekSite::YouTube);
    EXPECT_EQ(ClassifyAddress("http://www.youtube.com/watch?v=1"), PeekSite::None);
    EXPECT_EQ(ClassifyAddress("http://www.dm.test/video/1"), PeekSite::DailyMotion);
}

}  // namespace
}  // namespace lumio
