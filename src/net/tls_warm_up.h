#pragma once

#include <thread>

namespace lumio {

// Makes the process's first TLS context on a thread of its own and drops it. OpenSSL loads its
// configuration and fetches its algorithms for the first context only (about 2 ms), so a
// program that knows it will speak TLS starts this before its other start-up work, and its
// first secure download's context is then made from warm caches. Waits for the thread when
// destroyed.
class TlsWarmUp {
public:
    TlsWarmUp();
    ~TlsWarmUp();
    TlsWarmUp(const TlsWarmUp&) = delete;
    TlsWarmUp& operator=(const TlsWarmUp&) = delete;

private:
    std::thread thread_;
};

}  // namespace lumio
