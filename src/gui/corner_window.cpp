#include "gui/corner_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumio::gui {
namespace {

QRect PrimaryArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

bool CanPlaceInCorner(const QString& platformName, const QRect& availableArea) {
    return !platformName.startsWith(QLatin1String("wayland")) && availableArea.isValid() &&
           !availableArea.isEmpty();
}

bool CanPlaceInCorner() {
    return CanPlaceInCorner(QGuiApplication::platformName(), PrimaryArea());
}

CornerWindow::CornerWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

QPoint CornerWindow::CornerPosition() const {
    const QRect area = PrimaryArea();
    // The frame is known only once the window manager has framed the window.
    const QSize outer = isVisible() ? frameGeometry().size() : size();
    return QPoint(area.right() + 1 - outer.width(), area.bottom() + 1 - outer.height());
}

bool CornerWindow::Sliding() const {
    return animation_ != nullptr && animation_->state() == QAbstractAnimation::Running;
}

void CornerWindow::SlideIn(int durationMs) {
    // Shown below the work area first: the frame's size is known only once it is shown.
    move(CornerPosition().x(), PrimaryArea().bottom() + 1);
    show();
    const QPoint place = CornerPosition();
    const QPoint below(place.x(), PrimaryArea().bottom() + 1);
    move(below);
    Slide(below, place, durationMs, false);
}

void CornerWindow::SlideOut(int durationMs) {
    const QPoint below(pos().x(), PrimaryArea().bottom() + 1);
    Slide(pos(), below, durationMs, true);
}

void CornerWindow::Slide(const QPoint& from, const QPoint& to, int durationMs, bool outwards) {
    if (animation_ != nullptr) {
        animation_->stop();
        animation_->deleteLater();
    }
    animation_ = new QPropertyAnimation(this, "pos", this);
    animation_->setDuration(durationMs);
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    connect(animation_, &QPropertyAnimation::finished, this, [this, outwards] {
        if (outwards) {
            hide();
            emit slidOut();
        } else {
            emit slidIn();
        }
    });
    animation_->start();
}

}  // namespace lumio::gui
