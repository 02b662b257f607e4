/*
 * Drives TaskEngine end to end with a transcoder that the fixture supplies, and checks the ordered
 * facts a RecordingSubscriber collects for each task. The cases cover local files that are kept or
 * converted, failures in placing the result, a watch page fetched from a local SiteServer, a stop
 * during a conversion and during a download, and a queue that bounds the running tasks while
 * letting one conversion run at a time. Each test submits requests built by Request or LocalFile,
 * then blocks on WaitForEnd, WaitFor or WaitForState before reading facts or states. The last test
 * attaches a TaskStore and checks what an engine's destruction leaves behind and what the next
 * engine restores from it.
 */
#include "engine/task_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/convert_state.h"
#include "core/files/file_naming.h"
#include "core/threads/threadlib.h"
#include "recording_subscriber.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

using namespace std::chrono_literals;

// An engine whose transcoder is played by the test: it writes "converted", fails with
// converterResult, or (1) runs until stopped.
class TaskEngineTest : public ::testing::Test {
protected:
    // ThreadLib is set up before the engine exists, and TearDown uninitialises it only after the
    // engine has been destroyed.
    void SetUp() override {
        ThreadLib::Initialize();
        // The converter runs on the engine's threads, which is why conversions and converterResult
        // are atomics that it reads through this.
        engine_ = std::make_unique<TaskEngine>(
            [this](const std::string&, const std::string& output, const OutputProfile&) {
                ++conversions;
                if (converterResult == 1) {
                    // The stop flag is polled every 5 ms rather than waited on, so a Stop reaches
                    // the converter within one sleep, and this loop is the only way out of the
                    // converter when the result is 1.
                    while (ConversionStopFlag().load() == 0) {
                        std::this_thread::sleep_for(5ms);
                    }
                    return ConvertOutcome{1, {}};
                }
                // Any result other than 1 writes the output file first; a result of 0 gives an
                // empty detail and any other value gives "bad codec".
                WriteWholeFile(output, "converted");
                return ConvertOutcome{converterResult.load(), converterResult ? "bad codec" : ""};
            });
        // The dispatcher runs each fact's work at once, in the call that hands it over, so the
        // recorder keeps the facts in the order the engine delivers them.
        engine_->Subscribe(facts, [](std::function<void()> work) { work(); });
        // Subscribe is called before Start, so the recorder is in place before any task can run.
        engine_->Start();
    }
    void TearDown() override {
        // The engine is destroyed while ThreadLib is still initialised and while the temporary
        // folders and the recorder still exist.
        engine_.reset();
        ThreadLib::Uninitialize();
    }

    // Every request saves into saveDir and keeps partial data in partialDir; the callers set the
    // kind and either a source file or an address.
    TaskRequest Request(int format) const {
        TaskRequest request;
        request.outputFormat = format;
        request.saveDirectory = saveDir.path();
        request.partialFolder = partialDir.path();
        return request;
    }
    // Converts (or keeps) a local file named name holding "media bytes".
    TaskRequest LocalFile(int format, const std::string& name) const {
        TaskRequest request = Request(format);
        request.kind = TaskKind::kConvertFile;
        request.sourceFile = sourceDir.file(name);
        // The source holds 11 bytes, which is the size the finished facts are checked against.
        WriteWholeFile(request.sourceFile, "media bytes");
        return request;
    }

    TempDir saveDir, partialDir, sourceDir;
    std::atomic<int> conversions{0};
    // Tests set this between submissions while the converter reads it. A value of 1 makes the
    // converter run until stopped; 0 means success; any other value is a failure.
    std::atomic<int> converterResult{0};
    RecordingSubscriber facts;
    std::unique_ptr<TaskEngine> engine_;
};

