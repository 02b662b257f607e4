#include "ui/update_check.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "core/threads/threadlib.h"
#include "net/socket_connection.h"
#include "ui/update_query.h"

namespace lumio {

// Co-owned by the object and its thread, so a disowned thread never touches freed memory.
struct UpdateCheck::State {
    std::string name;
    int port = 80;
    std::string request;
    std::function<void()> announce;

    SocketConnection socket;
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

constexpr size_t kReceiveBufferBytes = 10240;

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
    // The socket exists before the connect so that a Stop between the two is not lost.
    if (Cancelled() || !SockCreate(socket) || Cancelled() ||
        !SockConnectExisting(socket, name, static_cast<uint16_t>(port)) || Cancelled()) {
        return;
    }
    if (SockSend(kSockNoTimeout, socket, request.data(), request.size()) == 0 || Cancelled()) {
        return;
    }
    std::vector<char> buffer(kReceiveBufferBytes + 1);
    std::string received;
    for (;;) {
        const int got =
            SockReceive(kReceiveTimeoutSeconds, socket, buffer.data(), kReceiveBufferBytes);
        if (Cancelled()) {
            return;
        }
        if (got <= 0) {
            break;
        }
        received.append(buffer.data(), static_cast<size_t>(got));
    }
    SockClose(socket);
    const UpdateAnswer parsed = ParseUpdateAnswer(received);
    std::lock_guard<std::mutex> lock(mutex);
    answer = std::move(received);
    version = parsed.version;
    if (!cancelled && IsOtherVersion(parsed) && announce) {
        announce();
    }
}

UpdateCheck::UpdateCheck() = default;

UpdateCheck::~UpdateCheck() {
    Stop();
}

bool UpdateCheck::Start(const std::string& name, int port, std::string request,
                        std::function<void()> announce) {
    if (state_) {
        return false;  // once per start
    }
    state_ = std::make_shared<State>();
    state_->name = name;
    state_->port = port;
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
    SockClose(state_->socket);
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
