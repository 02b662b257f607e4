#pragma once

#include <QFont>
#include <QRect>

namespace lumio::gui {

// Turns dialog-template coordinates into pixels through the font the dialog really uses:
// x * averageCharWidth / 4 and y * charHeight / 8.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

private:
    int baseWidth_ = 1;
    int baseHeight_ = 1;
};

}  // namespace lumio::gui
