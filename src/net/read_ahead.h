#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace lumio::detail {

// The bytes a connection received past the end of the line it was asked for. Lines are read
// a block at a time; whatever follows the line end waits here and is handed out before the
// socket is read again, so the next line, a body or a tunnel loses nothing.
class ReadAhead {
public:
    // One receive's worth: a whole response header usually fits.
    static constexpr size_t kBlockBytes = 16 * 1024;

    bool Empty() const { return start_ == end_; }
    size_t Size() const { return end_ - start_; }
    std::string_view Bytes() const { return {block_.data() + start_, Size()}; }

    // Takes up to size waiting bytes into out; the count taken.
    size_t Take(void* out, size_t size) {
        const size_t count = std::min(size, Size());
        std::memcpy(out, block_.data() + start_, count);
        start_ += count;
        return count;
    }

    void Drop(size_t count) { start_ += std::min(count, Size()); }

    // Where the next receive may write, once everything waiting has been taken; call Filled
    // with what arrived.
    char* Space() {
        block_.resize(kBlockBytes);
        start_ = end_ = 0;
        return block_.data();
    }
    void Filled(size_t count) { end_ = std::min(count, block_.size()); }

private:
    std::vector<char> block_;  // allocated at the first line read
    size_t start_ = 0;
    size_t end_ = 0;
};

}  // namespace lumio::detail
