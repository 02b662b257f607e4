// The result sound: Qt Multimedia comes with the sound module, opened at the first sound.

#include <gtest/gtest.h>

#include <QFile>
#include <fstream>
#include <string>

#include "gui/result_sound.h"
#include "gui_app.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

bool MapsLibrary(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(ResultSoundTest, TheAudioStackIsLoadedAtTheFirstSoundNeverBefore) {
    GuiApp();
    // Nothing the window links brings Qt Multimedia in.
    EXPECT_FALSE(MapsLibrary("libQt6Multimedia"));
    gui::ResultSound sound;
    EXPECT_FALSE(sound.Loaded());
    EXPECT_FALSE(MapsLibrary("libQt6Multimedia"));
    // No file, no module either.
    sound.Play(QStringLiteral("/nonexistent/none.wav"));
    EXPECT_FALSE(sound.Loaded());
    EXPECT_FALSE(MapsLibrary("libQt6Multimedia"));

    ASSERT_TRUE(QFile::exists(gui::ResultSound::SoundFile(true)));
    sound.Play(gui::ResultSound::SoundFile(true));
    EXPECT_TRUE(sound.Loaded());
    EXPECT_TRUE(MapsLibrary("lumio-sound.so"));
    EXPECT_TRUE(MapsLibrary("libQt6Multimedia"));
}

TEST(ResultSoundTest, AMissingModulePlaysNothing) {
    GuiApp();
    TempDir folder;
    gui::ResultSound sound({folder.path() + "/lumio-sound.so"});
    sound.Play(gui::ResultSound::SoundFile(false));
    EXPECT_FALSE(sound.Loaded());
}

}  // namespace
}  // namespace lumio::test
