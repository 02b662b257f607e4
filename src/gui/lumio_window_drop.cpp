#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "gui/lumio_window.h"
#include "gui/url_edit.h"

namespace lumio::gui {
namespace {

// The address a browser puts on a dragged link: its URL list first, else its plain text.
QString DroppedAddress(const QMimeData* data) {
    if (data == nullptr) {
        return {};
    }
    if (data->hasUrls() && !data->urls().isEmpty()) {
        const QUrl url = data->urls().first();
        return url.isLocalFile() ? QString() : url.toString();
    }
    return data->hasText() ? data->text().trimmed().section(QLatin1Char('\n'), 0, 0) : QString();
}

}  // namespace

void LumioWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (url_->isEnabled() && !DroppedAddress(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void LumioWindow::dropEvent(QDropEvent* event) {
    const QString address = DroppedAddress(event->mimeData());
    if (!url_->isEnabled() || address.isEmpty()) {
        return;
    }
    url_->setText(address);
    event->acceptProposedAction();
}

}  // namespace lumio::gui
