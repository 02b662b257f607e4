#include "gui/completion_popup.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "gui/app_icon.h"
#include "gui/dialog_units.h"
#include "gui/lang_text.h"
#include "ui/main_window.h"

namespace lumio::gui {

QString CompletionPopup::Sentence(bool converted) {
    return converted ? Text("POPUPDLG", "IDS_POPUPMES") : Text("POPUPDLG", "IDS_POPUPDOWNLOADED");
}

CompletionPopup::CompletionPopup(const QString& fileName, bool converted,
                                 std::function<void()> openFolder, QWidget* parent, Timing timing)
    : CornerWindow(parent), timing_(timing) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(kProductName));
    const DialogUnits du(font());
    setFixedSize(du.X(258), du.Y(70));

    icon_ = new QLabel(this);
    const int side = du.Y(20);
    // The window's icon, made once: an icon made anew renders its pixmap anew, and Qt's pixmap
    // cache would keep one more for every success.
    const QIcon windowIcon = parent != nullptr ? parent->windowIcon() : QIcon();
    icon_->setPixmap((windowIcon.isNull() ? ApplicationIcon() : windowIcon).pixmap(side, side));
    icon_->setGeometry(du.X(13), du.Y(18), side, side);
    // A long name is cut in its middle, so its start and its extension stay; the whole name
    // is the tooltip.
    fileName_ = new QLabel(this);
    fileName_->setTextFormat(Qt::PlainText);
    fileName_->setGeometry(du.Rect(42, 18, 203, 8));
    fileName_->setText(
        fileName_->fontMetrics().elidedText(fileName, Qt::ElideMiddle, fileName_->width()));
    fileName_->setToolTip(fileName);
    fileName_->setAccessibleName(fileName);
    sentence_ = new QLabel(Sentence(converted), this);
    sentence_->setGeometry(du.Rect(42, 31, 203, 8));
    button_ = new QPushButton(Text("POPUPDLG", "IDS_POPUPEXPLORER"), this);
    button_->setGeometry(du.Rect(95, 49, 67, 14));
    button_->setFocusPolicy(Qt::NoFocus);
    // The pop-up stays after the click; only its timer closes it.
    connect(button_, &QPushButton::clicked, this, [openFolder = std::move(openFolder)] {
        if (openFolder) {
            openFolder();
        }
    });

    timer_.setSingleShot(true);
    timer_.setInterval(timing_.shownMs);
    connect(&timer_, &QTimer::timeout, this, &QWidget::close);
    connect(this, &CornerWindow::slidIn, &timer_, qOverload<>(&QTimer::start));
    connect(this, &CornerWindow::slidOut, this, [this] {
        slidOut_ = true;
        close();
    });
}

void CompletionPopup::Present() {
    SlideIn(timing_.slideInMs);
}

void CompletionPopup::ShowInPlace() {
    inPlace_ = true;
    show();
    timer_.start();
}

void CompletionPopup::closeEvent(QCloseEvent* event) {
    if (slidOut_ || inPlace_) {
        event->accept();
        return;
    }
    // The timer or the caption's close button: slide out first, then really close.
    event->ignore();
    timer_.stop();
    if (!closing_) {
        closing_ = true;
        SlideOut(timing_.slideOutMs);
    }
}

}  // namespace lumio::gui
