#include "convert/avio_input.h"

#include <cstdio>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace lumio {

AvioInput::AvioInput(InputReader& reader) : reader_(reader) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) {
        return;
    }
    context_ = avio_alloc_context(buffer, kBufferBytes, 0, this, &AvioInput::Read, nullptr,
                                  &AvioInput::Seek);
    if (context_ == nullptr) {
        av_free(buffer);
    }
}

AvioInput::~AvioInput() {
    if (context_ != nullptr) {
        // The library may have replaced the buffer it was given: free the one it holds now.
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
}

int AvioInput::Read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<AvioInput*>(opaque);
    const int64_t got = self->reader_.ReadAt(self->position_, buffer, size_t(size));
    if (got == 0) {
        return AVERROR_EOF;
    }
    if (got < 0) {
        // Not an end of the input: the demuxer must stop, and the run must not take what it
        // read so far for the whole input (the run asks the reader).
        return got == InputReader::kReadCancelled ? AVERROR_EXIT : AVERROR(EIO);
    }
    self->position_ += uint64_t(got);
    return int(got);
}

int64_t AvioInput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AvioInput*>(opaque);
    const auto length = int64_t(self->reader_.Length());
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return length;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = int64_t(self->position_) + offset;
            break;
        case SEEK_END:
            target = length + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0) {
        return AVERROR(EINVAL);
    }
    self->position_ = uint64_t(target);
    return target;
}

}  // namespace lumio
