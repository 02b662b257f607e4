#include "gui/url_edit.h"

#include <QApplication>

#include <QFocusEvent>
#include <QMouseEvent>

#include "gui/lang_text.h"

namespace lumio::gui {

CMyEdit::CMyEdit(QWidget* parent) : QLineEdit(parent), hint_(Text("MESSAGE", "IDS_DEFAULTURL")) {
    connect(this, &QLineEdit::textChanged, this, &CMyEdit::OnTextChanged);
    UpdateTextColour();
}

void CMyEdit::ShowHint(const QString& hint) {
    hint_ = hint;
    PutHintIn();
    UpdateTextColour();
}

// From its start: setText leaves the caret at the end, and a hint longer than the box (the
// German one) would show only its tail.
void CMyEdit::PutHintIn() {
    setText(hint_);
    setCursorPosition(0);
}

void CMyEdit::focusInEvent(QFocusEvent* event) {
    // A popup menu closing hands the focus back without it ever having left the box.
    if (event->reason() == Qt::PopupFocusReason) {
        QLineEdit::focusInEvent(event);
        return;
    }
    QLineEdit::focusInEvent(event);
    hasFocus_ = true;
    if (text() == hint_) {
        clear();
    }
    if (event->reason() == Qt::ActiveWindowFocusReason) {
        selectAll();
    } else {
        clickSelectPending_ = true;
    }
    UpdateTextColour();
}

void CMyEdit::mousePressEvent(QMouseEvent* event) {
    const bool hadSelection = hasSelectedText();
    QLineEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (clickSelectPending_ && !hadSelection && text() != hint_) {
        selectAll();
    }
    clickSelectPending_ = false;
}

void CMyEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    lastText_ = text();
    hasFocus_ = false;
    if (text().isEmpty()) {
        PutHintIn();
    }
    deselect();
    UpdateTextColour();
}

void CMyEdit::OnTextChanged(const QString& text) {
    UpdateTextColour();
    if (text != lastText_) {
        emit urlEdited();
    }
}

void CMyEdit::UpdateTextColour() {
    // The theme's text colour (black in the skin) while typing; grey while the hint stands in
    // for an address. The theme's, not black: a dark desktop's box is dark.
    const bool grey = !hasFocus_ && (text().isEmpty() || text() == hint_);
    QPalette colours = palette();
    const QColor wanted =
        grey ? QColor(0x80, 0x80, 0x80) : QApplication::palette(this).color(QPalette::Text);
    if (colours.color(QPalette::Text) != wanted) {
        colours.setColor(QPalette::Text, wanted);
        setPalette(colours);
    }
}

}  // namespace lumio::gui
