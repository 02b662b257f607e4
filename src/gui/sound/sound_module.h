#pragma once

// The border between the window and its sound module (lumio-sound.so), which alone links Qt
// Multimedia and with it the audio stack. The window opens the module on its first sound, so
// a run that plays none never loads it.

class QObject;

namespace lumio::gui {

// The module's one exported function: a new player, a child of parent. The player has the
// invokable slot Play(QString path), which plays the file without waiting. The name carries
// the border's version; a module of another version is not found and plays nothing.
inline constexpr char kSoundModuleEntry[] = "lumio_sound_player_v1";
using SoundModuleEntry = QObject* (*)(QObject* parent);

inline constexpr char kSoundModuleFile[] = "lumio-sound.so";

}  // namespace lumio::gui
