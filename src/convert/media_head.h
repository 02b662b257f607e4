#pragma once

#include "convert/input_reader.h"

namespace lumio {

// Whether a conversion may start from the head of a file that is still arriving.
enum class HeadVerdict {
    kStreamable,  // FLV, Matroska/WebM, MPEG-TS, or an MP4 whose index comes before its media
    kNeedsEnd,    // an MP4 whose index follows its media, or a container not known to stream
    kUnreadable,  // the reader failed or was cancelled before the head could be told
};

// Looks at the head of the input (for an MP4, the top-level boxes up to the index or the
// media); the reads wait for the bytes as every read of the reader does.
HeadVerdict ClassifyHead(InputReader& reader);

}  // namespace lumio
