// The sound module's player (see sound_module.h).

#include <QFileInfo>
#include <QObject>
#include <QSoundEffect>
#include <QString>
#include <QUrl>
#include <map>

#include "gui/sound/sound_module.h"

namespace lumio::gui {
namespace {

class SoundPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void Play(const QString& file) {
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

private:
    std::map<QString, QSoundEffect*> effects_;  // one per file, owned as children
};

}  // namespace
}  // namespace lumio::gui

extern "C" __attribute__((visibility("default"))) QObject* lumio_sound_player_v1(QObject* parent) {
    return new lumio::gui::SoundPlayer(parent);
}

#include "sound_player.moc"
