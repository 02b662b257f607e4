#include "gui/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <QWidget>

namespace lumio::gui {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width over the 52 Latin letters, rounded, as dialog templates count it.
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(kLetters);
    baseWidth_ = qMax(1, (total / 26 + 1) / 2);
    baseHeight_ = qMax(1, metrics.height());
}

int DialogUnits::X(int units) const {
    return units * baseWidth_ / 4;
}

int DialogUnits::Y(int units) const {
    return units * baseHeight_ / 8;
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    // Right and bottom edges are converted, not the sizes, so neighbours never overlap.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

void SetTemplateSize(QWidget* control, const DialogUnits& du, QRect units) {
    control->setMinimumWidth(du.Width(units.x(), units.width()));
    control->setFixedHeight(du.Height(units.y(), units.height()));
}

}  // namespace lumio::gui
