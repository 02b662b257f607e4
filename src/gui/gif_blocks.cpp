/*
 * Maps GIF bytes into a layout of frames without decoding any pixels. WalkGifBlocks reads the
 * screen size, skips the global colour table, then steps block by block. Classify names each block
 * by its introducer bytes, and BlockLength measures it along with its data sub-blocks. A graphic
 * control extension opens a frame and the next image descriptor closes it, so a frame's byte range
 * spans both. StandaloneFrame cuts one frame out into its own GIF, and FrameDelayMs turns a delay
 * into milliseconds.
 */
#include "gui/gif_blocks.h"

namespace lumio::gui {
namespace {

int Byte(const QByteArray& data, qsizetype at) {
    return static_cast<unsigned char>(data[at]);
}

int Word(const QByteArray& data, qsizetype at) {
    return Byte(data, at) | (Byte(data, at + 1) << 8);
}

// Bit 7 flags the table, and the low three bits N give 2^(N+1) RGB entries. For example, packed
// 0xF7 gives 3 * 256 = 768 bytes.
qsizetype ColourTableSize(int packed) {
    return (packed & 0x80) != 0 ? 3 * (qsizetype{1} << ((packed & 7) + 1)) : 0;
}

// Length of the data sub-blocks from at, counting every size byte; -1 past the data.
qsizetype SubBlocksLength(const QByteArray& data, qsizetype at) {
    qsizetype length = 0;
    for (;;) {
        // Each sub-block starts with its size byte, and a size of zero ends the chain. For
        // example, the bytes 3 a b c 0 give (1 + 3) + 1 = 5.
        if (at + length >= data.size()) {
            return -1;
        }
        const int size = Byte(data, at + length);
        length += 1 + size;
        if (size == 0) {
            return length;
        }
    }
}

enum class Kind { kApplication, kComment, kControl, kPlainText, kImage, kTrailer, kUnknown };

Kind Classify(const QByteArray& data, qsizetype at) {
    const int first = Byte(data, at);
    if (first == 0x2C) {
        return Kind::kImage;
    }
    if (first == 0x3B) {
        return Kind::kTrailer;
    }
    if (first != 0x21 || at + 1 >= data.size()) {
        return Kind::kUnknown;
    }
    switch (Byte(data, at + 1)) {
        case 0xFF:
            return Kind::kApplication;
        case 0xFE:
            return Kind::kComment;
        case 0xF9:
            return Kind::kControl;
        case 0x01:
            return Kind::kPlainText;
        default:
            return Kind::kUnknown;
    }
}

// The block's whole length; -1 when it is unknown or runs past the data.
qsizetype BlockLength(const QByteArray& data, qsizetype at, Kind kind) {
    const auto withSubBlocks = [&](qsizetype fixed) -> qsizetype {
        const qsizetype sub = SubBlocksLength(data, at + fixed);
        return sub < 0 ? -1 : fixed + sub;
    };
    qsizetype length = -1;
    switch (kind) {
        case Kind::kApplication:
            length = withSubBlocks(14);
            break;
        case Kind::kComment:
            length = withSubBlocks(2);
            break;
        case Kind::kControl:
            length = 8;
            break;
        case Kind::kPlainText:
            length = withSubBlocks(15);
            break;
        case Kind::kImage:
            // The descriptor's packed byte at offset 9 is read only when it lies inside the data.
            if (at + 10 > data.size()) {
                return -1;
            }
            // An image block is a 10-byte descriptor, an optional local colour table and the LZW
            // code-size byte, followed by sub-blocks.
            length = withSubBlocks(11 + ColourTableSize(Byte(data, at + 9)));
            break;
        case Kind::kTrailer:
            length = 1;
            break;
        case Kind::kUnknown:
            return -1;
    }
    // A block that would end past the data counts as unknown.
    return length < 0 || at + length > data.size() ? -1 : length;
}

}  // namespace

bool HasGifSignature(const QByteArray& data) {
    return data.startsWith("GIF87a") || data.startsWith("GIF89a");
}

std::optional<GifLayout> WalkGifBlocks(const QByteArray& data) {
    if (!HasGifSignature(data) || data.size() < 13) {
        return std::nullopt;
    }
    GifLayout layout;
    layout.width = Word(data, 6);
    layout.height = Word(data, 8);
    layout.headerEnd = 13 + ColourTableSize(Byte(data, 10));
    qsizetype at = layout.headerEnd;
    GifFrameBlock frame;
    bool inFrame = false;
    while (at < data.size()) {
        const Kind kind = Classify(data, at);
        const qsizetype length = BlockLength(data, at, kind);
        // The trailer or any block that cannot be measured stops the walk, and the frames found so
        // far are still returned.
        if (length < 0 || kind == Kind::kTrailer) {
            break;
        }
        if (kind == Kind::kControl) {
            // The delay is the word at offset 4, and the disposal is bits 2 to 4 of the packed
            // byte at offset 3.
            frame = GifFrameBlock{at, at, Word(data, at + 4), (Byte(data, at + 3) >> 2) & 7};
            inFrame = true;
        } else if (kind == Kind::kImage) {
            if (!inFrame) {
                // An image without a control extension starts its own frame and keeps a delay of
                // -1.
                frame = GifFrameBlock{at, at};
            }
            frame.x = Word(data, at + 1);
            frame.y = Word(data, at + 3);
            frame.width = Word(data, at + 5);
            frame.height = Word(data, at + 7);
            frame.end = at + length;
            layout.frames.push_back(frame);
            inFrame = false;
        }
        at += length;
    }
    return layout;
}

QByteArray StandaloneFrame(const QByteArray& data, const GifLayout& layout,
                           const GifFrameBlock& frame) {
    QByteArray single = data.left(layout.headerEnd);
    single.append(data.mid(frame.begin, frame.end - frame.begin));
    single.append(char(0x3B));
    return single;
}

std::optional<int> FrameDelayMs(int delay) {
    // For example, a delay of 3 gives 100 ms and a delay of 7 gives 70 ms.
    const auto hundredths = static_cast<uint32_t>(delay);
    if (hundredths <= 4) {
        return 100;
    }
    if (hundredths > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<int>(hundredths) * 10;
}

}  // namespace lumio::gui
