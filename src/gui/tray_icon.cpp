/*
 * Owns a tray icon and its context menu. The four menu actions only emit signals, which leaves the
 * owner to do the work. ShowProgress stores the last percent, so ApplyTexts can rebuild the
 * tooltip along with the menu texts.
 */
#include "gui/tray_icon.h"

#include "gui/lang_text.h"
#include "ui/main_window.h"

namespace lumio::gui {

// Members are built in declaration order, and menu_ comes before the action pointers, so addAction
// has a menu to work on in this list. quit_ is added in the body, after the separator.
TrayIcon::TrayIcon(const QIcon& icon, QObject* parent)
    : QObject(parent),
      icon_(icon),
      show_(menu_.addAction(QString())),
      pause_(menu_.addAction(QString())),
      resume_(menu_.addAction(QString())),
      quit_(nullptr) {
    menu_.addSeparator();
    quit_ = menu_.addAction(QString());
    connect(show_, &QAction::triggered, this, &TrayIcon::showWindow);
    connect(pause_, &QAction::triggered, this, &TrayIcon::pauseAll);
    connect(resume_, &QAction::triggered, this, &TrayIcon::resumeAll);
    connect(quit_, &QAction::triggered, this, &TrayIcon::quit);
    // A click on the icon itself shows the window, as its first entry does.
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Only a single click or a double-click shows the window; a context click opens
                // the menu instead.
                if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
                    emit showWindow();
                }
            });
    icon_.setContextMenu(&menu_);
    ApplyTexts();
    icon_.show();
}

void TrayIcon::ApplyTexts() {
    show_->setText(Text("TRAY", "IDS_TRAYSHOW"));
    pause_->setText(Text("TRAY", "IDS_TRAYPAUSEALL"));
    resume_->setText(Text("TRAY", "IDS_TRAYRESUMEALL"));
    quit_->setText(Text("TRAY", "IDS_TRAYQUIT"));
    // The tooltip is rebuilt from the stored percent, so it is current after a text change.
    ShowProgress(percent_);
}

void TrayIcon::ShowProgress(int percent) {
    percent_ = percent;
    const QString product = QString::fromUtf8(kProductName);
    // 42 gives "<product> - 42%"; any negative percent shows the product name alone.
    icon_.setToolTip(percent < 0 ? product : QStringLiteral("%1 - %2%").arg(product).arg(percent));
}

}  // namespace lumio::gui
