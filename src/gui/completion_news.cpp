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

void CompletionNews::Show(const QString& fileName, std::function<void()> openFolder) {
    if (cornerPlacement_) {
        ShowPopup(fileName, std::move(openFolder));
        return;
    }
    QString action = Text("POPUPDLG", "IDS_POPUPEXPLORER");
    action.remove(QStringLiteral("..."));
    // The notification may take the callback or hand it back through the fallback: each gets
    // its own copy.
    std::function<void()> fallbackOpen = openFolder;
    notification_->Show(fileName, Text("POPUPDLG", "IDS_POPUPMES"), action.trimmed(),
                        std::move(openFolder),
                        [this, fileName, fallbackOpen = std::move(fallbackOpen)]() mutable {
                            ShowPopup(fileName, std::move(fallbackOpen));
                        });
}

void CompletionNews::ShowPopup(const QString& fileName, std::function<void()> openFolder) {
    auto* popup = new CompletionPopup(fileName, std::move(openFolder), window_);
    if (cornerPlacement_) {
        popup->Present();
    } else {
        popup->ShowInPlace();
    }
}

}  // namespace lumio::gui
