#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avio.h>
}

#include "convert/input_reader.h"

namespace lumio {

// The media libraries' I/O context over an InputReader: reads wait for their bytes there, a
// seek only moves the position (the next read waits for the bytes it lands on), and the size
// is the reader's length. Owns the context and its buffer.
class AvioInput {
public:
    static constexpr int kBufferBytes = 64 * 1024;

    explicit AvioInput(InputReader& reader);
    ~AvioInput();
    AvioInput(const AvioInput&) = delete;
    AvioInput& operator=(const AvioInput&) = delete;

    // Null when the context could not be made.
    AVIOContext* get() const { return context_; }

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    InputReader& reader_;
    uint64_t position_ = 0;
    AVIOContext* context_ = nullptr;
};

}  // namespace lumio
