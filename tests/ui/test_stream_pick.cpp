// "Choose the stream after analysis": the window lists the page's streams, downloads the one the
// user picks, and ends a cancelled pick as a STOP.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_view.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace lumio::test {
namespace {

using namespace std::chrono_literals;

// Answers the stream question as the test says, noting what it was asked.
class ChoosingView : public FakeView {
public:
    int ChooseStream(const std::vector<StreamSummary>& streams, int preselected) override {
        offered.push_back(streams);
        preselectedAsked = preselected;
        return answer;
    }
    int answer = 0;
    int preselectedAsked = -2;
    std::vector<std::vector<StreamSummary>> offered;
};

class StreamPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        site_.Serve("/media/hd.mp4", SiteResponse::Media(std::string(30000, 'h')));
        site_.Serve("/media/sd.webm", SiteResponse::Media(std::string(20000, 'w'), "video/webm"));
        site_.Serve("/watch?v=pick",
                    SiteResponse::Page(YouTubeWatchPage(
                        "Pick", {{site_.Url("/media/hd.mp4"), "hd720", "video/mp4", 22},
                                 {site_.Url("/media/sd.webm"), "medium", "video/webm", 43}})));
    }

    // START with the option as given; runs the window's work until the task has ended.
    void Run(bool choose) {
        auto app = std::make_unique<LumioApplication>(view_);
        app->Startup();
        CLumioDownloaderDlg& window = app->Window();
        window.Settings().chooseStream = choose ? 1 : 0;
        window.SetSaveDirectory(saveDir_.path());
        window.SetOutputFormatIndex(3);  // kept as downloaded; the designed pick is the first
        window.SetUrl("http://" + hosts_.youTubeHost + "/watch?v=pick");
        ASSERT_TRUE(window.Start());
        for (int i = 0; i < 1000 && view_.results.empty() && view_.stops == 0; ++i) {
            view_.ElapsePauses();
            std::this_thread::sleep_for(10ms);
        }
        app.reset();
    }

    int MediaRequests() const {
        int count = 0;
        for (const ReceivedRequest& request : site_.Requests()) {
            count += request.path.rfind("/media/", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    SiteServer site_;
    SiteHostOverride hosts_{site_};
    TempDir saveDir_;
    ChoosingView view_;
};

TEST_F(StreamPickTest, ThePickedStreamIsDownloaded) {
    view_.answer = 1;
    Run(true);
    ASSERT_EQ(view_.offered.size(), 1u);
    ASSERT_EQ(view_.offered[0].size(), 2u);
    EXPECT_EQ(view_.offered[0][0].formatTag, 22);
    EXPECT_EQ(view_.offered[0][1].formatTag, 43);
    EXPECT_EQ(view_.preselectedAsked, 0);
    ASSERT_EQ(view_.results, std::vector<bool>{true});
    EXPECT_TRUE(std::filesystem::exists(saveDir_.file("[YOUTUBE]-Pick.webm")));
    EXPECT_EQ(MediaRequests(), 1);
}

TEST_F(StreamPickTest, ACancelledPickIsAStop) {
    view_.answer = -1;
    Run(true);
    EXPECT_EQ(view_.offered.size(), 1u);
    EXPECT_EQ(view_.stops, 1);
    EXPECT_TRUE(view_.results.empty());
    EXPECT_EQ(view_.StatusLine(), "Stoped!");
    EXPECT_EQ(view_.button, "START");
    EXPECT_EQ(MediaRequests(), 0);
}

TEST_F(StreamPickTest, WithoutTheOptionTheDesignedChoiceGoesAhead) {
    Run(false);
    EXPECT_TRUE(view_.offered.empty());
    ASSERT_EQ(view_.results, std::vector<bool>{true});
    EXPECT_TRUE(std::filesystem::exists(saveDir_.file("[YOUTUBE-HD]-Pick.mp4")));
}

}  // namespace
}  // namespace lumio::test