// Formats 3, 4, 11 and 0 run no conversion. The file is copied into saveDir, the case of its
// extension is kept, and a name already taken gains (1) before the extension.
TEST_F(TaskEngineTest, TheNoConversionRuleMovesTheFileUnderAFreeName) {
    struct Case {
        int format;
        const char* file;
        const char* expected;
    };
    // saveDir already holds clip.mp4 when the last case runs, so clip.mp4 lands as clip(1).mp4.
    // The earlier names never clash because the save folder is not emptied between cases.
    const Case cases[] = {
        {3, "clip.webm", "clip.webm"},
        {4, "clip.MP4", "clip.MP4"},
        {11, "clip.flv", "clip.flv"},
        {0, "clip.mp4", "clip(1).mp4"},
    };
    WriteWholeFile(saveDir.file("clip.mp4"), "taken");
    for (const Case& c : cases) {
        // The recorder is cleared for each case, so Kinds and All see only this submission's
        // facts.
        facts.Clear();
        engine_->Submit(LocalFile(c.format, c.file));
        ASSERT_TRUE(facts.WaitForEnd()) << c.file;
        EXPECT_EQ(facts.Kinds(), (std::vector<std::string>{"downloaded", "finished"})) << c.file;
        const FinishedFact finished = facts.All<FinishedFact>().at(0);
        EXPECT_EQ(finished.path, saveDir.file(c.expected));
        // 11 is the length of "media bytes".
        EXPECT_EQ(finished.size, 11u);
        EXPECT_FALSE(finished.converted);
        EXPECT_EQ(ReadWholeFile(saveDir.file(c.expected)), "media bytes");
        EXPECT_EQ(ReadWholeFile(sourceDir.file(c.file)), "media bytes") << "the user's file stays";
    }
    EXPECT_EQ(conversions.load(), 0);
}

TEST_F(TaskEngineTest, AConversionSucceedsOrFailsKeepingTheDownload) {
    // Format 9 converts: the facts gain "started" and "converting", and the result takes the .avi
    // extension while keeping the bracketed prefix of the source name.
    engine_->Submit(LocalFile(9, "[YOUTUBE]-Clip.webm"));
    ASSERT_TRUE(facts.WaitForEnd());
    EXPECT_EQ(facts.Kinds(),
              (std::vector<std::string>{"downloaded", "started", "converting", "finished"}));
    EXPECT_TRUE(facts.All<DownloadedFact>().at(0).convertNext);
    EXPECT_EQ(facts.All<FinishedFact>().at(0).path, saveDir.file("[YOUTUBE]-Clip.avi"));
    EXPECT_TRUE(facts.All<FinishedFact>().at(0).converted);

    // Any failure, whatever its number, keeps the download under the output name.
    facts.Clear();
    // The value is not 1, so the converter returns a failure at once instead of waiting for a
    // stop.
    converterResult = 14;
    engine_->Submit(LocalFile(9, "Other.webm"));
    ASSERT_TRUE(facts.WaitForEnd());
    const FailedFact failed = facts.All<FailedFact>().at(0);
    EXPECT_EQ(failed.reason, FailureReason::kConvertFailed);
    EXPECT_EQ(failed.detail, "bad codec");
    // The kept file is the copied download under the source's own name, not under the .avi name
    // the conversion would have used.
    EXPECT_EQ(failed.keptFile, saveDir.file("Other.webm"));
    EXPECT_EQ(ReadWholeFile(saveDir.file("Other.webm")), "media bytes");
}

TEST_F(TaskEngineTest, StopDuringAConversionKeepsTheDownload) {
    converterResult = 1;
    const TaskId id = engine_->Submit(LocalFile(9, "Stopped.flv"));
    // DownloadedFact means the copy is in place. The 50 ms pause that follows lets the conversion
    // reach its polling loop before Stop is called.
    ASSERT_TRUE(facts.WaitFor<DownloadedFact>());
    std::this_thread::sleep_for(50ms);
    // The converter can end only through ConversionStopFlag, so the stopped fact proves that Stop
    // raised it.
    engine_->Stop(id);
    ASSERT_TRUE(facts.WaitForEnd());
    EXPECT_EQ(facts.Kinds().back(), "stopped");
    // A stop ends with a stopped fact and never a failed one, and the download stays in saveDir.
    EXPECT_TRUE(facts.All<FailedFact>().empty());
    EXPECT_EQ(ReadWholeFile(saveDir.file("Stopped.flv")), "media bytes");
}

