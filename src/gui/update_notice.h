#pragma once

#include <QLabel>
#include <QTimer>
#include <functional>

#include "gui/corner_window.h"

namespace lumio::gui {

// The link of the notice: blue underlined text under the hand cursor; a click opens the page.
class NoticeLink : public QLabel {
    Q_OBJECT

public:
    explicit NoticeLink(const QString& address, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The notice that another version exists (dialog 141): slides in, stays 10 s, slides out and
// is only hidden; the program keeps it until it ends.
class UpdateNotice : public CornerWindow {
    Q_OBJECT

public:
    struct Timing {
        int slideInMs = 1000;
        int shownMs = 10000;  // timer 32777
        int slideOutMs = 500;
    };

    UpdateNotice(const QString& downloadPage, std::function<void(const QUrl&)> open,
                 QWidget* parent, Timing timing);
    UpdateNotice(const QString& downloadPage, std::function<void(const QUrl&)> open,
                 QWidget* parent)
        : UpdateNotice(downloadPage, std::move(open), parent, Timing()) {}

    void Present();
    NoticeLink* Link() const { return link_; }
    QLabel* Headline() const { return headline_; }

private:
    void ApplyTexts();

    Timing timing_;
    QTimer timer_;
    QLabel* headline_ = nullptr;
    QLabel* invitation_ = nullptr;
    NoticeLink* link_ = nullptr;
};

}  // namespace lumio::gui
