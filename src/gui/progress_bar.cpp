/*
 * Paints a percentage bar in text or progress modes and exposes its value to screen readers.
 * SetPos switches to colour progress, stores the percentage, repaints and announces the change.
 * Progress painting draws a one-pixel outline, a fixed grey face with black top and left edges, a
 * vertical gradient up to the filled length, and the percentage twice with clipping, so it takes
 * one colour over the fill and another beyond it. The first bar constructed registers an
 * accessibility factory mapping this class to its accessible interface.
 */
#include "gui/progress_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>

#include "gui/colorref.h"

namespace lumio::gui {
namespace {

// A rectangle given by its edges with right and bottom excluded, as GDI gives them.
QRect Edges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Each row gets the colour of its distance from the top edge towards the bottom edge.
void FillVerticalGradient(QPainter& painter, const QRect& area, const QColor& top,
                          const QColor& bottom) {
    // Colours step linearly: over 10 rows from (0,0,0) to (100,100,100), row 5 gets 50 each and
    // the last row 90, so the bottom colour is never reached; a zero or negative height paints
    // nothing.
    const int rows = area.height();
    for (int row = 0; row < rows; ++row) {
        const auto mix = [&](int a, int b) { return a + (b - a) * row / rows; };
        const QColor colour(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                            mix(top.blue(), bottom.blue()));
        painter.fillRect(QRect(area.left(), area.top() + row, area.width(), 1), colour);
    }
}

// Screen readers see a progress bar whose value is the percentage shown.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(CLMProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // Only the value interface is answered here; every other type goes to the widget base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            // The value text is the position with a percent sign, so 42 reads "42%", as painted.
            return QStringLiteral("%1%").arg(Bar()->position);
        }
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Bar()->position; }
    // Left empty, so screen readers cannot change the bar.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    CLMProgressBar* Bar() const { return static_cast<CLMProgressBar*>(widget()); }
};

QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
    // The factory is global, so it matches by class name and returns null for every other object,
    // letting Qt try its other factories.
    if (className == QLatin1String("lumio::gui::CLMProgressBar") && object->isWidgetType()) {
        return new ProgressBarAccessible(static_cast<CLMProgressBar*>(object));
    }
    return nullptr;
}

}  // namespace

CLMProgressBar::CLMProgressBar(QWidget* parent) : QWidget(parent) {
    // The static local runs the installation once per process, when the first bar is constructed.
    static const bool registered = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)registered;
    setFocusPolicy(Qt::NoFocus);
}

void CLMProgressBar::SetPos(int percent) {
    // Any call switches to colour progress, even from a text mode.
    mode = kColourProgress;
    position = percent;
    update();
    // The event carries the new value, so screen readers learn of changes without polling.
    QAccessibleValueChangeEvent event(this, percent);
    QAccessible::updateAccessibility(&event);
}

void CLMProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter, rect());
}

void CLMProgressBar::Paint(QPainter& painter, const QRect& rect) const {
    // Saving and restoring keeps the font, pens and clipping set below from leaking into the
    // caller's painter.
    painter.save();
    painter.setFont(font());
    if (mode == kText || mode == kFramedText) {
        PaintText(painter, rect);
    } else {
        PaintProgress(painter, rect);
    }
    painter.restore();
}

void CLMProgressBar::PaintText(QPainter& painter, const QRect& rect) const {
    painter.fillRect(rect, ColorFromRef(colourB));
    if (!text.isEmpty()) {
        painter.setPen(ColorFromRef(colourA));
        painter.drawText(rect, textFormat, text);
    }
    if (mode == kFramedText) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        painter.setBrush(Qt::NoBrush);
        // Shrinking by one pixel keeps the frame inside the rectangle, because drawRect with a
        // one-pixel pen covers one pixel beyond the width and height.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void CLMProgressBar::PaintProgress(QPainter& painter, const QRect& rect) const {
    const int left = rect.left();
    const int top = rect.top();
    // Right lies two pixels inside the width: a 100-pixel bar at x 0 gets right 98, so the outline
    // covers columns 0 to 98 and column 99 stays unpainted.
    const int right = rect.left() + rect.width() - 2;
    const int bottom = rect.top() + rect.height() - 1;

    // Outline in the shadow colour: bottom, top, left and right edges, one pixel wide.
    const QColor shadow = palette().color(QPalette::Dark);
    painter.fillRect(Edges(left, bottom, right + 1, bottom + 1), shadow);
    painter.fillRect(Edges(left, top, right + 1, top + 1), shadow);
    painter.fillRect(Edges(left, top, left + 1, bottom), shadow);
    painter.fillRect(Edges(right, top, right + 1, bottom), shadow);

    painter.fillRect(Edges(left + 1, top + 1, right, bottom), QColor(0xE0, 0xE0, 0xE0));
    painter.fillRect(Edges(left + 1, top + 1, right, top + 2), Qt::black);
    painter.fillRect(Edges(left + 1, top + 1, left + 2, bottom), Qt::black);

    // Unsigned arithmetic, as the painting always did; whatever runs past the control is
    // clipped away.
    const uint32_t span = static_cast<uint32_t>(right - (left + 2));
    // On that 100-pixel bar span is 98 - 2 = 96, so 50 percent gives 96 * 50 / 100 = 48 and
    // fillEnd 50; fillEnd is capped at one past the last column.
    const uint64_t reach = static_cast<uint64_t>(span * static_cast<uint32_t>(position) / 100u) +
                           static_cast<uint64_t>(left + 2);
    const int fillEnd = static_cast<int>(std::min<uint64_t>(reach, rect.right() + 1));
    const bool greyMode = mode == kGreyProgress;
    FillVerticalGradient(painter, Edges(left + 2, top + 2, fillEnd, bottom),
                         ColorFromRef(greyMode ? gradientTop2 : gradientTop3),
                         ColorFromRef(greyMode ? gradientBottom2 : gradientBottom3));

    const QString percent = QStringLiteral("%1%").arg(position);
    const QRect textRect = Edges(left + 1, top + 2, right - 1, bottom - 1);
    constexpr int kFlags = Qt::AlignCenter | Qt::TextSingleLine;
    // The first pass is clipped to the fill and drawn in colourB, the second to the part right of
    // fillEnd in colourA.
    painter.setClipRect(Edges(left + 2, top + 2, fillEnd, bottom));
    painter.setPen(ColorFromRef(colourB));
    painter.drawText(textRect, kFlags, percent);
    painter.setClipRect(Edges(fillEnd + 1, top + 2, right, bottom));
    painter.setPen(ColorFromRef(colourA));
    painter.drawText(textRect, kFlags, percent);
    painter.setClipping(false);
}

}  // namespace lumio::gui
