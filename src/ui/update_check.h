#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumio {

// The once-per-start question to the update server, on a thread of its own. The thread only
// reads its request and, when the answer names another version, calls announce once (from
// the check thread). Stop cancels: the socket is closed, announce is never called afterwards,
// and the thread ends at its next step; a thread stuck where nothing can wake it (a name
// look-up) is disowned after a bounded wait rather than waited for.
class UpdateCheck {
public:
    static constexpr int kReceiveTimeoutSeconds = 5;

    UpdateCheck();
    ~UpdateCheck();  // Stop()
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Connects to name:port and sends request. False when the thread could not be started
    // (nothing is announced then).
    bool Start(const std::string& name, int port, std::string request,
               std::function<void()> announce);
    // Cancels a running check without waiting for it.
    void Cancel();
    // Cancels a running check and waits at most waitMs for its thread.
    void Stop(uint32_t waitMs = 2000);

    // After the thread has ended: what the server said, for the tests and the trace.
    std::string Answer() const;
    std::string Version() const;
    bool Running() const;

private:
    struct State;
    static int Thread(void* parameter);

    std::shared_ptr<State> state_;
    uint32_t threadId_ = 0;
};

}  // namespace lumio
