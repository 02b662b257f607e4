#include "gui/result_sound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include "platform/data_folder.h"

namespace lumio::gui {

ResultSound::ResultSound(QObject* parent) : QObject(parent) {}

ResultSound::~ResultSound() = default;

QString ResultSound::SoundFile(bool completed) {
    return QString::fromStdString(platform::DataFolder()) +
           (completed ? QStringLiteral("/Sounds/lmvxCompleted.wav")
                      : QStringLiteral("/Sounds/lmvxFailed.wav"));
}

void ResultSound::Play(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        return;
    }
    QSoundEffect*& effect = effects_[file];
    if (effect == nullptr) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(file));
    }
    // Loading is asynchronous; a sound asked for while it loads plays once it has loaded.
    effect->play();
}

}  // namespace lumio::gui
