#pragma once

#include <QTimer>
#include <functional>

#include "gui/corner_window.h"

class QLabel;
class QPushButton;

namespace lumio::gui {

// The pop-up after a success (dialog 140): the finished file's name, the sentence and the
// "Open Folder..." button. It slides in, closes itself by its timer after the slide-in, slides
// out on every close and then deletes itself. Each success gets its own pop-up.
class CompletionPopup : public CornerWindow {
    Q_OBJECT

public:
    struct Timing {
        int slideInMs = 1000;
        int shownMs = 5000;  // timer 32777, from the end of the slide-in
        int slideOutMs = 500;
    };

    // converted: whether the file was converted or saved as it was downloaded; the sentence
    // says which.
    CompletionPopup(const QString& fileName, bool converted, std::function<void()> openFolder,
                    QWidget* parent, Timing timing);
    CompletionPopup(const QString& fileName, bool converted, std::function<void()> openFolder,
                    QWidget* parent)
        : CompletionPopup(fileName, converted, std::move(openFolder), parent, Timing()) {}

    // The sentence under the file's name.
    static QString Sentence(bool converted);

    // Places the pop-up and slides it in.
    void Present();
    // Shows it where the window system puts it, without sliding (where a window cannot place
    // itself in a corner); it closes itself after the same time.
    void ShowInPlace();

    QLabel* IconLabel() const { return icon_; }
    QLabel* FileNameLabel() const { return fileName_; }
    QLabel* SentenceLabel() const { return sentence_; }
    QPushButton* OpenFolderButton() const { return button_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Timing timing_;
    QTimer timer_;
    bool closing_ = false;
    bool slidOut_ = false;
    bool inPlace_ = false;
    QLabel* icon_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLabel* sentence_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace lumio::gui
