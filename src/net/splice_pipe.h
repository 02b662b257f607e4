#pragma once

#include <cstddef>

namespace lumio {

// A pipe that carries a response body from a socket into a file inside the kernel, so the
// bytes never pass through a user buffer. Made once per connection and used again for every
// piece; between pieces it is empty.
class SplicePipe {
public:
    SplicePipe() = default;
    ~SplicePipe();
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;

    // Makes the pipe (both ends non-blocking) and asks for a capacity of at least capacity
    // bytes; a smaller pipe still works, it only moves less per call. False when no pipe
    // could be made.
    bool Open(size_t capacity);
    bool IsOpen() const { return readFd_ >= 0; }

    int ReadFd() const { return readFd_; }
    int WriteFd() const { return writeFd_; }

    // Throws away what is still in the pipe, so the next piece starts on an empty one.
    void Drain();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace lumio
