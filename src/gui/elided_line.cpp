#include "gui/elided_line.h"

#include <QPainter>
#include <QStyle>

namespace lumio::gui {

QString ElidedLine::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLine::UpdateTip() {
    const QString tip = ShownText() == text() ? QString() : text();
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

void ElidedLine::paintEvent(QPaintEvent*) {
    // A new text is painted before it is seen: the tooltip follows it here.
    UpdateTip();
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

void ElidedLine::resizeEvent(QResizeEvent* event) {
    CMyStatic::resizeEvent(event);
    UpdateTip();
}

}  // namespace lumio::gui
