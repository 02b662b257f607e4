#include "platform/utf8_cut.h"

namespace lumio {

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many bytes the sequence a lead byte starts claims (1 for ASCII and stray bytes).
std::size_t ClaimedLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    if (!IsContinuation(static_cast<unsigned char>(text[maxBytes]))) {
        return text.substr(0, maxBytes);
    }
    // Only the one sequence whose lead byte reaches past the cut is split. Continuation bytes
    // without such a lead belong to no character: walking back over all of them would eat a
    // name made of stray bytes down to nothing.
    for (std::size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const auto byte = static_cast<unsigned char>(text[maxBytes - back]);
        if (!IsContinuation(byte)) {
            return text.substr(0, ClaimedLength(byte) > back ? maxBytes - back : maxBytes);
        }
    }
    return text.substr(0, maxBytes);
}

}  // namespace lumio
