#pragma once

#include <cstdint>
#include <vector>

#include "support/loopback_server.h"

// A listener on 127.0.0.1 that never accepts and whose accept queue is already full, so a new
// connect to it stays pending (the kernel drops its SYNs) until the client gives up or is
// interrupted. For tests of cancelling a connect that cannot complete, without ever touching
// an address outside 127.0.0.0/8.
namespace lumio::test {

class StalledListener {
public:
    StalledListener();  // throws std::runtime_error when the queue cannot be filled
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    uint16_t port() const { return listener_.port; }

private:
    LoopbackListener listener_;
    std::vector<UniqueFd> fillers_;  // client sockets occupying the queue
};

}  // namespace lumio::test
