/*
 * Builds the real Desktop by binding each std::function to Qt's desktop services, message boxes
 * and folder dialog, and playSound to a ResultSound that is made lazily. The message-box helpers
 * pass caption and text in Qt's title-then-text order.
 */
#include "gui/desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <memory>

#include "gui/result_sound.h"

namespace lumio::gui {

Desktop Desktop::System() {
    Desktop desktop;
    desktop.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    desktop.showError = [](QWidget* parent, const QString& text, const QString& caption) {
        QMessageBox::critical(parent, caption, text);
    };
    desktop.chooseFolder = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QString(), start);
    };
    desktop.askYesNo = [](QWidget* parent, const QString& text, const QString& caption) {
        return QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
    desktop.inform = [](QWidget* parent, const QString& text, const QString& caption) {
        QMessageBox::information(parent, caption, text);
    };
    // Made on the first sound, so a program that never plays one never loads the audio stack.
    auto player = std::make_shared<std::unique_ptr<ResultSound>>();
    // The player sits in a shared_ptr captured by the lambda, so all copies of this Desktop share
    // one ResultSound, which is freed with the last copy.
    desktop.playSound = [player](const QString& file) {
        if (!*player) {
            *player = std::make_unique<ResultSound>();
        }
        (*player)->Play(file);
    };
    return desktop;
}

}  // namespace lumio::gui
