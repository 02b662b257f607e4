/*
 * Shows a corner popup that announces an update, with a clickable link to the download page.
 * Present slides it in. The slidIn signal then starts a single-shot timer of timing_.shownMs, and
 * its timeout slides the window out, so the notice leaves by itself. Sizes and positions are given
 * in dialog units derived from the window's font, so the layout scales with it.
 */
#include "gui/update_notice.h"

#include <QMouseEvent>
#include <QUrl>

#include "gui/app_icon.h"
#include "gui/dialog_units.h"
#include "gui/lang_text.h"
#include "ui/main_window.h"

namespace lumio::gui {

NoticeLink::NoticeLink(const QString& address, QWidget* parent) : QLabel(address, parent) {
    // Plain text makes the address show literally instead of being read as rich text.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    QFont link(QStringLiteral("Verdana"));
    link.setPixelSize(11);
    link.setWeight(QFont::Thin);
    link.setUnderline(true);
    link.setStyleHint(QFont::SansSerif);
    setFont(link);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(blue);
    setCursor(Qt::PointingHandCursor);
}

void NoticeLink::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts only if the button is released inside the label, so pressing and dragging
    // away cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

UpdateNotice::UpdateNotice(const QString& downloadPage, std::function<void(const QUrl&)> open,
                           QWidget* parent, Timing timing)
    : CornerWindow(parent), timing_(timing) {
    setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" Update Notification"));
    const DialogUnits du(font());
    // 250 by 68 dialog units are converted to pixels through the window's font.
    setFixedSize(du.X(250), du.Y(68));
    auto* icon = new QLabel(this);
    icon->setPixmap(ApplicationIcon().pixmap(du.Y(20), du.Y(20)));
    icon->setGeometry(du.Rect(7, 7, 20, 20));
    headline_ = new QLabel(this);
    headline_->setGeometry(du.Rect(37, 13, 198, 10));
    invitation_ = new QLabel(this);
    invitation_->setGeometry(du.Rect(37, 32, 101, 8));
    link_ = new NoticeLink(downloadPage, this);
    link_->setGeometry(du.Rect(7, 48, 236, 12));
    ApplyTexts();
    // downloadPage is captured by value and open is moved in, so the handler still works after the
    // constructor returns; an empty open function skips opening.
    connect(link_, &NoticeLink::clicked, this, [this, downloadPage, open = std::move(open)] {
        if (open) {
            open(QUrl(downloadPage));
        }
        ApplyTexts();
    });

    timer_.setSingleShot(true);
    timer_.setInterval(timing_.shownMs);
    // The display time is counted from the slidIn signal, not from Present.
    connect(this, &CornerWindow::slidIn, &timer_, qOverload<>(&QTimer::start));
    // On timeout the notice slides out over timing_.slideOutMs.
    connect(&timer_, &QTimer::timeout, this, [this] { SlideOut(timing_.slideOutMs); });
}

void UpdateNotice::ApplyTexts() {
    headline_->setText(Text("UPDATEDLG", "IDS_UPDATEMES"));
    invitation_->setText(Text("UPDATEDLG", "IDS_UPDATEMES1"));
}

void UpdateNotice::Present() {
    SlideIn(timing_.slideInMs);
}

}  // namespace lumio::gui
