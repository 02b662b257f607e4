#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>
#include <QWidget>

namespace lumio::gui {

// Whether a window can put itself into a screen corner: not on Wayland (the compositor places
// windows), and not without a usable work area.
bool CanPlaceInCorner(const QString& platformName, const QRect& availableArea);
// The same for the running application and its primary screen.
bool CanPlaceInCorner();

// A small frameless topmost tool window that never takes the focus, placed with its
// bottom-right corner on the bottom-right corner of the primary screen's available area, and
// that slides up into place and down out of sight.
class CornerWindow : public QWidget {
    Q_OBJECT

public:
    explicit CornerWindow(QWidget* parent);

    // Shows the window below its place and slides it up over durationMs.
    void SlideIn(int durationMs);
    // Slides the window down over durationMs, then hides it.
    void SlideOut(int durationMs);
    // Where the window sits once it has slid in: inside the available area.
    QPoint CornerPosition() const;
    bool Sliding() const;

signals:
    void slidIn();
    void slidOut();

private:
    void Slide(const QPoint& from, const QPoint& to, int durationMs, bool outwards);

    QPointer<QPropertyAnimation> animation_;
};

}  // namespace lumio::gui
