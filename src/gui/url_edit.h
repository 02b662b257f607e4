#pragma once

#include <QLineEdit>
#include <QString>

namespace lumio::gui {

// The URL box: a grey hint while it is empty and unfocused, a first click after the focus came
// from elsewhere selects the whole address, and every change against the text it had when it
// last lost the focus is reported as urlEdited (message 1130 of the window).
class CMyEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CMyEdit(QWidget* parent = nullptr);

    // Replaces the hint and puts it into the box, whatever it showed.
    void ShowHint(const QString& hint);
    const QString& hint() const { return hint_; }
    bool ShowsHint() const { return text() == hint_; }

signals:
    void urlEdited();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void OnTextChanged(const QString& text);
    void UpdateTextColour();
    void PutHintIn();

    bool clickSelectPending_ = false;
    bool hasFocus_ = false;
    QString hint_;
    QString lastText_;
};

}  // namespace lumio::gui
