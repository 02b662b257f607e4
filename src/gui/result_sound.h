#pragma once

#include <QObject>
#include <QString>
#include <vector>

namespace lumio::gui {

// The result sounds of the data folder's Sounds/, played without waiting. A missing file, a
// file that cannot be read, a system without an audio device or a missing sound module play
// nothing and report nothing. The sound module (and Qt Multimedia with it) is opened at the
// first Play, never before.
class ResultSound : public QObject {
    Q_OBJECT

public:
    // modulePaths: where to look for the sound module, in order (ModulePaths() by default).
    explicit ResultSound(std::vector<QString> modulePaths = ModulePaths(),
                         QObject* parent = nullptr);
    ~ResultSound() override;

    // Sounds/lmvxCompleted.wav or Sounds/lmvxFailed.wav of the program's data folder.
    static QString SoundFile(bool completed);
    // Beside the program (a build tree), then the installed private library folder.
    static std::vector<QString> ModulePaths();
    void Play(const QString& file);
    // Whether the module has been opened (after a Play) and gave a player.
    bool Loaded() const { return player_ != nullptr; }

private:
    void Load();

    std::vector<QString> modulePaths_;
    bool loadTried_ = false;
    QObject* player_ = nullptr;  // the module's, a child of this
};

}  // namespace lumio::gui