TEST_F(TaskEngineTest, PlacingTheResultFailsWithAReason) {
    struct Case {
        std::string saveDirectory;
        int format;
        FailureReason reason;
    };
    // Each case gives exactly one failed fact with its own reason: a save folder that does not
    // exist, a folder where no file can be created, and format 13, which the engine reports it
    // cannot convert.
    const Case cases[] = {
        {saveDir.file("gone"), 0, FailureReason::kSaveFolderMissing},
        {"/sys", 0, FailureReason::kFileWrite},  // sysfs lets no one create a file
        {saveDir.path(), 13, FailureReason::kCannotConvert},
    };
    for (const Case& c : cases) {
        facts.Clear();
        TaskRequest request = LocalFile(c.format, "a.mp4");
        request.saveDirectory = c.saveDirectory;
        engine_->Submit(request);
        ASSERT_TRUE(facts.WaitForEnd());
        ASSERT_EQ(facts.All<FailedFact>().size(), 1u) << c.saveDirectory;
        EXPECT_EQ(facts.All<FailedFact>()[0].reason, c.reason) << c.saveDirectory;
    }
    facts.Clear();
    // The request is built with Request rather than LocalFile, so no source file is ever written;
    // the failure's detail names the missing path.
    TaskRequest missing = Request(9);
    missing.kind = TaskKind::kConvertFile;
    missing.sourceFile = sourceDir.file("none.mp4");
    engine_->Submit(missing);
    ASSERT_TRUE(facts.WaitForEnd());
    EXPECT_EQ(facts.All<FailedFact>().at(0).reason, FailureReason::kSourceUnreadable);
    EXPECT_EQ(facts.All<FailedFact>().at(0).detail, "cannot read " + sourceDir.file("none.mp4"));
}

// A whole download of a watch page: the facts come in their order, and the download ends in
// the save folder under the page's title.
TEST_F(TaskEngineTest, AWatchPageDownloadReportsEachStepInOrder) {
    SiteServer site;
    const SiteHostOverride hosts(site);
    // The 300000 bytes of 'v' are compared whole against the finished file.
    const std::string bytes(300000, 'v');
    SiteResponse media = SiteResponse::Media(bytes);
    // The media answers range requests.
    media.honourRanges = true;
    site.Serve("/media/clip.mp4", media);
    // The page offers two streams, but only clip.mp4 is served. The checks expect stream 22
    // (hd720) to be the one chosen and downloaded.
    site.Serve("/watch?v=abc",
               SiteResponse::Page(YouTubeWatchPage(
                   "Engine clip", {{site.Url("/media/other.webm"), "medium", "video/webm", 43},
                                   {site.Url("/media/clip.mp4"), "hd720", "video/mp4", 22}})));
    TaskRequest request = Request(0);
    // The address uses the host name supplied by the override, so the watch page request reaches
    // site.
    request.address = "http://" + hosts.youTubeHost + "/watch?v=abc";
    engine_->Submit(request);
    ASSERT_TRUE(facts.WaitForEnd());
    const auto kinds = facts.Kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "analysed");
    EXPECT_EQ(kinds.back(), "finished");
    const VideoInfo video = facts.All<AnalysedFact>().at(0).video;
    EXPECT_EQ(video.site, "YouTube");
    EXPECT_EQ(video.qualityRow, 3);
    // Every stream the page offered, the chosen one first.
    EXPECT_EQ(video.streams,
              (std::vector<StreamSummary>{{22, "mp4", "720p", -1}, {43, "webm", "360p", -1}}));
    const FinishedFact finished = facts.All<FinishedFact>().at(0);
    EXPECT_EQ(finished.size, bytes.size());
    EXPECT_EQ(ReadWholeFile(finished.path), bytes);
    // The title "Engine clip" becomes Engine_clip, behind a prefix for the site and its HD
    // quality, with the chosen stream's mp4 extension.
    EXPECT_EQ(finished.path, saveDir.file("[YOUTUBE-HD]-Engine_clip.mp4"));
}

