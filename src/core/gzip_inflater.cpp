/*
 * Inflates a gzip stream that arrives in pieces, handing each filled output buffer to the sink.
 * Feed points the z_stream at one piece and InflateAll runs inflate until the piece is used up,
 * the data fails or the sink refuses. At each member end NextMemberFollows resets inflate for the
 * next member or, in the tolerant mode, marks the trailing bytes as ignored. State carried between
 * Feed calls lives in stream_ and the three flags.
 */
#include "core/gzip_inflater.h"

namespace lumio {
namespace {

constexpr unsigned char kMagic1 = 0x1f;
constexpr unsigned char kMagic2 = 0x8b;
constexpr std::size_t kOutputBytes = 64 * 1024;

}  // namespace

GzipInflater::GzipInflater(AfterMember afterMember) : afterMember_(afterMember) {
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer; a failed init leaves ready_
    // false, and then every Feed reports kDamaged.
    ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
}

GzipInflater::~GzipInflater() {
    if (ready_) {
        inflateEnd(&stream_);
    }
}

GzipInflater::Status GzipInflater::Feed(std::string_view input, const Sink& sink) {
    if (!ready_) {
        return Status::kDamaged;
    }
    if (ignoring_) {
        return Status::kEnded;
    }
    // The byte held from the previous piece is judged now: only 0x8b after it makes it the start
    // of another member.
    if (heldMagicByte_) {
        heldMagicByte_ = false;
        if (input.empty() || static_cast<unsigned char>(input.front()) != kMagic2) {
            ignoring_ = true;
            return Status::kEnded;
        }
        // The member begun by the held byte goes on: give inflate its first byte back.
        memberEnded_ = false;
        if (inflateReset(&stream_) != Z_OK) {
            return Status::kDamaged;
        }
        // Static, so the address handed to inflate points to storage that outlives this call.
        static const unsigned char kFirst = kMagic1;
        stream_.next_in = const_cast<Bytef*>(&kFirst);
        stream_.avail_in = 1;
        if (const Status status = InflateAll(sink); status != Status::kMore) {
            return status;
        }
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    return InflateAll(sink);
}

// After a complete member: true when more input starts another member (inflate is reset
// for it), false when the input ends here or the rest is ignored.
bool GzipInflater::NextMemberFollows() {
    if (stream_.avail_in == 0) {
        return false;
    }
    if (afterMember_ == AfterMember::kAnotherMemberOrIgnoredBytes) {
        const unsigned char first = stream_.next_in[0];
        // A lone 0x1f at the end of a piece cannot be judged yet, so it is consumed and held for
        // the next Feed.
        if (first == kMagic1 && stream_.avail_in == 1) {
            heldMagicByte_ = true;
            stream_.avail_in = 0;
            return false;
        }
        // next_in[1] exists here: avail_in is at least 2 unless the first byte differs from 0x1f,
        // which the || tests first.
        if (first != kMagic1 || stream_.next_in[1] != kMagic2) {
            ignoring_ = true;
            stream_.avail_in = 0;
            return false;
        }
    }
    memberEnded_ = false;
    return inflateReset(&stream_) == Z_OK;
}

GzipInflater::Status GzipInflater::InflateAll(const Sink& sink) {
    unsigned char buffer[kOutputBytes];
    for (;;) {
        if (memberEnded_ && !NextMemberFollows()) {
            // Still ended unless inflate refused the reset for the next member.
            return memberEnded_ ? Status::kEnded : Status::kDamaged;
        }
        stream_.next_out = buffer;
        stream_.avail_out = sizeof(buffer);
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return Status::kDamaged;
        }
        const std::size_t produced = sizeof(buffer) - stream_.avail_out;
        if (produced > 0 &&
            !sink(std::string_view(reinterpret_cast<const char*>(buffer), produced))) {
            return Status::kStopped;
        }
        if (status == Z_STREAM_END) {
            memberEnded_ = true;
        } else if (stream_.avail_in == 0 && stream_.avail_out != 0) {
            return Status::kMore;
        } else if (status == Z_BUF_ERROR) {
            return Status::kDamaged;
        }
    }
}

}  // namespace lumio
