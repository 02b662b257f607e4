#include "gui/result_sound.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "gui/sound/sound_module.h"
#include "platform/data_folder.h"

// The installed module's folder relative to the installed program's folder (set by the build).
#ifndef LUMIO_SOUND_MODULE_DIR
#define LUMIO_SOUND_MODULE_DIR "../lib/lumio"
#endif

namespace lumio::gui {

ResultSound::ResultSound(std::vector<QString> modulePaths, QObject* parent)
    : QObject(parent), modulePaths_(std::move(modulePaths)) {}

ResultSound::~ResultSound() = default;

QString ResultSound::SoundFile(bool completed) {
    return QString::fromStdString(platform::DataFolder()) +
           (completed ? QStringLiteral("/Sounds/lmvxCompleted.wav")
                      : QStringLiteral("/Sounds/lmvxFailed.wav"));
}

std::vector<QString> ResultSound::ModulePaths() {
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty()) {
        return {};
    }
    const QString file = QString::fromLatin1(kSoundModuleFile);
    return {folder + QLatin1Char('/') + file,
            QFileInfo(folder + QStringLiteral("/" LUMIO_SOUND_MODULE_DIR "/") + file)
                .absoluteFilePath()};
}

void ResultSound::Load() {
    loadTried_ = true;
    for (const QString& path : modulePaths_) {
        if (!QFileInfo(path).isFile()) {
            continue;
        }
        // Never closed: Qt Multimedia keeps threads and objects of its own past the player.
        void* handle =
            dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle == nullptr) {
            continue;
        }
        const auto entry = reinterpret_cast<SoundModuleEntry>(dlsym(handle, kSoundModuleEntry));
        if (entry != nullptr) {
            player_ = entry(this);
            return;
        }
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
