#pragma once

#include <cstdint>
#include <string>

#include "core/proxy_config.h"

namespace lumio {

// A download protocol as the downloading job sees it. CHTTP is the one implementation; its
// header documents the meaning of each operation and of the result codes.
class CGenericProtocol {
public:
    virtual ~CGenericProtocol() = default;

    // 1 after Cancel or after a failed Read.
    virtual int IsClosed() = 0;

    // Opens a fresh connection and sends one ranged GET; returns the content length (> 0),
    // 0, or a negative result code.
    virtual int64_t OpenRequest(int& status, int& rangesAccepted, const ProxyConfig& proxy,
                                const std::string& address, uint64_t rangeStart, uint64_t rangeEnd,
                                const std::string& user, const std::string& password,
                                int headerTimeout, std::string& location, std::string& fileName,
                                std::string& extension, uint64_t& contentLength,
                                const std::string& extraHeaders, const std::string& cookie) = 0;

    // Receives exactly size bytes of the body; returns size, or 0 (and closes) on failure.
    virtual int Read(void* buffer, int size, int timeoutSeconds) = 0;

    // Interrupts the request or read in progress from any thread.
    virtual void Cancel() = 0;

    virtual int GetKind() = 0;
};

}  // namespace lumio
