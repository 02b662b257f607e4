#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/private_module.h"

namespace lumio::gui {

// The result sounds of the data folder's Sounds/, played without waiting. A missing file, a
// file that cannot be read, a system without an audio device or a missing sound module play
// nothing and report nothing. The sound module (and Qt Multimedia with it) is opened at the
// first Play, never before.
class ResultSound : public QObject {
    Q_OBJECT

public:
    // modulePaths: where to look for the sound module, in order (beside the program, then the
    // installed private library folder, by default).
    explicit ResultSound(std::vector<std::string> modulePaths = DefaultModulePaths(),
                         QObject* parent = nullptr);
    ~ResultSound() override;

    // Sounds/lmvxCompleted.wav or Sounds/lmvxFailed.wav of the program's data folder.
    static QString SoundFile(bool completed);
    void Play(const QString& file);
    // Whether the module has been opened (after a Play) and gave a player.
    bool Loaded() const { return player_ != nullptr; }

private:
    static std::vector<std::string> DefaultModulePaths();
    void Load();

    std::vector<std::string> modulePaths_;
    // Kept for the player's life; the module itself is never unmapped.
    std::optional<platform::PrivateModule> module_;
    bool loadTried_ = false;
    QObject* player_ = nullptr;  // the module's, a child of this
};

}  // namespace lumio::gui
