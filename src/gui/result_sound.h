#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QSoundEffect;

namespace lumio::gui {

// The result sounds of the data folder's Sounds/, played without waiting. A missing file, a
// file that cannot be read or a system without an audio device play nothing and report
// nothing.
class ResultSound : public QObject {
    Q_OBJECT

public:
    explicit ResultSound(QObject* parent = nullptr);
    ~ResultSound() override;

    // Sounds/lmvxCompleted.wav or Sounds/lmvxFailed.wav of the program's data folder.
    static QString SoundFile(bool completed);
    void Play(const QString& file);

private:
    std::map<QString, QSoundEffect*> effects_;  // one per file, owned as children
};

}  // namespace lumio::gui
