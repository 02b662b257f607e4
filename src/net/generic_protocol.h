#pragma once

#include <cstdint>
#include <string>

#include "net/http_request.h"
#include "net/http_response_header.h"

namespace lumio {

// A download protocol as the downloading job sees it. CHTTP is the one implementation; its
// header documents the meaning of each operation and of the results.
class CGenericProtocol {
public:
    virtual ~CGenericProtocol() = default;

    // 1 after Cancel or after a failed Read.
    virtual int IsClosed() = 0;

    // Opens a fresh connection, sends one ranged GET and reads the response header.
    virtual HttpReply OpenRequest(const HttpRequest& request) = 0;

    // Receives exactly size bytes of the body; returns size, or 0 (and closes) on failure.
    virtual int Read(void* buffer, int size, int timeoutSeconds) = 0;

    // Interrupts the request or read in progress from any thread.
    virtual void Cancel() = 0;

    virtual int GetKind() = 0;
};

}  // namespace lumio