TEST_F(TaskEngineTest, AFailedAnalysisAndAStoppedDownloadEndWithTheirFacts) {
    SiteServer site;
    const SiteHostOverride hosts(site);
    // A page that offers no streams fails during analysis with kConnectionSetup, and no other fact
    // is recorded.
    site.Serve("/watch?v=x", SiteResponse::Page("<html>no streams</html>"));
    TaskRequest request = Request(0);
    request.address = "http://" + hosts.youTubeHost + "/watch?v=x";
    engine_->Submit(request);
    ASSERT_TRUE(facts.WaitForEnd());
    EXPECT_EQ(facts.Kinds(), std::vector<std::string>{"failed"});
    EXPECT_EQ(facts.All<FailedFact>().at(0).reason, FailureReason::kConnectionSetup);

    facts.Clear();
    // 400000 bytes sent in 8192-byte pieces 100 ms apart make 49 pieces, about 4.9 s, which is
    // long enough to stop the download after the first progress fact.
    SiteResponse slow = SiteResponse::Media(std::string(400000, 's'));
    slow.pieceBytes = 8192;
    slow.delayBetweenPieces = 100ms;
    site.Serve("/files/slow.mp4", slow);
    // The address reuses the earlier request but points at the plain file on the localhost name
    // rather than at the YouTube host.
    request.address = site.Url("/files/slow.mp4", "localhost");
    const TaskId id = engine_->Submit(request);
    // On a timeout, the failure message prints the kinds recorded so far.
    ASSERT_TRUE(facts.WaitFor<ProgressFact>()) << testing::PrintToString(facts.Kinds());
    engine_->Stop(id);
    ASSERT_TRUE(facts.WaitForEnd());
    EXPECT_EQ(facts.Kinds().back(), "stopped");
    EXPECT_TRUE(facts.All<FailedFact>().empty()) << "a stopped download is no failure";
    EXPECT_TRUE(facts.All<FinishedFact>().empty());
}

// ---------------------------------------------------------------------------------------------
// The queue

