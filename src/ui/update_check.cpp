#include "ui/update_check.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/threads/threadlib.h"
#include "net/http_client.h"
#include "ui/update_query.h"

namespace lumio {

// Co-owned by the object and its thread, so a disowned thread never touches freed memory.
struct UpdateCheck::State {
    HttpRequest request;
    std::function<void()> announce;

    CHTTP http;
    ThreadLib::Semaphore checkDone;  // released by the thread when it ends
    std::atomic<bool> ended{false};

    std::mutex mutex;  // cancelled, announce, answer, version
    bool cancelled = false;
    std::string answer;
    std::string version;

    bool Cancelled() {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled;
    }
    void Run();
};

namespace {

// The body as it came (the answer is read as text, chunked or not), after a header that lets
// one follow: up to its Content-Length, the end of the connection or a receive time-out, and
// never more than the answer's bound.
std::string ReadAnswerBody(CHTTP& http, const HttpReply& reply) {
    if (reply.result != kHttpPlain && reply.result != kHttpSuccess &&
        reply.result != kHttpChunked) {
        return "";
    }
    std::size_t wanted = UpdateCheck::kMaxAnswerBodyBytes;
    if (!reply.chunked && reply.contentLength > 0) {
        wanted = static_cast<std::size_t>(std::min<uint64_t>(wanted, reply.contentLength));
    }
    std::string body(wanted, '\0');
    const int got =
        http.ReadUpTo(body.data(), static_cast<int>(wanted), kUpdateReceiveTimeoutSeconds);
    body.resize(static_cast<std::size_t>(std::max(got, 0)));
    return body;
}

}  // namespace

int UpdateCheck::Thread(void* parameter) {
    std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(parameter));
    const std::shared_ptr<State> state = *owned;
    state->Run();
    state->ended = true;
    state->checkDone.Release();
    return 0;
}

void UpdateCheck::State::Run() {
    if (Cancelled()) {
        return;
    }
    const HttpReply reply = http.OpenRequest(request);
    std::string received = reply.header + ReadAnswerBody(http, reply);
    http.Cancel();  // whatever the server still sends is never read
    const UpdateAnswer parsed = ParseUpdateAnswer(received);
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled) {
        return;
    }
    answer = std::move(received);
    version = parsed.version;
    if (IsOtherVersion(parsed) && announce) {
        announce();
    }
}

UpdateCheck::UpdateCheck() = default;

UpdateCheck::~UpdateCheck() {
    Stop();
}

bool UpdateCheck::Start(HttpRequest request, std::function<void()> announce) {
    if (state_) {
        return false;  // once per start
    }
    state_ = std::make_shared<State>();
    state_->request = std::move(request);
    state_->announce = std::move(announce);
    auto* parameter = new std::shared_ptr<State>(state_);
    threadId_ = ThreadLib::CreateThread(&UpdateCheck::Thread, parameter);
    if (threadId_ == 0) {
        delete parameter;
        state_->ended = true;
        return false;
    }
    ThreadLib::StartThread(threadId_);
    return true;
}

void UpdateCheck::Cancel() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->cancelled = true;
    }
    state_->http.CancelForGood();
}

void UpdateCheck::Stop(uint32_t waitMs) {
    if (!state_ || threadId_ == 0) {
        return;
    }
    Cancel();
    if (!state_->checkDone.Wait(waitMs)) {
        // Nothing wakes a name look-up: leave the thread to end on its own.
        ThreadLib::TerminateThread(threadId_);
    }
    threadId_ = 0;
}

std::string UpdateCheck::Answer() const {
    if (!state_) {
        return "";
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->answer;
}

std::string UpdateCheck::Version() const {
    if (!state_) {
        return "";
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->version;
}

bool UpdateCheck::Running() const {
    return state_ && !state_->ended.load();
}

}  // namespace lumio
