/*
 * Exercises the thread library end to end: a created thread waits at a start gate, runs once after
 * StartThread, and leaves the registry when it ends; an exception that escapes it is reported to
 * the event log under the thread's name. The fixture routes the event log into a vector and wraps
 * each test in Initialize and Uninitialize, so each fixture test starts and must end with only the
 * main thread registered. Other tests cover how the exception report is cut, colliding registry
 * buckets, the library closing under blocked or never-started threads, termination, and the
 * semaphore's counting and time-outs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/thread_registry.h"
#include "core/threads/threadlib.h"
#include "platform/event_log.h"

namespace lumio::ThreadLib {
namespace {

struct Event {
    std::string source;
    std::string text;
};

class ThreadLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink runs on whichever thread logs, so appends happen under the mutex, and Events
        // hands back a copy for the same reason.
        platform::SetEventLogSink([this](const std::string& source, const std::string& text) {
            std::lock_guard<std::mutex> lock(eventsMutex_);
            events_.push_back({source, text});
        });
        // An ASSERT in SetUp skips the test body when the library fails to come up.
        ASSERT_TRUE(Initialize());
    }
    void TearDown() override {
        Uninitialize();
        // The sink captures this, so it is reset before the fixture goes away, after Uninitialize
        // has had its chance to log.
        platform::SetEventLogSink({});
    }

    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        return events_;
    }

    // Waits (bounded) until the registry holds only the main thread again.
    static void WaitUntilOnlyMainRemains() {
        // Up to 500 polls of 10 ms, about five seconds. An ending thread leaves the registry only
        // after its function returns, so the count lags behind the semaphore that the function
        // releases.
        for (int i = 0; i < 500 && RegisteredThreadCount() != 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(RegisteredThreadCount(), 1u);
    }

private:
    std::mutex eventsMutex_;
    std::vector<Event> events_;
};

struct Gate {
    Semaphore done;  // signalled by the thread when its work is over
    std::atomic<int> runs{0};
};

int CountAndSignal(void* parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    ++gate->runs;
    gate->done.Release();
    return 7;
}

int Throw(void* parameter) {
    static_cast<Gate*>(parameter)->done.Release();
    // The release comes before the throw so the test can move on to waiting for deregistration;
    // the test expects the library to report the exception rather than let it end the process.
    throw std::runtime_error("boom");
}

TEST_F(ThreadLibTest, ThreadWaitsAtItsGateUntilStartedAndStartsOnlyOnce) {
    Gate gate;
    const uint32_t id = CreateThread(CountAndSignal, &gate, 1024);
    ASSERT_NE(id, 0u);
    // A 100 ms wait that times out shows the function has not run yet.
    EXPECT_FALSE(gate.done.Wait(100)) << "a created thread must not run before StartThread";
    EXPECT_TRUE(SetThreadName(id, "Worker"));
    EXPECT_TRUE(StartThread(id));
    // A second StartThread on a thread that is already started is refused.
    EXPECT_FALSE(StartThread(id));
    ASSERT_TRUE(gate.done.Wait(5000));
    EXPECT_EQ(gate.runs.load(), 1);
    WaitUntilOnlyMainRemains();
    EXPECT_FALSE(StartThread(id)) << "an ended thread is unknown";
}

TEST_F(ThreadLibTest, UnknownIdsAreRefusedAndChangeNothing) {
    // An id that no thread in this test was created with.
    const uint32_t unknown = 0x7FFFFFF0u;
    EXPECT_FALSE(SetThreadName(unknown, "x"));
    EXPECT_FALSE(StartThread(unknown));
    EXPECT_FALSE(SuspendThread(unknown));
    EXPECT_FALSE(TerminateThread(unknown));
    // Only the main thread is still registered, so the refused calls added nothing.
    EXPECT_EQ(RegisteredThreadCount(), 1u);
}

TEST_F(ThreadLibTest, EscapingExceptionIsReportedWithTheThreadName) {
    struct Case {
        const char* name;  // nullptr: no name set
        const char* expected;
    };
    const Case cases[] = {
        {"HTMLPeekerThreadFunc in PeekHTMLFile",
         "ThreadLib::Thread Exception::HTMLPeekerThreadFunc in PeekHTMLFile"},
        {nullptr, "ThreadLib::Thread Exception::"},
    };
    for (const Case& c : cases) {
        Gate gate;
        const uint32_t id = CreateThread(Throw, &gate);
        ASSERT_NE(id, 0u);
        // The unnamed case checks a report whose name part is empty.
        if (c.name != nullptr) {
            SetThreadName(id, c.name);
        }
        ASSERT_TRUE(StartThread(id));
        ASSERT_TRUE(gate.done.Wait(5000));
        // Waiting for deregistration makes each case's report arrive before the next case starts,
        // so events line up with cases by index.
        WaitUntilOnlyMainRemains();
    }
    const auto events = Events();
    // Exactly one report for each exception that was thrown.
    ASSERT_EQ(events.size(), 2u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].source, "ThreadLib");
        EXPECT_EQ(events[i].text, cases[i].expected);
    }
}

// Cutting is tested on BuildExceptionReport directly, with no thread involved.
TEST(ThreadLibReport, LongNameIsCutAtAWholeCharacterWithinTheBuffer) {
    const std::string prefix = "ThreadLib::Thread Exception::";
    std::string name(995, 'a');
    name += "\xF0\x9F\x98\x80";  // two UTF-16 units: would need 1026 with the terminator
    const std::string report = BuildExceptionReport(name);
    // The name's last character does not fit, so it is dropped whole rather than cut through its
    // bytes.
    EXPECT_EQ(report, prefix + std::string(995, 'a'));
    // An all-ASCII name one character longer than the kept part fits whole, which shows the cut
    // above comes from the wide last character.
    EXPECT_EQ(BuildExceptionReport(std::string(996, 'b')), prefix + std::string(996, 'b'));
}

TEST(ThreadLibRegistry, CollidingIdsAreBothFound) {
    // Ids that differ only in their low three bits always share a bucket.
    ASSERT_EQ(ThreadRegistry::BucketOf(800, 1999), ThreadRegistry::BucketOf(801, 1999));
    // Fixes the bucket of id 8 to a known value, so any change to the hashing fails here.
    EXPECT_EQ(ThreadRegistry::BucketOf(8, 1999), 0x9E3779B1u % 1999);
    ThreadRegistry registry;
    ASSERT_TRUE(registry.Open(1999));
    // Close runs before these stack records go out of scope.
    ThreadRecord first, second;
    first.id = 800;
    second.id = 801;
    registry.Insert(&first);
    registry.Insert(&second);
    EXPECT_EQ(registry.Find(800), &first);
    EXPECT_EQ(registry.Find(801), &second);
    // Removing the first of two colliding records must leave the second one reachable.
    registry.Remove(&first);
    EXPECT_EQ(registry.Find(800), nullptr);
    EXPECT_EQ(registry.Find(801), &second);
    registry.Remove(&first);  // not registered any more: nothing happens
    EXPECT_EQ(registry.Count(), 1u);
    registry.Close();
}

int WaitForRelease(void* parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    // Blocks until the test releases it, so the thread outlives Uninitialize.
    gate->done.Wait();
    ++gate->runs;
    return 0;
}

TEST_F(ThreadLibTest, ThreadEndingAfterUninitializeTouchesNothingFreed) {
    // The gate is on the heap and is deleted only after the thread has counted its run, so the
    // late thread never touches freed test memory; only the library's state is gone.
    auto* gate = new Gate;
    const uint32_t id = CreateThread(WaitForRelease, gate);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(StartThread(id));
    // Uninitialize succeeds even while a started thread is still blocked.
    ASSERT_TRUE(Uninitialize());
    gate->done.Release();  // the thread ends now, with the registry gone (ASan watches)
    for (int i = 0; i < 500 && gate->runs.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(gate->runs.load(), 1);
    // Gives the thread time to get through its exit path after the counter is bumped, before the
    // library is reopened.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The fresh registry holds only the main thread, so the late-ending thread left nothing
    // behind; TearDown then uninitializes again.
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(RegisteredThreadCount(), 1u);
    delete gate;
}

// Counts this process's kernel threads through /proc, so this test runs only on Linux.
size_t ProcessThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST_F(ThreadLibTest, ThreadNeverStartedEndsWhenTheLibraryCloses) {
    // A sanitizer may start a thread of its own with the first thread it sees; let it do so
    // before the count is taken.
    std::thread([] {}).join();
    const size_t before = ProcessThreadCount();
    Gate gate;
    ASSERT_NE(CreateThread(CountAndSignal, &gate), 0u);
    // A created thread exists at once, waiting at its gate.
    EXPECT_EQ(ProcessThreadCount(), before + 1);
    ASSERT_TRUE(Uninitialize());
    // Polls for up to about five seconds for the waiting thread to exit.
    for (int i = 0; i < 500 && ProcessThreadCount() > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(ProcessThreadCount(), before) << "the thread still waits at its start gate";
    EXPECT_EQ(gate.runs.load(), 0) << "a thread never started must not run its code";
    // Reopens the library so that TearDown's Uninitialize has something to close.
    ASSERT_TRUE(Initialize());
}

TEST_F(ThreadLibTest, TerminateDisownsABlockedThreadWhichLaterEndsSafely) {
    auto gate = std::make_shared<Gate>();  // co-owned, as every killable thread's data must be
    // The thread takes this heap copy into a unique_ptr and frees it when it exits, so the Gate
    // lives as long as either the test or the thread holds a reference.
    auto* owned = new std::shared_ptr<Gate>(gate);
    const uint32_t running = CreateThread(
        [](void* p) {
            std::unique_ptr<std::shared_ptr<Gate>> mine(static_cast<std::shared_ptr<Gate>*>(p));
            (*mine)->done.Wait();  // hangs until the test lets it go
            ++(*mine)->runs;
            return 0;
        },
        owned);
    ASSERT_TRUE(StartThread(running));
    EXPECT_TRUE(SuspendThread(running));
    // Terminate drops the record at once and leaves the thread blocked but disowned, so the
    // registry is back to one entry while that thread still exists.
    EXPECT_TRUE(TerminateThread(running));
    EXPECT_FALSE(TerminateThread(running)) << "a terminated id is unknown";
    EXPECT_EQ(RegisteredThreadCount(), 1u);

    Gate neverStarted;
    const uint32_t created = CreateThread(CountAndSignal, &neverStarted);
    // A thread that was only created can also be terminated, and it never runs its function.
    EXPECT_TRUE(TerminateThread(created));
    EXPECT_FALSE(neverStarted.done.Wait(100)) << "a terminated thread must not run its code";

    // Releasing the disowned thread shows it can still end without harm after its record is gone.
    gate->done.Release();
    for (int i = 0; i < 500 && gate->runs.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(gate->runs.load(), 1);
    // Neither ending produced an exception report.
    EXPECT_TRUE(Events().empty());
}

TEST_F(ThreadLibTest, CurrentThreadIdMatchesTheCreatedId) {
    struct Probe {
        Semaphore done;
        uint32_t seen = 0;
    } probe;
    const uint32_t id = CreateThread(
        [](void* p) {
            auto* probe = static_cast<Probe*>(p);
            // Inside the thread, GetCurrentThreadId gives the library's id, the value CreateThread
            // returned.
            probe->seen = GetCurrentThreadId();
            probe->done.Release();
            return 0;
        },
        &probe);
    ASSERT_TRUE(StartThread(id));
    ASSERT_TRUE(probe.done.Wait(5000));
    EXPECT_EQ(probe.seen, id);
    // On the test's own thread it gives a different id.
    EXPECT_NE(GetCurrentThreadId(), id);
}

TEST(ThreadLibSemaphore, MaximumCountAndZeroTimeOut) {
    Semaphore signal;  // (0, 1): starts taken
    EXPECT_FALSE(signal.Wait(0));
    EXPECT_TRUE(signal.Release());
    EXPECT_FALSE(signal.Release()) << "a second Release must not count up";
    EXPECT_TRUE(signal.Wait(0));
    EXPECT_FALSE(signal.Wait(0));

    // Starts at 2 with a maximum of 3: two immediate takes succeed and a third times out after 20
    // ms.
    Semaphore counted(2, 3);
    EXPECT_TRUE(counted.Wait(0));
    EXPECT_TRUE(counted.Wait(0));
    EXPECT_FALSE(counted.Wait(20));
}

TEST(ThreadLibSemaphore, ReleaseFromAnotherThreadWakesAWaiter) {
    Semaphore signal;
    std::thread releaser([&] {
        // The sleep makes it likely that Wait is already blocked when Release comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.Release();
    });
    EXPECT_TRUE(signal.Wait(5000));
    releaser.join();
}

}  // namespace
}  // namespace lumio::ThreadLib
