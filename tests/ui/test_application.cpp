#include "ui/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threads/threadlib.h"
#include "fake_view.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

using namespace std::chrono_literals;

bool MediaRequested(const SiteServer& site) {
    for (const ReceivedRequest& request : site.Requests()) {
        if (request.path == "/media/slow.mp4") {
            return true;
        }
    }
    return false;
}

// Notes for every posted message whether the thread library, which the application stops
// just before its services go, still ran. Posting takes a while, as on a busy window thread,
// so that work still queued at exit cannot finish early by luck.
class ExitWatchingView : public FakeView {
public:
    void Post(std::function<void()> task) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            postedWhileRunning_.push_back(ThreadLib::RegisteredThreadCount() > 0);
        }
        std::this_thread::sleep_for(10ms);
        FakeView::Post(std::move(task));
    }
    int PostsAfterExit() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(
            std::count(postedWhileRunning_.begin(), postedWhileRunning_.end(), false));
    }

private:
    std::mutex mutex_;
    std::vector<bool> postedWhileRunning_;
};

// Commands the user gave just before the program closed are still queued on the window's
// helper thread when the application goes; they must run while the services they call exist.
// (A sanitizer build sees the use of a destroyed service that luck hides elsewhere.)
TEST(ApplicationLifetime, CommandsQueuedAtExitRunBeforeTheServicesGo) {
    SiteServer site;
    SiteHostOverride hosts(site);
    SiteResponse slow = SiteResponse::Media(std::string(1 << 20, 's'));
    slow.pieceBytes = 4096;
    slow.delayBetweenPieces = 50ms;
    site.Serve("/media/slow.mp4", slow);
    site.Serve("/watch?v=slow",
               SiteResponse::Page(YouTubeWatchPage(
                   "Slow", {{site.Url("/media/slow.mp4"), "medium", "video/mp4", 18}})));
    TempDir saveDir;
    ExitWatchingView view;
    auto app = std::make_unique<LumioApplication>(view);
    app->Startup();
    CLumioDownloaderDlg& window = app->Window();
    window.SetSaveDirectory(saveDir.path());
    window.SetUrl("http://" + hosts.youTubeHost + "/watch?v=slow");
    ASSERT_TRUE(window.Start());
    for (int i = 0; i < 500 && !MediaRequested(site); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(MediaRequested(site));
    // A second request waits behind the running one; STOPs queue up behind it.
    ASSERT_TRUE(window.Start());
    for (int i = 0; i < 20; ++i) {
        window.Stop();
    }
    app.reset();  // no orderly shutdown first: the destructor alone must make this safe
    EXPECT_EQ(view.PostsAfterExit(), 0);
}

}  // namespace
}  // namespace lumio::test
