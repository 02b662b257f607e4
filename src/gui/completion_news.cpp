/*
 * Reports a finished file through DesktopNotification, handing it both the open-folder action and
 * a fallback that builds a CompletionPopup instead when no notification is shown. The pop-up,
 * parented to the window, either slides into the corner or shows where the window system puts it.
 */
#include "gui/completion_news.h"

#include <QWidget>

#include "gui/completion_popup.h"
#include "gui/desktop_notification.h"
#include "gui/lang_text.h"

namespace lumio::gui {

CompletionNews::CompletionNews(QWidget* window, bool cornerPlacement, const QDBusConnection& bus)
    : QObject(window),
      window_(window),
      cornerPlacement_(cornerPlacement),
      notification_(new DesktopNotification(bus, this)) {}

void CompletionNews::Show(const QString& fileName, bool converted,
                          std::function<void()> openFolder) {
    QString action = Text("POPUPDLG", "IDS_POPUPEXPLORER");
    // The button label is reused without its ellipsis and surrounding spaces as the notification's
    // action text.
    action.remove(QStringLiteral("..."));
    // The notification may take the callback or hand it back through the fallback: each gets
    // its own copy.
    std::function<void()> fallbackOpen = openFolder;
    notification_->Show(
        fileName, CompletionPopup::Sentence(converted), action.trimmed(), std::move(openFolder),
        [this, fileName, converted, fallbackOpen = std::move(fallbackOpen)]() mutable {
            ShowPopup(fileName, converted, std::move(fallbackOpen));
        });
}

void CompletionNews::ShowPopup(const QString& fileName, bool converted,
                               std::function<void()> openFolder) {
    auto* popup = new CompletionPopup(fileName, converted, std::move(openFolder), window_);
    if (cornerPlacement_) {
        popup->Present();
    } else {
        popup->ShowInPlace();
    }
}

}  // namespace lumio::gui
