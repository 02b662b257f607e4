/*
 * Decides from the first bytes of a still-arriving input whether a conversion may start before the
 * download ends. FLV, EBML and MPEG-TS signatures pass at once, while an input whose bytes 4-7
 * name a known ISO box is walked box by box until an index (moov or moof) or the media (mdat)
 * comes first. Every read goes through the reader and may wait, and a failed read gives
 * kUnreadable when the reader is broken, kNeedsEnd otherwise.
 */
#include "convert/media_head.h"

#include <array>
#include <cstring>
#include <string_view>

namespace lumio {
namespace {

constexpr uint64_t kTsPacket = 188;
// Caps the walk at 64 boxes; past that the input is treated as needing its end.
constexpr int kMaxTopBoxes = 64;

// Reads exactly size bytes at offset (several reads when they arrive in pieces).
bool ReadExactly(InputReader& reader, uint64_t offset, uint8_t* buffer, size_t size) {
    for (size_t done = 0; done < size;) {
        const int64_t got = reader.ReadAt(offset + done, buffer + done, size - done);
        // 0 is the end of the input and a negative value a failure or cancel; both leave the bytes
        // incomplete.
        if (got <= 0) {
            return false;
        }
        done += size_t(got);
    }
    return true;
}

uint64_t BigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

bool IsTopBoxType(std::string_view type) {
    for (const char* known : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pdin", "uuid",
                              "styp", "sidx", "moof", "meta"}) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

// Walks the top-level boxes of an ISO media file until the index or the media comes first.
HeadVerdict ClassifyBoxes(InputReader& reader) {
    const uint64_t length = reader.Length();
    uint64_t at = 0;
    // at + 8 <= length makes sure a whole 8-byte header (size, then type) fits before it is read.
    for (int box = 0; box < kMaxTopBoxes && at + 8 <= length; ++box) {
        std::array<uint8_t, 16> header{};
        if (!ReadExactly(reader, at, header.data(), 8)) {
            return reader.Broken() ? HeadVerdict::kUnreadable : HeadVerdict::kNeedsEnd;
        }
        const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (type == "moov" || type == "moof") {
            return HeadVerdict::kStreamable;
        }
        if (type == "mdat" || !IsTopBoxType(type)) {
            return HeadVerdict::kNeedsEnd;
        }
        uint64_t size = BigEndian(header.data(), 4);
        // Size 1 means a 64-bit size follows the type, in header bytes 8-15.
        if (size == 1) {
            if (at + 16 > length || !ReadExactly(reader, at + 8, header.data() + 8, 8)) {
                return reader.Broken() ? HeadVerdict::kUnreadable : HeadVerdict::kNeedsEnd;
            }
            size = BigEndian(header.data() + 8, 8);
        }
        // E.g. length 1000, at 992, size 16: 16 exceeds the 8 bytes left, so the box would run
        // past the input and the walk stops.
        if (size < 8 || size > length - at) {
            return HeadVerdict::kNeedsEnd;  // runs to the end (0) or is broken
        }
        at += size;
    }
    return HeadVerdict::kNeedsEnd;
}

}  // namespace

HeadVerdict ClassifyHead(InputReader& reader) {
    std::array<uint8_t, 8> head{};
    if (reader.Length() < head.size() || !ReadExactly(reader, 0, head.data(), head.size())) {
        return reader.Broken() ? HeadVerdict::kUnreadable : HeadVerdict::kNeedsEnd;
    }
    if (std::memcmp(head.data(), "FLV", 3) == 0) {
        return HeadVerdict::kStreamable;
    }
    if (BigEndian(head.data(), 4) == 0x1A45DFA3) {  // EBML: Matroska and WebM
        return HeadVerdict::kStreamable;
    }
    // The sync byte must recur at offsets 188 and 376, so more than 376 bytes must exist before
    // the check runs.
    if (head[0] == 0x47 && reader.Length() > 2 * kTsPacket) {
        uint8_t sync[1] = {0};
        const bool ts = ReadExactly(reader, kTsPacket, sync, 1) && sync[0] == 0x47 &&
                        ReadExactly(reader, 2 * kTsPacket, sync, 1) && sync[0] == 0x47;
        if (ts) {
            return HeadVerdict::kStreamable;
        }
        return reader.Broken() ? HeadVerdict::kUnreadable : HeadVerdict::kNeedsEnd;
    }
    if (IsTopBoxType(std::string_view(reinterpret_cast<const char*>(head.data() + 4), 4))) {
        return ClassifyBoxes(reader);
    }
    return HeadVerdict::kNeedsEnd;
}

}  // namespace lumio
