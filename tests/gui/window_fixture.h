#pragma once

#include <QString>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/lumio_window.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace lumio::test {

// A main window on the offscreen platform with its own settings store, a desktop that records
// what would have been opened or shown, and the test site server playing YouTube.
class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    // Makes and initialises the window (the store in config_ is read then) and, unless told
    // otherwise, shows it; beforeInitialize gets the window first.
    gui::LumioWindow& Open(const std::function<void(gui::LumioWindow&)>& beforeInitialize = {},
                           bool show = true);
    gui::LumioWindow& window() { return *window_; }
    // Closes the window through its shutdown path and waits for it.
    void Close();

    // A watch page whose one MP4 stream is media; returns its address.
    std::string ServeYouTube(const std::string& videoId, const std::string& title,
                             SiteResponse media);
    // Slow media: pieces with a pause between them, so a task is still running.
    SiteResponse SlowMedia() const;

    void TypeUrl(const std::string& url);
    void ChooseSaveDirectory(const std::string& directory);
    void SelectOutput(int index);
    // Presses START (or STOP) with the mouse.
    void ClickStart();
    // Runs the event loop until pred holds or the bound passes; false then.
    template <typename Pred>
    bool WaitFor(Pred pred, int milliseconds = 60000);
    std::string StatusLine() const;
    // The command of the language whose display name is name; 0 when none.
    int LanguageCommand(const std::string& name) const;

    TempDir config_;
    TempDir cache_;
    TempDir data_;
    TempDir saveDir_;
    SiteServer site_;
    std::unique_ptr<SiteHostOverride> hosts_;
    std::string clipBytes_;
    std::vector<QUrl> opened_;
    bool desktopOpens_ = true;               // what the desktop answers to an open
    std::vector<std::string> errors_;        // caption + ": " + text
    std::vector<std::string> questions_;     // caption + ": " + text
    std::vector<std::string> informations_;  // caption + ": " + text
    std::vector<QString> sounds_;
    bool answerYes_ = true;
    QString chosenFolder_;
    std::vector<QString> browseStarts_;  // the folder each Browse started at
    int tasksEnded_ = 0;
    int tasksSucceeded_ = 0;
    int stops_ = 0;

private:
    std::unique_ptr<gui::LumioWindow> window_;
    std::string savedConfigHome_;
    std::string savedCacheHome_;
    std::string savedDataHome_;
};

template <typename Pred>
bool WindowFixture::WaitFor(Pred pred, int milliseconds) {
    return QTest::qWaitFor(pred, milliseconds);
}

}  // namespace lumio::test
