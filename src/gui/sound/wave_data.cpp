/*
 * Parses a RIFF WAVE file held in memory into playable samples. ParseWave walks the chunks after
 * the 12-byte header and keeps the latest fmt chunk through ParseFormat. At the first data chunk
 * it hands both to Assemble, which maps encoding and bit depth to a sample kind through KindOf,
 * checks the limits and keeps whole frames. A data chunk before any fmt chunk, or no data chunk at
 * all, gives nothing.
 */
#include "gui/sound/wave_data.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdint>

namespace lumio::gui {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// The extensible chunk names the real encoding in the first two bytes of its subformat.
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr qsizetype kPlainFormatSize = 16;
constexpr qsizetype kExtensibleSubformatAt = 24;
constexpr int kMaxChannels = 32;
constexpr int kMaxSampleRate = 768000;

// Builds the value least significant byte first: bytes 44 AC 00 00 give 0xAC44, which is 44100.
// The caller must keep at + width within bytes.
uint32_t ReadLittleEndian(QByteArrayView bytes, qsizetype at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    }
    return value;
}

struct FormatChunk {
    uint16_t encoding = 0;
    int channels = 0;
    int sampleRate = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
};

std::optional<FormatChunk> ParseFormat(QByteArrayView chunk) {
    if (chunk.size() < kPlainFormatSize) {
        return std::nullopt;
    }
    FormatChunk format;
    format.encoding = static_cast<uint16_t>(ReadLittleEndian(chunk, 0, 2));
    format.channels = static_cast<int>(ReadLittleEndian(chunk, 2, 2));
    // Clamped to one past the limit before the int cast, so a huge 32-bit rate cannot wrap
    // negative and still fails the range check in Assemble.
    format.sampleRate =
        static_cast<int>(std::min<uint32_t>(ReadLittleEndian(chunk, 4, 4), kMaxSampleRate + 1));
    format.blockAlign = static_cast<int>(ReadLittleEndian(chunk, 12, 2));
    format.bitsPerSample = static_cast<int>(ReadLittleEndian(chunk, 14, 2));
    if (format.encoding == kFormatExtensible) {
        // The subformat starts at offset 24 of the chunk body, so a chunk shorter than 26 bytes is
        // rejected.
        if (chunk.size() < kExtensibleSubformatAt + 2) {
            return std::nullopt;
        }
        format.encoding = static_cast<uint16_t>(ReadLittleEndian(chunk, kExtensibleSubformatAt, 2));
    }
    return format;
}

std::optional<WaveData::SampleKind> KindOf(const FormatChunk& format) {
    if (format.encoding == kFormatFloat) {
        return format.bitsPerSample == 32 ? std::optional(WaveData::SampleKind::kFloat32)
                                          : std::nullopt;
    }
    if (format.encoding != kFormatPcm) {
        return std::nullopt;
    }
    switch (format.bitsPerSample) {
        case 8:
            return WaveData::SampleKind::kUnsigned8;
        case 16:
            return WaveData::SampleKind::kSigned16;
        case 32:
            return WaveData::SampleKind::kSigned32;
        default:
            return std::nullopt;
    }
}

std::optional<WaveData> Assemble(const FormatChunk& format, QByteArrayView data) {
    const std::optional<WaveData::SampleKind> kind = KindOf(format);
    // blockAlign must equal one frame's size, so 2 channels of 16 bits need 4. Because the sample
    // kind forces at least 8 bits and at least one channel, this also keeps blockAlign non-zero
    // for the modulo below.
    if (!kind || format.channels < 1 || format.channels > kMaxChannels || format.sampleRate < 1 ||
        format.sampleRate > kMaxSampleRate ||
        format.blockAlign != format.channels * format.bitsPerSample / 8) {
        return std::nullopt;
    }
    // Drops a trailing partial frame: 10 bytes at blockAlign 4 keep 8.
    const qsizetype wholeFrames = data.size() - data.size() % format.blockAlign;
    if (wholeFrames == 0) {
        return std::nullopt;
    }
    WaveData wave;
    wave.kind = *kind;
    wave.channels = format.channels;
    wave.sampleRate = format.sampleRate;
    wave.samples = data.first(wholeFrames).toByteArray();
    return wave;
}

}  // namespace

std::optional<WaveData> ParseWave(const QByteArray& file) {
    const QByteArrayView bytes(file);
    constexpr qsizetype kRiffHeaderSize = 12;
    constexpr qsizetype kChunkHeaderSize = 8;
    if (bytes.size() < kRiffHeaderSize || !bytes.startsWith("RIFF") ||
        bytes.sliced(8, 4) != QByteArrayView("WAVE")) {
        return std::nullopt;
    }
    std::optional<FormatChunk> format;
    for (qsizetype at = kRiffHeaderSize; bytes.size() - at >= kChunkHeaderSize;) {
        const QByteArrayView id = bytes.sliced(at, 4);
        const qsizetype declared = ReadLittleEndian(bytes, at + 4, 4);
        const qsizetype body = at + kChunkHeaderSize;
        // A declared size larger than what remains is cut to the remaining bytes, so a truncated
        // data chunk still yields its frames. After any such chunk the walk stops.
        const QByteArrayView content = bytes.sliced(body, std::min(declared, bytes.size() - body));
        if (id == QByteArrayView("fmt ")) {
            format = ParseFormat(content);
        } else if (id == QByteArrayView("data")) {
            return format ? Assemble(*format, content) : std::nullopt;
        }
        if (declared > bytes.size() - body) {
            break;
        }
        at = body + declared + declared % 2;  // chunks start on even offsets
    }
    return std::nullopt;
}

}  // namespace lumio::gui
