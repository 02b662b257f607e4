/*
 * Places a frameless tool window that never takes the focus at the bottom-right of the primary
 * screen's available area, and moves it there and back by animating its "pos" property. SlideIn
 * shows the window just below the area's bottom edge and animates it up to CornerPosition.
 * SlideOut animates from the current position back below that edge, then hides the window. Both go
 * through Slide, which keeps only one animation at a time and reports the end through slidIn or
 * slidOut. CanPlaceInCorner tells callers whether this placement can work at all.
 */
#include "gui/corner_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace lumio::gui {
namespace {

QRect PrimaryArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

bool CanPlaceInCorner(const QString& platformName, const QRect& availableArea) {
    // A null or zero-sized rectangle, which PrimaryArea returns when there is no screen, rules the
    // corner out.
    return !platformName.startsWith(QLatin1String("wayland")) && availableArea.isValid() &&
           !availableArea.isEmpty();
}

bool CanPlaceInCorner() {
    return CanPlaceInCorner(QGuiApplication::platformName(), PrimaryArea());
}

CornerWindow::CornerWindow(QWidget* parent)
    // Frameless: a window manager would add a title bar with buttons, and a frame that pushes
    // the window past the screen's edge.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

QPoint CornerWindow::CornerPosition() const {
    // right() + 1 is the first column past the area. For example, an area spanning 0..1919 and a
    // width of 300 put the left edge at 1620.
    const QRect area = PrimaryArea();
    // Never left or above the area either, should the window be larger than it.
    return QPoint(std::max(area.left(), area.right() + 1 - width()),
                  std::max(area.top(), area.bottom() + 1 - height()));
}

bool CornerWindow::Sliding() const {
    return animation_ != nullptr && animation_->state() == QAbstractAnimation::Running;
}

void CornerWindow::SlideIn(int durationMs) {
    const QPoint place = CornerPosition();
    const QPoint below(place.x(), PrimaryArea().bottom() + 1);
    move(below);
    show();
    Slide(below, place, durationMs, false);
}

void CornerWindow::SlideOut(int durationMs) {
    const QPoint below(pos().x(), PrimaryArea().bottom() + 1);
    Slide(pos(), below, durationMs, true);
}

void CornerWindow::Slide(const QPoint& from, const QPoint& to, int durationMs, bool outwards) {
    // A stopped QAbstractAnimation does not emit finished, so a slide-in cut short by SlideOut
    // never sends slidIn. The old animation is deleted later rather than at once.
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
