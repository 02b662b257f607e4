#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/av_ptr.h"
#include "convert/stage_queue.h"

namespace lumio {

// What one stage hands the next: a picture or a block of samples, and for decoded ones the
// input's presentation time in microseconds.
struct StageItem {
    av::FramePtr frame;
    int64_t time = AV_NOPTS_VALUE;
};

// One step of a conversion (scaling, resampling, an encoder). Run directly, Send does the work
// on the caller's thread; run threaded, Send queues the item for the stage's own thread and
// waits only while the queue is full.
class Stage {
public:
    using Work = std::function<void(StageItem&)>;
    using Finisher = std::function<void()>;

    Stage(Work work, Finisher finish, size_t capacity, bool threaded);

    void Send(StageItem item);
    // No more items: the stage finishes (drains) once it has done those already sent.
    void Finish();

private:
    friend class StagePipeline;

    Work work_;
    Finisher finish_;
    std::unique_ptr<StageQueue<StageItem>> queue_;  // null when run directly
};

// The stages of one conversion and, when threaded, their threads. A failure on a stage
// thread aborts every queue, so no stage waits for one that will never come; Join hands the
// failure to the calling thread. Destroying the pipeline aborts and joins what still runs.
class StagePipeline {
public:
    explicit StagePipeline(bool threaded) : threaded_(threaded) {}
    ~StagePipeline();
    StagePipeline(const StagePipeline&) = delete;
    StagePipeline& operator=(const StagePipeline&) = delete;

    // A stage with room for `capacity` waiting items; threaded, its thread starts at once. A
    // stage added with ownThread false runs on the thread of the stage that sends to it.
    Stage& Add(const char* name, size_t capacity, Stage::Work work, Stage::Finisher finish,
               bool ownThread = true);

    // True once a stage thread has failed.
    bool Failed() const { return failed_.load(); }

    // Waits for every stage thread to end; rethrows the first failure, its library error
    // noted for the calling thread's capture.
    void Join();

private:
    void RunStage(Stage& stage, const std::string& name);
    void Fail(std::exception_ptr error, const std::string& libraryError);
    void AbortAll();

    const bool threaded_;
    std::mutex stagesMutex_;  // a failing stage aborts the others from its own thread
    std::vector<std::unique_ptr<Stage>> stages_;
    std::vector<std::thread> threads_;
    std::atomic<bool> failed_{false};
    std::mutex errorMutex_;
    std::exception_ptr error_;
    std::string libraryError_;
};

}  // namespace lumio
