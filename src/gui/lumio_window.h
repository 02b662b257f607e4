#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>

#include "core/lang/language_menu.h"
#include "gui/desktop.h"
#include "gui/picture.h"
#include "ui/application.h"
#include "ui/main_window_view.h"

class QComboBox;
class QDockWidget;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;

namespace lumio::gui {

class CLMProgressBar;
class CMyButton;
class CompletionNews;
class ExitWaitWindow;
class UpdateNotice;
class CMyEdit;
class CMyStatic;
class OptionsMenu;
class AppTheme;
class TrayIcon;
class TaskListModel;
class TaskListView;

// The Qt face of the main window (dialog 102). The window logic decides; this class shows
// what it is told on the GUI thread and turns clicks and keys into the logic's commands.
// Service threads reach it only through Post and Send.
class LumioWindow : public QMainWindow, public MainWindowView {
    Q_OBJECT

public:
    explicit LumioWindow(MainWindowSettings settings, Desktop desktop = Desktop::System(),
                         QWidget* parent = nullptr);
    ~LumioWindow() override;

    // Starts the services and shows the first texts; url (when not empty) goes into the URL
    // box.
    void Initialize(const QString& url = QString());
    // What the first paint does not need, done once right after it (from a zero-timer the
    // first paint sets), or at once by a command that needs it first (START, Add to Queue, the
    // history): the task store is opened and its unfinished tasks taken on, the update check
    // starts, the tray icon appears and the window gets its icon. Before Initialize, or once
    // shutting down, it does nothing.
    void FinishStart();
    bool StartFinished() const { return startFinished_; }
    // Stops the services without blocking the GUI thread; the window closes afterwards.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }
    // Closes without the question (SIGTERM, SIGINT, the end of the desktop session).
    void CloseWithoutAsking();
    // Another start of the program asks this one to show itself; url (when not empty) goes
    // into the URL box.
    void ShowFromAnotherInstance(const QString& url);
    ExitWaitWindow* ExitWindow() const;
    UpdateNotice* Notice() const;

    CLumioDownloaderDlg& Logic() { return app_.Window(); }
    LumioApplication& Application() { return app_; }
    const LanguageMenu& Languages() const { return languages_; }
    OptionsMenu& Options() { return *options_; }
    // The look the Theme submenu switches (the program's; none in tests that keep Qt's look).
    // Before Initialize, which shows the stored theme.
    void SetTheme(AppTheme* theme) { theme_ = theme; }
    // Puts the icon into the desktop's tray (Initialize does so where the desktop has a
    // tray); without it, "Close to Tray" closes as before.
    void EnableTray();
    TrayIcon* Tray() const { return tray_; }

    // Controls by their resource numbers, for the tests and the accessibility tree.
    CMyEdit* UrlBox() const { return url_; }
    QLineEdit* SaveDirectoryBox() const { return saveDir_; }
    QComboBox* OutputList() const { return output_; }
    CLMProgressBar* ProgressBar() const { return progress_; }
    CMyButton* StartButton() const { return start_; }
    CMyButton* OpenButton() const { return open_; }
    CMyButton* ButtonById(int id) const;
    CMyStatic* StatusLine() const { return status_; }
    CMyStatic* TitleLine() const { return title_; }
    CMyStatic* QualityLabel() const { return quality_; }
    QLabel* Pane(StatusPane pane) const { return panes_[pane]; }
    // The list of downloads below the form (lumio_window_tasks.cpp).
    TaskListModel& TaskList() const { return *taskModel_; }
    // The list's table and its panel are made when first shown or asked for, or right after
    // the first paint, whichever comes first.
    TaskListView* TaskListTable();
    QDockWidget* TaskListPanel();
    CMyButton* AddToQueueButton() const { return addToQueue_; }

