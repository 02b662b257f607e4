// The sound module's WAVE reader: what it plays, what it refuses, and files that lie about
// their sizes.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/result_sound.h"
#include "gui/sound/wave_data.h"

namespace lumio::test {
namespace {

using gui::ParseWave;
using gui::WaveData;
using Kind = WaveData::SampleKind;

// Writes the low width bytes of value, least significant first: (0x1234, 2) gives 0x34 0x12.
QByteArray LittleEndian(uint32_t value, int width) {
    QByteArray bytes;
    for (int i = 0; i < width; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// The declared size may differ from the body to build lying chunks; an odd body gets one pad byte,
// not counted in the declared size, keeping the next chunk on an even offset.
QByteArray Chunk(const char* id, const QByteArray& body, uint32_t declared) {
    QByteArray chunk = QByteArray(id) + LittleEndian(declared, 4) + body;
    if (body.size() % 2 != 0) {
        chunk.append('\0');
    }
    return chunk;
}

QByteArray Chunk(const char* id, const QByteArray& body) {
    // The chunk's declared size matches its body.
    return Chunk(id, body, static_cast<uint32_t>(body.size()));
}

struct Format {
    // Defaults give 16-bit mono PCM (encoding 1) at 22050 Hz; cases override single fields.
    uint16_t encoding = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 22050;
    uint16_t bits = 16;
    int blockAlignChange = 0;  // a lying block size
};

QByteArray FormatBody(const Format& format) {
    // Bytes per frame: 2 channels of 16 bits give 4; blockAlignChange skews it, and the byte rate
    // is sampleRate times this value.
    const int blockAlign = format.channels * format.bits / 8 + format.blockAlignChange;
    return LittleEndian(format.encoding, 2) + LittleEndian(format.channels, 2) +
           LittleEndian(format.sampleRate, 4) +
           LittleEndian(format.sampleRate * static_cast<uint32_t>(blockAlign), 4) +
           LittleEndian(static_cast<uint32_t>(blockAlign), 2) + LittleEndian(format.bits, 2);
}

// The extensible chunk: 22 more bytes, the subformat GUID's first two bytes are the encoding.
QByteArray ExtensibleBody(const Format& format, uint16_t encoding) {
    Format outer = format;
    // The outer tag marks the extensible layout, whose appended fields are the extension size 22,
    // the valid bits, a channel mask of 0, the two encoding bytes and 14 filler bytes.
    outer.encoding = 0xFFFE;
    return FormatBody(outer) + LittleEndian(22, 2) + LittleEndian(format.bits, 2) +
           LittleEndian(0, 4) + LittleEndian(encoding, 2) + QByteArray(14, '\x10');
}

QByteArray Riff(const QByteArray& chunks) {
    // The RIFF size counts the 4 bytes of "WAVE" plus every chunk.
    return "RIFF" + LittleEndian(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

QByteArray Wave(const Format& format, const QByteArray& samples) {
    return Riff(Chunk("fmt ", FormatBody(format)) + Chunk("data", samples));
}

TEST(WaveDataTest, TheResultSoundsReadAsTheyAre) {
    for (const bool completed : {true, false}) {
        QFile file(gui::ResultSound::SoundFile(completed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        const std::optional<WaveData> wave = ParseWave(bytes);
        ASSERT_TRUE(wave.has_value()) << file.fileName().toStdString();
        EXPECT_EQ(wave->kind, Kind::kSigned16);
        EXPECT_EQ(wave->channels, 1);
        EXPECT_EQ(wave->sampleRate, 22050);
        // The samples start right after the 44-byte header.
        EXPECT_EQ(wave->samples, bytes.sliced(44));  // a 44-byte header, then the samples
    }
}

TEST(WaveDataTest, PlayableFormatsKeepTheirSamples) {
    struct Case {
        std::string name;
        QByteArray file;
        Kind kind;
        int channels;
    };
    // 6 bytes are 6 frames of 8-bit mono; 16 bytes split into whole frames of 2 or 4 bytes for
    // every other case.
    const QByteArray eight(6, '\x7F');
    const QByteArray frames(16, '\x01');
    const Case cases[] = {
        {"8-bit", Wave({.bits = 8}, eight), Kind::kUnsigned8, 1},
        {"16-bit stereo", Wave({.channels = 2}, frames), Kind::kSigned16, 2},
        {"32-bit", Wave({.bits = 32}, frames), Kind::kSigned32, 1},
        {"float", Wave({.encoding = 3, .bits = 32}, frames), Kind::kFloat32, 1},
        {"extensible PCM",
         Riff(Chunk("fmt ", ExtensibleBody({.channels = 2}, 1)) + Chunk("data", frames)),
         Kind::kSigned16, 2},
        {"other chunks first, one of odd size",
         Riff(Chunk("LIST", QByteArray(5, 'x')) + Chunk("fmt ", FormatBody({})) +
              Chunk("fact", LittleEndian(8, 4)) + Chunk("data", frames)),
         Kind::kSigned16, 1},
    };
    for (const Case& c : cases) {
        const std::optional<WaveData> wave = ParseWave(c.file);
        ASSERT_TRUE(wave.has_value()) << c.name;
        EXPECT_EQ(wave->kind, c.kind) << c.name;
        EXPECT_EQ(wave->channels, c.channels) << c.name;
        EXPECT_EQ(wave->sampleRate, 22050) << c.name;
        EXPECT_EQ(wave->samples, c.kind == Kind::kUnsigned8 ? eight : frames) << c.name;
    }
}

TEST(WaveDataTest, ADataChunkCutShortKeepsItsWholeFrames) {
    // 16-bit stereo: 4-byte frames. 100 bytes are declared, 11 are there.
    const QByteArray file = Riff(Chunk("fmt ", FormatBody({.channels = 2}))) + "data" +
                            LittleEndian(100, 4) + QByteArray(11, '\x02');
    const std::optional<WaveData> wave = ParseWave(file);
    ASSERT_TRUE(wave.has_value());
    EXPECT_EQ(wave->samples, QByteArray(8, '\x02'));
}

TEST(WaveDataTest, WhatCannotBePlayedIsRefused) {
    const QByteArray frames(16, '\x01');
    // A valid file, cut or altered by the cases below.
    const QByteArray good = Wave({}, frames);
    const struct {
        std::string name;
        QByteArray file;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", good.first(12)},
        {"not RIFF", "RIFX" + good.sliced(4)},
        {"not WAVE", good.first(8) + "AVI " + good.sliced(12)},
        {"no format chunk", Riff(Chunk("data", frames))},
        {"data before format", Riff(Chunk("data", frames) + Chunk("fmt ", FormatBody({})))},
        {"short format chunk",
         Riff(Chunk("fmt ", FormatBody({}).first(14)) + Chunk("data", frames))},
        {"short extensible chunk",
         Riff(Chunk("fmt ", ExtensibleBody({}, 1).first(20)) + Chunk("data", frames))},
        {"extensible of another encoding",
         Riff(Chunk("fmt ", ExtensibleBody({}, 2)) + Chunk("data", frames))},
        {"ADPCM", Wave({.encoding = 2, .bits = 4}, frames)},
        {"24-bit", Wave({.bits = 24}, QByteArray(18, '\x01'))},
        {"64-bit float", Wave({.encoding = 3, .bits = 64}, frames)},
        {"16-bit float", Wave({.encoding = 3, .bits = 16}, frames)},
        {"no channels", Wave({.channels = 0}, frames)},
        {"no sample rate", Wave({.sampleRate = 0}, frames)},
        {"sample rate beyond any", Wave({.sampleRate = 0xFFFFFFFF}, frames)},
        {"lying block size", Wave({.blockAlignChange = 2}, frames)},
        {"no samples", Wave({}, QByteArray())},
        {"less than a frame", Wave({.channels = 2}, QByteArray(3, '\x01'))},
        {"a chunk longer than the file",
         Riff(Chunk("LIST", QByteArray(4, 'x'), 0xFFFFFFFF) + Chunk("fmt ", FormatBody({})) +
              Chunk("data", frames))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseWave(c.file).has_value()) << c.name;
    }
}

}  // namespace
}  // namespace lumio::test
