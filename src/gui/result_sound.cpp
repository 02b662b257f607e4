/*
 * Plays the result sounds through a player that a separately opened module supplies, opening that
 * module only when first needed. Play checks that the file exists, calls Load on the first call
 * only, then hands the path to the player by slot name. A module that fails to open or lacks the
 * entry function leaves player_ null for this object's life.
 */
#include "gui/result_sound.h"

#include <QFileInfo>

#include "gui/sound/sound_module.h"
#include "platform/data_folder.h"

namespace lumio::gui {

ResultSound::ResultSound(std::vector<std::string> modulePaths, QObject* parent)
    : QObject(parent), modulePaths_(std::move(modulePaths)) {}

ResultSound::~ResultSound() = default;

QString ResultSound::SoundFile(bool completed) {
    return QString::fromStdString(platform::DataFolder()) +
           (completed ? QStringLiteral("/Sounds/lmvxCompleted.wav")
                      : QStringLiteral("/Sounds/lmvxFailed.wav"));
}

std::vector<std::string> ResultSound::DefaultModulePaths() {
    return platform::PrivateModulePaths(kSoundModuleFile);
}

void ResultSound::Load() {
    // Set first, so a failed open or a missing entry is not retried on each later Play.
    loadTried_ = true;
    std::string error;
    module_ = platform::PrivateModule::Open(modulePaths_, error);
    if (!module_) {
        return;
    }
    const auto entry =
        reinterpret_cast<SoundModuleEntry>(module_->Symbol(kSoundModuleEntry, error));
    if (entry != nullptr) {
        player_ = entry(this);
    }
}

void ResultSound::Play(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        return;
    }
    if (!loadTried_) {
        Load();
    }
    if (player_ != nullptr) {
        QMetaObject::invokeMethod(player_, "Play", Q_ARG(QString, file));
    }
}

}  // namespace lumio::gui
