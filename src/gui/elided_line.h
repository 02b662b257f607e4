#pragma once

#include "gui/see_through_controls.h"

namespace lumio::gui {

// A line of text that never asks for more width than the layout gives it: a text longer than
// the line ends in an ellipsis and is shown whole as the tooltip. text() and the accessible
// name stay the whole text.
class ElidedLine : public CMyStatic {
    Q_OBJECT

public:
    explicit ElidedLine(QWidget* parent = nullptr) : CMyStatic(parent) {}

    // What the line shows at its present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateTip();
};

}  // namespace lumio::gui
