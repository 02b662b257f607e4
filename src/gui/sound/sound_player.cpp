// The sound module's player (see sound_module.h).
//
// A file is read and decoded in Play itself and played through a QAudioSink of its own. Not
// QSoundEffect: that loads its file on a thread of Qt's shared sample cache, an effect
// destroyed before its file has loaded never gives the sample back, and the cache, destroyed
// at exit, holds its lock while it waits for that thread, which needs the lock to finish the
// load. A program that ended just after its first sound (a failure sound as the window
// closes, a test) then hung in exit for good. Here nothing is left running once Play returns
// but the audio output itself, which the player stops when it goes.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

#include "gui/sound/sound_module.h"
#include "gui/sound/wave_data.h"

namespace lumio::gui {
namespace {

QAudioFormat::SampleFormat SampleFormatOf(WaveData::SampleKind kind) {
    switch (kind) {
        case WaveData::SampleKind::kUnsigned8:
            return QAudioFormat::UInt8;
        case WaveData::SampleKind::kSigned16:
            return QAudioFormat::Int16;
        case WaveData::SampleKind::kSigned32:
            return QAudioFormat::Int32;
        case WaveData::SampleKind::kFloat32:
            return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

// One decoded file and the output that plays it.
class Sound {
public:
    Sound(const WaveData& wave, const QAudioDevice& device) : samples_(wave.samples) {
        QAudioFormat format;
        format.setSampleFormat(SampleFormatOf(wave.kind));
        format.setChannelCount(wave.channels);
        format.setSampleRate(wave.sampleRate);
        buffer_.setBuffer(&samples_);
        buffer_.open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device, format);
        // Once the samples have run out the output is given back: after the sink's own call
        // has returned, and only when no new Play has started it again meanwhile.
        QObject::connect(
            sink_.get(), &QAudioSink::stateChanged, sink_.get(),
            [sink = sink_.get()] {
                if (sink->state() == QAudio::IdleState) {
                    sink->stop();
                }
            },
            Qt::QueuedConnection);
    }

    // From the start again when it is still playing.
    void Play() {
        sink_->stop();
        buffer_.seek(0);
        sink_->start(&buffer_);
    }

private:
    QByteArray samples_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;  // after buffer_: goes first, as it reads buffer_
};

class SoundPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void Play(const QString& file) {
        auto found = sounds_.find(file);
        if (found == sounds_.end()) {
            std::unique_ptr<Sound> sound = Load(file);
            if (!sound) {
                return;
            }
            found = sounds_.emplace(file, std::move(sound)).first;
        }
        found->second->Play();
    }

private:
    // Null when there is no output to play on or the file is no WAVE file we can play.
    static std::unique_ptr<Sound> Load(const QString& file) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        QFile input(file);
        if (device.isNull() || !input.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        const std::optional<WaveData> wave = ParseWave(input.readAll());
        return wave ? std::make_unique<Sound>(*wave, device) : nullptr;
    }

    std::map<QString, std::unique_ptr<Sound>> sounds_;
};

}  // namespace
}  // namespace lumio::gui

extern "C" __attribute__((visibility("default"))) QObject* lumio_sound_player_v1(QObject* parent) {
    return new lumio::gui::SoundPlayer(parent);
}

#include "sound_player.moc"
