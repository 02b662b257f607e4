#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumio::gui {

// One picture of an animated GIF: where its bytes lie (control extension, anything between,
// the image) and what its control extension and image descriptor say.
struct GifFrameBlock {
    qsizetype begin = 0;
    qsizetype end = 0;
    int delay = -1;  // hundredths of a second; -1 without a control extension
    int disposal = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct GifLayout {
    int width = 0;
    int height = 0;
    qsizetype headerEnd = 13;  // header, screen descriptor and global colour table
    std::vector<GifFrameBlock> frames;
};

bool HasGifSignature(const QByteArray& data);

// Walks the blocks of GIF89a data; a block that is unknown or runs past the data ends the
// walk. Nothing when the data is no GIF at all.
std::optional<GifLayout> WalkGifBlocks(const QByteArray& data);

// A stand-alone GIF of one frame: the file's header and colour table, the frame's bytes and
// the trailer.
QByteArray StandaloneFrame(const QByteArray& data, const GifLayout& layout,
                           const GifFrameBlock& frame);

// How long a frame stays: 0-4 hundredths show for 100 ms, N for N x 10 ms. A frame without a
// delay (-1, huge as an unsigned number) stays until the animation stops: no value.
std::optional<int> FrameDelayMs(int delay);

}  // namespace lumio::gui
