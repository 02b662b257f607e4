// The main window's closing, its news after a task (sound, pop-up or desktop notification),
// the update notice, the Preferences dialog, and the request of another start of the program.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "gui/app_icon.h"
#include "gui/completion_news.h"
#include "gui/corner_window.h"
#include "gui/exit_wait_window.h"
#include "gui/lang_text.h"
#include "gui/lumio_window.h"
#include "gui/preferences_dialog.h"
#include "gui/result_sound.h"
#include "gui/stream_pick_dialog.h"
#include "gui/system_proxy_source.h"
#include "gui/task_list_model.h"
#include "gui/tray_icon.h"
#include "gui/update_notice.h"
#include "gui/url_edit.h"
#include "ui/update_query.h"

namespace lumio::gui {

// Returns exitWindow_, which stays null until ShowExitWaitWindow first runs.
ExitWaitWindow* LumioWindow::ExitWindow() const {
    return exitWindow_;
}

// Returns notice_, which stays null until ShowUpdateNotice first creates it.
UpdateNotice* LumioWindow::Notice() const {
    return notice_;
}

// With no askYesNo hook in desktop_ the answer is false; otherwise it is the hook's yes or no to
// the downloading-close message, titled with the product name.
bool LumioWindow::AskToClose() {
    return desktop_.askYesNo && desktop_.askYesNo(this, Text("MESSAGE", "IDS_DOWNLOADINGCLOSE"),
                                                  QString::fromUtf8(kProductName));
}

void LumioWindow::CloseWithoutAsking() {
    closeWithoutAsking_ = true;
    // A question still open is answered No; the close below does not ask again.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->close();
    }
    // Queued rather than called directly, so the close runs from the event loop after this call
    // and any modal loop that was just closed have returned.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// The wait window is made once and then reused, so shutDown is connected to Finish only one time
// however often this runs.
void LumioWindow::ShowExitWaitWindow() {
    if (exitWindow_ == nullptr) {
        exitWindow_ = new ExitWaitWindow(this);
        connect(this, &LumioWindow::shutDown, exitWindow_, &ExitWaitWindow::Finish);
    }
    exitWindow_->show();
    exitWindow_->raise();
}

// Does nothing once shuttingDown_ is set. showNormal restores a minimized or hidden window before
// it is raised and activated. An empty url only brings the window forward, which is how the tray
// entries call it.
void LumioWindow::ShowFromAnotherInstance(const QString& url) {
    if (shuttingDown_) {
        return;
    }
    if (isMinimized() || !isVisible()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
    // The address goes into the box only while the box is enabled, so a task's locked form keeps
    // its text.
    if (!url.isEmpty() && url_->isEnabled()) {
        url_->setText(url);
    }
}

void LumioWindow::EnableTray() {
    if (tray_ != nullptr) {
        return;
    }
    // Falls back to ApplicationIcon when the window has no icon of its own.
    tray_ = new TrayIcon(windowIcon().isNull() ? ApplicationIcon() : windowIcon(), this);
    connect(tray_, &TrayIcon::showWindow, this, [this] { ShowFromAnotherInstance(QString()); });
    connect(tray_, &TrayIcon::pauseAll, this, [this] { app_.Engine().PauseAll(); });
    connect(tray_, &TrayIcon::resumeAll, this, [this] { app_.Engine().ResumeAll(); });
    // The tooltip follows every task at work, the form's own and the list's.
    const auto showOverall = [this] { tray_->ShowProgress(taskModel_->OverallPercent()); };
    connect(taskModel_, &QAbstractItemModel::dataChanged, tray_, showOverall);
    connect(taskModel_, &QAbstractItemModel::rowsInserted, tray_, showOverall);
    connect(taskModel_, &QAbstractItemModel::rowsRemoved, tray_, showOverall);
    connect(taskModel_, &QAbstractItemModel::modelReset, tray_, showOverall);
    showOverall();
    // quitting_ is true only while close() runs, and it is reset whatever close() decided.
    connect(tray_, &TrayIcon::quit, this, [this] {
        quitting_ = true;
        ShowFromAnotherInstance(QString());
        close();
        quitting_ = false;  // a No to the question keeps the window
    });
}

// Does nothing without a playSound hook. completed chooses between the success sound file and the
// failure sound file.
void LumioWindow::PlayResultSound(bool completed) {
    if (desktop_.playSound) {
        desktop_.playSound(ResultSound::SoundFile(completed));
    }
}

// Returns the index AskForStream yields, with the window as the dialog's parent.
int LumioWindow::ChooseStream(const std::vector<StreamSummary>& streams, int preselected) {
    return AskForStream(this, streams, preselected);
}

void LumioWindow::ShowCompletionPopup(const std::string& fileName) {
    if (news_ == nullptr) {
        // The session bus is touched at the first news, not at start.
        news_ = new CompletionNews(this, CanPlaceInCorner(), QDBusConnection::sessionBus());
    }
    // The directory is copied into the callback now, so the pop-up's folder action opens the
    // folder that was set at this news, even if the setting changes later.
    const std::string directory = Logic().SaveDirectory();
    news_->Show(QString::fromStdString(fileName), Logic().FinishedFileConverted(),
                [this, directory] { OpenFolder(directory); });
}

void LumioWindow::ShowUpdateNotice() {
    if (notice_ != nullptr || shuttingDown_) {
        return;  // one check per start, one notice
    }
    notice_ =
        new UpdateNotice(QString::fromStdString(DownloadPageAddress()), desktop_.openUrl, this);
    // Placed in the corner with Present where the desktop allows it; otherwise shown as a plain
    // window.
    if (CanPlaceInCorner()) {
        notice_->Present();
    } else {
        notice_->show();
    }
}

// The dialog works on Logic().Settings() directly. Only on OK does the engine take the new
// downloads-at-once count and rate limit. A negative rateLimit is clamped before it becomes
// unsigned, for example -5 becomes 0.
void LumioWindow::OnPreferences() {
    CPreferenceDlg preferences(Logic().Settings(), desktop_, &SystemProxyText, this);
    if (preferences.exec() == QDialog::Accepted) {
        const MainWindowSettings& settings = Logic().Settings();
        app_.Engine().SetDownloadsAtOnce(settings.downloadsAtOnce);
        app_.Engine().SetRateLimit(uint64_t(std::max(settings.rateLimit, 0)));
    }
}

}  // namespace lumio::gui
