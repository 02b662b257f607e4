#pragma once

// The samples of a RIFF WAVE file, read whole before they play. Only QtCore here, so the
// window's tests can read files without bringing in Qt Multimedia.

#include <QByteArray>
#include <optional>

namespace lumio::gui {

struct WaveData {
    enum class SampleKind { kUnsigned8, kSigned16, kSigned32, kFloat32 };

    SampleKind kind = SampleKind::kSigned16;
    int channels = 0;
    int sampleRate = 0;
    QByteArray samples;  // interleaved, little-endian, whole frames only
};

// Uncompressed PCM of 8, 16 or 32 bits, or 32-bit float, in the plain or the extensible format
// chunk. Empty for anything else (other encodings, 24-bit samples, no sample at all) and for
// a file that is not a WAVE file. A data chunk cut short by the end of the file keeps the
// frames that are there.
std::optional<WaveData> ParseWave(const QByteArray& file);

}  // namespace lumio::gui
