// Addresses and cookies found in pages must never add or break lines of a request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http_address.h"
#include "net/http_request.h"

namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view address = input.substr(0, split);
    const std::string cookie(split == std::string_view::npos ? "" : input.substr(split + 1));

    lumio::HttpAddress parts;
    if (!lumio::SplitHttpAddress(address, parts)) {
        return 0;
    }
    lumio::HttpRequestOptions options;
    options.cookie = cookie;
    const std::string request = lumio::BuildHttpRequest(parts, lumio::ProxyConfig{}, options);

    // Lines end in CR LF, carry no other control character, and the only empty line ends it.
    size_t lineStart = 0;
    for (size_t i = 0; i < request.size(); ++i) {
        if (request[i] == '\r') {
            if (i + 1 >= request.size() || request[i + 1] != '\n') {
                std::abort();
            }
            if (i == lineStart && i + 2 != request.size()) {
                std::abort();
            }
            lineStart = i + 2;
            ++i;
        } else if (IsControl(request[i])) {
            std::abort();
        }
    }
    // The request line keeps its three parts.
    const std::string_view first(request.data(), request.find("\r\n"));
    if (first.find(' ') != 3 || first.find(' ', 4) != first.rfind(' ')) {
        std::abort();
    }
    return 0;
}
