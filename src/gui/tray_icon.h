#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace lumio::gui {

// The program's icon in the desktop's tray: its tooltip says how far the running task is, its
// menu shows the window, pauses or resumes every task, or quits.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    TrayIcon(const QIcon& icon, QObject* parent);

    // Retitles the menu from the active language file.
    void ApplyTexts();
    // percent of the running task, or none (-1) while idle.
    void ShowProgress(int percent);
    bool IsVisible() const { return icon_.isVisible(); }
    QString ToolTip() const { return icon_.toolTip(); }
    QMenu& menu() { return menu_; }

signals:
    void showWindow();
    void pauseAll();
    void resumeAll();
    void quit();

private:
    QSystemTrayIcon icon_;
    QMenu menu_;
    QAction* show_;
    QAction* pause_;
    QAction* resume_;
    QAction* quit_;
    int percent_ = -1;
};

}  // namespace lumio::gui
