// Redirect locations (and the addresses they are read against) from a hostile server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http_address.h"
#include "net/url_reference.h"

// Input: the base, a line feed, the reference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\n');
    const std::string_view base = split == std::string_view::npos ? "" : text.substr(0, split);
    const std::string_view reference =
        split == std::string_view::npos ? text : text.substr(split + 1);

    if (const auto target = lumio::ResolveReference(base, reference)) {
        // A resolved address is absolute and in its normal form: it names itself.
        if (lumio::ResolveReference("", *target) != *target) {
            std::abort();
        }
    }
    if (const auto target = lumio::ResolveRedirectTarget(base, reference)) {
        // What the client then splits begins with the scheme that was checked.
        lumio::HttpAddress split{};
        const bool secure = target->starts_with("https://");
        if (!secure && !target->starts_with("http://")) {
            std::abort();
        }
        if (lumio::SplitHttpAddress(*target, split) && split.secure != secure) {
            std::abort();
        }
    }
    return 0;
}
