/*
 * Runs each stage's work either directly on the sender's thread or on a thread of its own that
 * pops the stage's queue, with the library log routed and library errors captured per thread. A
 * stage thread that throws records the first exception and its library error, sets failed_ and
 * aborts every queue, so blocked producers and consumers return. Join later rethrows that
 * exception on the calling thread.
 */
#include "convert/stage_pipeline.h"

#include "convert/library_log.h"
#include "platform/os_thread.h"

namespace lumio {

Stage::Stage(Work work, Finisher finish, size_t capacity, bool threaded)
    : work_(std::move(work)), finish_(std::move(finish)) {
    if (threaded) {
        queue_ = std::make_unique<StageQueue<StageItem>>(capacity);
    }
}

void Stage::Send(StageItem item) {
    if (queue_ == nullptr) {
        work_(item);
        return;
    }
    // A refused item belongs to a pipeline that failed; the failure reaches the run in Join.
    queue_->Push(std::move(item));
}

void Stage::Finish() {
    if (queue_ == nullptr) {
        finish_();
        return;
    }
    queue_->Close();
}

// Aborting comes before joining, because a thread blocked in Push or Pop returns only once its
// queue is aborted.
StagePipeline::~StagePipeline() {
    AbortAll();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

Stage& StagePipeline::Add(const char* name, size_t capacity, Stage::Work work,
                          Stage::Finisher finish, bool ownThread) {
    const bool threaded = threaded_ && ownThread;
    auto owned = std::make_unique<Stage>(std::move(work), std::move(finish), capacity, threaded);
    Stage& stage = *owned;
    {
        std::lock_guard<std::mutex> lock(stagesMutex_);
        stages_.push_back(std::move(owned));
    }
    if (threaded) {
        threads_.emplace_back(
            [this, &stage, label = std::string(name)] { RunStage(stage, label); });
    }
    return stage;
}

void StagePipeline::RunStage(Stage& stage, const std::string& name) {
    platform::NameCurrentOsThread(name);
    RouteLibraryLog();
    const LibraryErrorCapture capture;
    try {
        while (std::optional<StageItem> item = stage.queue_->Pop()) {
            stage.work_(*item);
        }
        // Pop returns nothing both after Close and after Abort, and the finisher runs only in the
        // first case: a closed queue drains its encoder, an aborted one does not.
        if (!stage.queue_->aborted()) {
            stage.finish_();
        }
    } catch (...) {
        Fail(std::current_exception(), capture.lastError());
    }
}

void StagePipeline::Fail(std::exception_ptr error, const std::string& libraryError) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        // Only the first failure is kept; the failures that follow it from the aborted stages are
        // dropped.
        if (!error_) {
            error_ = std::move(error);
            libraryError_ = libraryError;
        }
    }
    failed_ = true;
    AbortAll();
}

void StagePipeline::AbortAll() {
    std::lock_guard<std::mutex> lock(stagesMutex_);
    for (const auto& stage : stages_) {
        if (stage->queue_ != nullptr) {
            stage->queue_->Abort();
        }
    }
}

void StagePipeline::Join() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    if (error_) {
        if (!libraryError_.empty()) {
            NoteLibraryError(libraryError_);
        }
        std::rethrow_exception(error_);
    }
}

}  // namespace lumio
