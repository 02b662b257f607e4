// Feeds arbitrary bytes as a proxy's reply to CONNECT, line by line, the way the tunnel does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/proxy_tunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    lumio::ConnectReply reply;
    int lines = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ++lines;
        const auto result = reply.TakeLine(line);
        // An open tunnel needs a status line and the empty line that ends the header.
        if (result == lumio::TunnelResult::kOpen && (lines < 2 || !line.empty())) {
            std::abort();
        }
        if (result) {
            break;
        }
        if (lines > lumio::kMaxConnectReplyLines) {
            std::abort();  // the line cap must have decided by now
        }
    }
    return 0;
}
