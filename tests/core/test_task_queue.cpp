#include "core/threads/task_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/threads/serial_runner.h"

namespace lumio {
namespace {

// Work runs in order on the pumping thread; End lets a pump return once the queue is empty
// and a later pump run again; Close drains and refuses; Discard drops.
TEST(TaskQueue, RunsInOrderUntilEndedThenDrainsOrDrops) {
    TaskQueue queue;
    std::string ran;
    queue.Post([&] { ran += 'a'; });
    queue.Post([&] {
        ran += 'b';
        queue.Post([&] { ran += 'c'; });  // posted while running: still before the end
        queue.End();
    });
    queue.Run();
    EXPECT_EQ(ran, "abc");

    std::thread poster([&] {
        queue.Post([&] {
            ran += 'd';
            queue.End();
        });
    });
    queue.Run();  // ended before: runs again until the next End
    poster.join();
    EXPECT_EQ(ran, "abcd");

    queue.Post([&] { ran += 'e'; });
    queue.Close();
    EXPECT_FALSE(queue.Post([&] { ran += 'x'; }));
    queue.Run();
    EXPECT_EQ(ran, "abcde");

    TaskQueue dropped;
    dropped.Post([&] { ran += 'y'; });
    dropped.Discard();
    EXPECT_FALSE(dropped.Post([&] { ran += 'z'; }));
    dropped.Run();
    EXPECT_EQ(ran, "abcde");
}

TEST(SerialRunner, FinishRunsWhatIsQueuedThenRunsLateWorkAtOnce) {
    std::string ran;
    SerialRunner runner;
    for (char c : std::string("abc")) {
        runner.Run([&ran, c] { ran += c; });
    }
    runner.Finish();
    EXPECT_EQ(ran, "abc");
    runner.Run([&] { ran += 'd'; });  // no thread left: runs on the caller's
    EXPECT_EQ(ran, "abcd");
}

}  // namespace
}  // namespace lumio
