#pragma once

#include <QLabel>
#include <QPushButton>

namespace lumio::gui {

// A button that fills nothing behind its face, so the window's banner shows around and, with
// a translucent skin, through it.
class CMyButton : public QPushButton {
    Q_OBJECT

public:
    explicit CMyButton(QWidget* parent = nullptr) : QPushButton(parent) {
        setAutoFillBackground(false);
        setAttribute(Qt::WA_NoSystemBackground);
    }
};

// A label without a background of its own. Its shown text is its accessible name, so a screen
// reader announces a value as it changes; the field it shows is its description.
class CMyStatic : public QLabel {
    Q_OBJECT

public:
    explicit CMyStatic(QWidget* parent = nullptr) : QLabel(parent) {
        setAutoFillBackground(false);
        setAttribute(Qt::WA_NoSystemBackground);
    }
};

}  // namespace lumio::gui
