#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumio {

// The bytes of a conversion's input when they do not come from a finished file: a download
// still under way hands them over as they arrive. Reads may block; every wait ends with the
// bytes, the input's failure or a cancel.
class InputReader {
public:
    static constexpr int64_t kReadFailed = -1;     // the input will never be whole
    static constexpr int64_t kReadCancelled = -2;  // Cancel() ended the reading

    virtual ~InputReader() = default;

    // The input's whole length in bytes, known before the first read.
    virtual uint64_t Length() const = 0;
    // Up to size bytes at offset, waiting until at least one is there: the count (0 at the
    // end of the input), kReadFailed or kReadCancelled.
    virtual int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size) = 0;
    // True once a read can no longer succeed (failed or cancelled): what was read before is
    // no whole input, so a conversion of it must not count as done.
    virtual bool Broken() const = 0;
    // Ends every wait at once and for good.
    virtual void Cancel() = 0;
    // Waits until the input is a finished file: its path, or empty when it will never be
    // one (failed or cancelled first).
    virtual std::string FinishedPath() = 0;
};

}  // namespace lumio