    // MainWindowView
    void Post(std::function<void()> task) override;
    void PostAfterPause(std::chrono::milliseconds pause, std::function<void()> task) override;
    void ShowStatusLine(const std::string& text) override;
    void ShowPane(StatusPane pane, const std::string& text) override;
    void ShowButtonCaption(const std::string& caption) override;
    void EnableButton(bool enable) override;
    void ShowTitleLine(const std::string& text) override;
    void ShowQualityLabel(const std::string& text) override;
    void ShowProgress(int percent, const ProgressColors& colors) override;
    void EnableInputs(bool enable) override;
    void EnableOpenButton(bool enable) override;
    void ShowError(const std::string& text, const std::string& caption) override;
    void SetBusyCursor(bool busy) override;
    void OnResult(bool completed) override;
    void OnStopped() override;
    void OpenFolder(const std::string& directory) override;
    void PlayResultSound(bool completed) override;
    void ShowCompletionPopup(const std::string& fileName) override;
    int ChooseStream(const std::vector<StreamSummary>& streams, int preselected) override;
    void ShowUpdateNotice() override;

    // Commands.
    void OnStart();
    void OnBrowse();
    void OnShowFolder();
    void OnOpen();
    void OnHelp();
    void OnOptions();
    void OnCommand(int command);
    void ApplyLanguage();
    void ShowAbout();
    void OnPreferences();
    void OnAddToQueue();
    void ShowHistory();

signals:
    void taskEnded(bool completed);  // the task ended, completed or failed
    void stopped();                  // the STOP steps have ended
    void shutDown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A link dragged from a browser and dropped anywhere on the window fills the URL box.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Canvas;

    void BuildControls();
    void BuildStatusBar();
    // The list of downloads' model and its button; the model follows the engine from its
    // start.
    void BuildTaskList();
    // The list's table in its panel below the form, once.
    void BuildTaskListPanel();
    // Shown with a second task, or always by the options menu's toggle.
    void UpdateTaskListShown();
    void RetranslateTaskList();
    void SetTabOrder();
    // Rows and columns at the template's places, which grow where a language's texts need
    // more room (lumio_window_layout.cpp).
    void BuildLayout();
    void RefillOutputList();
    void PullControlValues();
    // Stores the options; a store that cannot be written is reported.
    void SaveSettings();
    // The closing question; true for Yes.
    bool AskToClose();
    void ShowExitWaitWindow();
    // The size the layout asks for (the template's, or more for a language's longer texts)
    // becomes the least size and the height; a widened window keeps its width.
    void FitToDesign();
    // Opens target with the desktop's program for it; says so, naming it, when none could.
    void OpenOnDesktop(const QUrl& target);

    Desktop desktop_;
    LumioApplication app_;
    LanguageMenu languages_;
    bool initialized_ = false;
    bool startFinished_ = false;
    bool shutDown_ = false;
    bool shuttingDown_ = false;
    bool closeWithoutAsking_ = false;
    QPointer<ExitWaitWindow> exitWindow_;
    QPointer<UpdateNotice> notice_;
    CompletionNews* news_ = nullptr;
    int busyCursors_ = 0;

    Canvas* canvas_ = nullptr;
    std::array<CMyStatic*, 7> captions_{};
    CMyEdit* url_ = nullptr;
    QLineEdit* saveDir_ = nullptr;
    QComboBox* output_ = nullptr;
    CMyStatic* quality_ = nullptr;
    CMyStatic* title_ = nullptr;
    CMyStatic* status_ = nullptr;
    CLMProgressBar* progress_ = nullptr;
    CMyButton* help_ = nullptr;
    CMyButton* browse_ = nullptr;
    CMyButton* showFolder_ = nullptr;
    CMyButton* open_ = nullptr;
    CMyButton* start_ = nullptr;
    CMyButton* optionsButton_ = nullptr;
    std::array<QLabel*, 3> panes_{};
    OptionsMenu* options_ = nullptr;
    AppTheme* theme_ = nullptr;
    TrayIcon* tray_ = nullptr;
    bool quitting_ = false;  // the tray's Quit: closing ends the program even to the tray
    CMyButton* addToQueue_ = nullptr;
    TaskListModel* taskModel_ = nullptr;
    TaskListView* taskView_ = nullptr;
    QDockWidget* taskDock_ = nullptr;
};

}  // namespace lumio::gui
