#pragma once

#include <QDialog>

class QLabel;

namespace lumio::gui {

class CPictureEx;

// The small window shown while the program stops (dialog 144): the animated picture and
// "Please wait when ... is exiting ...". It runs on the GUI thread while the stopping runs on
// a helper thread; neither Enter, Escape nor its close button end it, only Finish does.
class ExitWaitWindow : public QDialog {
    Q_OBJECT

public:
    explicit ExitWaitWindow(QWidget* parent);

    // Ends the window once the program has stopped.
    void Finish();
    CPictureEx* Picture() const { return picture_; }
    QLabel* Message() const { return message_; }

public slots:
    void reject() override {}
    void accept() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CPictureEx* picture_ = nullptr;
    QLabel* message_ = nullptr;
    bool finished_ = false;
};

}  // namespace lumio::gui
