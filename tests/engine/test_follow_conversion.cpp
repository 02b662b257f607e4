// Converting while downloading, end to end: a real nginx serves the clip in ranges at a
// limited rate, the engine runs the real transcoder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_state.h"
#include "convert/media_tools.h"
#include "core/threads/threadlib.h"
#include "engine/task_engine.h"
#include "recording_subscriber.h"
#include "support/media_server.h"
#include "support/nginx_fixture.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kAvi = 9;
constexpr int kMp3 = 12;

// Every file under the folders, for "nothing left behind" (the task store's own files aside).
std::vector<std::string> FilesUnder(const std::vector<std::string>& folders) {
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind("tasks.db", 0) != 0) {
                found.push_back(entry.path().string());
            }
        }
    }
    return found;
}

class FollowConversionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_ = new TempDir;
        const std::string clip = SharedClip(ClipKind::kMp4, 8);
        ready_ = !clip.empty() &&
                 RunFfmpeg({"-i", clip, "-c", "copy", "-movflags", "+faststart",
                            media_->file("fast.mp4")}) &&
                 RunFfmpeg({"-i", clip, "-c", "copy", media_->file("late.mp4")});
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(ready_) << "the ffmpeg command line could not make the clips";
        ThreadLib::Initialize();
        ConversionStopFlag() = 0;
        // Seconds for the clip over five connections under /slow/; no limit elsewhere.
        server_ = std::make_unique<NginxServer>(media_->path(), "20k");
        if (!server_->IsRunning()) {
            GTEST_SKIP() << "nginx unavailable: " << server_->Error();
        }
        engine_ = std::make_unique<TaskEngine>();
        engine_->Subscribe(facts_, [](std::function<void()> work) { work(); });
        engine_->Start();
    }
    void TearDown() override {
        engine_.reset();
        ThreadLib::Uninitialize();
    }

    TaskRequest Download(const std::string& address, int format) const {
        TaskRequest request;
        request.address = address;
        request.outputFormat = format;
        request.saveDirectory = save_.path();
        request.partialFolder = partial_.path();
        return request;
    }
    // The finished clip converted on its own, as a local file (the facts so far are dropped).
    std::string ConvertFinished(const std::string& name, int format) {
        TaskRequest request = Download("", format);
        request.kind = TaskKind::kConvertFile;
        request.sourceFile = media_->file(name);
        request.saveDirectory = reference_.path();
        facts_.Clear();
        engine_->Submit(request);
        EXPECT_TRUE(facts_.WaitForEnd(120s));
        const auto finished = facts_.All<FinishedFact>();
        return finished.empty() ? std::string() : finished[0].path;
    }
    // The first conversion figures the faces are shown: how long the conversion had run.
    uint32_t ConversionSecondsWhenShown() const {
        const auto converting = facts_.All<ConvertingFact>();
        return converting.empty() ? 0 : converting[0].progress.elapsedSeconds;
    }
    std::vector<std::string> Leftovers() const {
        return FilesUnder({save_.path(), partial_.path(),
                           std::string(getenv("XDG_DATA_HOME")) + "/lumio/partial"});
    }

    static inline TempDir* media_ = nullptr;
    static inline bool ready_ = false;
    TempDir save_, partial_, reference_;
    std::unique_ptr<NginxServer> server_;
    RecordingSubscriber facts_;
    std::unique_ptr<TaskEngine> engine_;
};

TEST_F(FollowConversionTest, ConvertsWhileDownloadingIntoTheSameOutput) {
    const struct {
        const char* file;
        int format;
        bool followed;  // the index comes first: the conversion starts with the download
    } cases[] = {
        {"fast.mp4", kAvi, true},
        {"fast.mp4", kMp3, true},
        {"late.mp4", kAvi, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " to entry " + std::to_string(c.format));
        facts_.Clear();
        engine_->Submit(Download(server_->Url("/slow/" + std::string(c.file)), c.format));
        ASSERT_TRUE(facts_.WaitForEnd(120s));
        ASSERT_EQ(facts_.Kinds(), (std::vector<std::string>{"progress", "downloaded", "started",
                                                            "converting", "finished"}));
        if (c.followed) {
            // Shown only once the download was done, it had been running for seconds.
            EXPECT_GE(ConversionSecondsWhenShown(), 2u);
        } else {
            EXPECT_LE(ConversionSecondsWhenShown(), 1u);
        }
        const std::string followed = facts_.All<FinishedFact>().at(0).path;
        const std::string reference = ConvertFinished(c.file, c.format);
        const MediaInfo a = ProbeMedia(reference);
        const MediaInfo b = ProbeMedia(followed);
        ASSERT_TRUE(a.opened && b.opened);
        EXPECT_EQ(StreamsAndFrames(b), StreamsAndFrames(a));
        fs::remove(followed);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "the download or a temporary file";
    }
}

TEST_F(FollowConversionTest, StopInEitherPhaseLeavesNothingOfTheConversion) {
    // While downloading: nothing at all is left.
    const TaskId first = engine_->Submit(Download(server_->Url("/slow/fast.mp4"), kAvi));
    ASSERT_TRUE(facts_.WaitFor<ProgressFact>());
    std::this_thread::sleep_for(1500ms);  // the conversion is under way by now
    engine_->Stop(first);
    ASSERT_TRUE(facts_.WaitForEnd());
    EXPECT_EQ(facts_.Kinds().back(), "stopped");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    // While converting what was downloaded (at full speed, so the conversion has most of its
    // work still before it): the download is kept, as a stopped conversion keeps it, and
    // nothing of the conversion is.
    facts_.Clear();
    const TaskId second = engine_->Submit(Download(server_->Url("/fast.mp4"), kAvi));
    ASSERT_TRUE(facts_.WaitFor<DownloadedFact>(60s));
    engine_->Stop(second);
    ASSERT_TRUE(facts_.WaitForEnd());
    const auto kinds = facts_.Kinds();
    if (kinds.back() == "finished") {
        GTEST_SKIP() << "the conversion ended before the STOP reached it";
    }
    EXPECT_EQ(kinds.back(), "stopped");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{save_.file("fast.mp4")});
}

TEST_F(FollowConversionTest, AFailedDownloadEndsTheConversionWithTheDownloadsFailure) {
    const std::string clip = ReadWholeFile(media_->file("fast.mp4"));
    MediaServer broken;
    MediaResource& resource = broken.Add("/fast.mp4", clip);
    resource.bytesPerSecond = 100 * 1024;
    resource.bodyEndsAt = clip.size() * 3 / 5;  // never delivered past this
    TaskRequest request = Download(broken.Url("/fast.mp4"), kAvi);
    request.limits.maxRetries = 0;
    engine_->Submit(request);
    ASSERT_TRUE(facts_.WaitForEnd(60s));
    const auto failed = facts_.All<FailedFact>();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].reason, FailureReasonOf(kDownloadErrorHostRejected));
    EXPECT_TRUE(facts_.All<ConvertingFact>().empty());
    // The download's own part may stay, as after any failed download (kept for a retry, or
    // left in the temporary folder); nothing of the conversion may.
    std::vector<std::string> left = Leftovers();
    std::erase_if(left, [&](const std::string& path) {
        return path == partial_.file("fast.mp4.lm#") || path.find("/task-") != std::string::npos;
    });
    EXPECT_EQ(left, std::vector<std::string>{}) << "a converted or temporary file";
}

}  // namespace
}  // namespace lumio::test