class TaskQueueEngineTest : public TaskEngineTest {
protected:
    // Waits (bounded) until the task reaches state.
    bool WaitForState(TaskId id, TaskState state) {
        // The wait is at most 1000 polls of 5 ms each, about five seconds, before it gives up.
        for (int i = 0; i < 1000; ++i) {
            if (engine_->StateOf(id) == state) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Returns the tasks in the order their ConversionStartedFact was recorded, which is the order
    // in which their conversions began.
    std::vector<TaskId> Started() const {
        std::vector<TaskId> ids;
        for (const TaskFact& fact : facts.AllFacts()) {
            if (std::holds_alternative<ConversionStartedFact>(fact.what)) {
                ids.push_back(fact.task);
            }
        }
        return ids;
    }
};

TEST_F(TaskQueueEngineTest, DownloadsAtOnceBoundTheRunningTasksAndTheRestWaitInOrder) {
    converterResult = 1;  // each conversion runs until stopped
    // Two tasks may run at once, so c must stay kQueued until a or b ends.
    engine_->SetDownloadsAtOnce(2);
    const TaskId a = engine_->Submit(LocalFile(9, "a.flv"));
    const TaskId b = engine_->Submit(LocalFile(9, "b.flv"));
    const TaskId c = engine_->Submit(LocalFile(9, "c.flv"));
    // a and b run side by side; whichever reaches its conversion first converts.
    for (int i = 0; i < 1000 && Started().empty(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    // Exactly one task has started converting even though two are running: conversions run one at
    // a time.
    ASSERT_EQ(Started().size(), 1u);
    const TaskId first = Started().front(), second = first == a ? b : a;
    ASSERT_TRUE(first == a || first == b);
    // The 100 ms pause gives the other task time to start a second conversion, if the engine
    // allowed one.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine_->StateOf(second), TaskState::kAnalysing) << "running; it waits its turn";
    EXPECT_EQ(engine_->StateOf(c), TaskState::kQueued);
    EXPECT_EQ(conversions.load(), 1) << "one conversion at a time";

    // Stopping first frees both the conversion, which second then takes, and a running slot, which
    // c then takes.
    engine_->Stop(first);
    ASSERT_TRUE(WaitForState(second, TaskState::kConverting));
    ASSERT_TRUE(WaitForState(c, TaskState::kAnalysing));
    engine_->Stop(second);
    ASSERT_TRUE(WaitForState(c, TaskState::kConverting));
    engine_->Stop(c);
    ASSERT_TRUE(WaitForState(c, TaskState::kStopped));
    EXPECT_EQ(Started(), (std::vector<TaskId>{first, second, c}));
    // b was either first or second; either way it was stopped after its copy was made, so the copy
    // stays in saveDir.
    EXPECT_EQ(ReadWholeFile(saveDir.file("b.flv")), "media bytes") << "a stopped task keeps it";
}

TEST_F(TaskQueueEngineTest, AWaitingTaskPausesResumesAndStops) {
    converterResult = 1;
    const TaskId a = engine_->Submit(LocalFile(9, "a.flv"));
    const TaskId b = engine_->Submit(LocalFile(9, "b.flv"));
    const TaskId c = engine_->Submit(LocalFile(9, "c.flv"));
    ASSERT_TRUE(WaitForState(a, TaskState::kConverting));
    // b and c are still waiting, so Pause and Stop change their states at once, with no running
    // work to end.
    engine_->Pause(b);
    engine_->Stop(c);
    EXPECT_EQ(engine_->StateOf(b), TaskState::kPaused);
    EXPECT_EQ(engine_->StateOf(c), TaskState::kStopped);
    engine_->Pause(a);  // a conversion goes on
    engine_->Stop(a);
    ASSERT_TRUE(WaitForState(a, TaskState::kStopped));
    std::this_thread::sleep_for(100ms);
    // When a's slot frees, the paused b is passed over and c is already stopped, so nothing else
    // starts until Resume.
    EXPECT_EQ(engine_->StateOf(b), TaskState::kPaused) << "a paused task waits to be resumed";
    engine_->Resume(b);
    ASSERT_TRUE(WaitForState(b, TaskState::kConverting));
    EXPECT_EQ(Started(), (std::vector<TaskId>{a, b}));
}

TEST_F(TaskQueueEngineTest, TheStoreKeepsTasksForTheNextStart) {
    TempDir storeFolder;
    TaskStore store(storeFolder.path());
    engine_.reset();
    // This converter never finishes on its own, so a stays kConverting until the engine is
    // destroyed.
    engine_ = std::make_unique<TaskEngine>(
        [](const std::string&, const std::string&, const OutputProfile&) {
            while (ConversionStopFlag().load() == 0) {
                std::this_thread::sleep_for(5ms);
            }
            return ConvertOutcome{1, {}};
        });
    // The store is attached before Start, so it hears of every task from its submission onward.
    engine_->AttachStore(&store);
    engine_->Start();
    const TaskId a = engine_->Submit(LocalFile(9, "a.flv"));
    const TaskId b = engine_->Submit(LocalFile(9, "b.flv"));
    ASSERT_TRUE(WaitForState(a, TaskState::kConverting));
    // The engine reports a state change before the store does, so this loop polls the store until
    // it catches up.
    for (int i = 0; i < 1000 && store.Find(a)->state != TaskState::kConverting; ++i) {
        std::this_thread::sleep_for(5ms);  // the store hears of it just after the engine
    }
    EXPECT_EQ(store.Find(a)->state, TaskState::kConverting);
    EXPECT_EQ(engine_->Submit(LocalFile(9, "a.flv")), a) << "the same request is the same task";
    engine_.reset();  // the program quits: its running task is kept as paused
    EXPECT_EQ(store.Find(a)->state, TaskState::kPaused);
    EXPECT_EQ(store.Find(b)->state, TaskState::kQueued);

    // A default-constructed engine on the same store plays the program's next start.
    TaskEngine next;
    next.AttachStore(&store);
    next.Start();
    // Both tasks come back paused, in submission order: a was saved as paused, and b, which the
    // store held as queued, is restored as paused too.
    EXPECT_EQ(next.RestoreUnfinished(Request(9), false), (std::vector<TaskId>{a, b}));
    EXPECT_EQ(next.StateOf(a), TaskState::kPaused);
    EXPECT_EQ(next.StateOf(b), TaskState::kPaused);
    EXPECT_TRUE(next.RestoreUnfinished(Request(9), false).empty()) << "taken on once";
    {
        // A second TaskStore on the same folder plays another program, while next still holds a
        // and b.
        TaskStore otherProgram(storeFolder.path());
        TaskEngine other;
        other.AttachStore(&otherProgram);
        EXPECT_TRUE(other.RestoreUnfinished(Request(9), true).empty())
            << "another program leaves this one's tasks alone";
    }
    // Stopping a restored, paused task writes kStopped to the store at once.
    next.Stop(b);
    EXPECT_EQ(store.Find(b)->state, TaskState::kStopped);
    ASSERT_EQ(next.Tasks().size(), 2u);
    EXPECT_EQ(next.Snapshot(a)->request.sourceFile, sourceDir.file("a.flv"));
    // Remove drops each task from the engine's list and from the store's list.
    next.Remove(a);
    next.Remove(b);
    EXPECT_TRUE(next.Tasks().empty());
    EXPECT_TRUE(store.List().empty()) << "removed from the history too";
}

}  // namespace
}  // namespace lumio::test
