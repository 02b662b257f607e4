#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace lumio::gui {

// Turns dialog-template coordinates into pixels through the font the dialog really uses:
// x * averageCharWidth / 4 and y * charHeight / 8.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QRect Rect(QRect units) const {
        return Rect(units.x(), units.y(), units.width(), units.height());
    }
    // The pixel width of a template span starting at x, the pixel height of one starting at y:
    // from converted edges, as Rect does, so spans laid side by side add up.
    int Width(int x, int width) const { return X(x + width) - X(x); }
    int Height(int y, int height) const { return Y(y + height) - Y(y); }

    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

private:
    int baseWidth_ = 1;
    int baseHeight_ = 1;
};

// A control at least as wide as its template span (units: x, y, width, height) and exactly as
// high; a longer text widens it.
void SetTemplateSize(QWidget* control, const DialogUnits& du, QRect units);

}  // namespace lumio::gui
