#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/http_request.h"

namespace lumio {

// The once-per-start question to the update server, on a thread of its own, through the HTTP
// client (so through the proxy when one is set). The thread sends its request, reads the answer
// (the header's lines and at most kMaxAnswerBodyBytes of body; then it stops reading and
// closes) and, when the answer names another version, calls announce once (from the check
// thread). Stop cancels: the connection is closed, announce is never called afterwards, and
// the thread ends at its next step; a thread stuck where nothing can wake it (a name look-up)
// is disowned after a bounded wait rather than waited for.
class UpdateCheck {
public:
    // A version answer is a few dozen bytes; nothing a server sends past this is read.
    static constexpr std::size_t kMaxAnswerBodyBytes = 8 * 1024;

    UpdateCheck();
    ~UpdateCheck();  // Stop()
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Sends request. False when the thread could not be started (nothing is announced then).
    bool Start(HttpRequest request, std::function<void()> announce);
    // Cancels a running check without waiting for it.
    void Cancel();
    // Cancels a running check and waits at most waitMs for its thread.
    void Stop(uint32_t waitMs = 2000);

    // After the thread has ended: what the server said (header lines, then the body read), for
    // the tests and the trace.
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
