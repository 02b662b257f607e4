/*
 * A fixed-size dialog with an animated picture and a waiting message, laid out in dialog units
 * taken from its own font. Its close event is ignored until Finish sets finished_, and the
 * overridden accept and reject do nothing, so only Finish ends it.
 */
#include "gui/exit_wait_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>

#include "gui/app_icon.h"
#include "gui/dialog_units.h"
#include "gui/lang_text.h"
#include "gui/picture_control.h"
#include "platform/data_folder.h"
#include "ui/main_window.h"

namespace lumio::gui {
namespace {

QByteArray ExitPicture() {
    QFile file(QString::fromStdString(platform::DataFolder()) +
               QStringLiteral("/Images/exiting.gif"));
    // An unreadable file gives empty data, and the picture is drawn only when Load accepts it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

ExitWaitWindow::ExitWaitWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QString::fromUtf8(kProductName));
    const QIcon icon = ApplicationIcon();
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    const DialogUnits du(font());
    setFixedSize(du.X(280), du.Y(50));
    picture_ = new CPictureEx(this);
    picture_->setGeometry(du.Rect(22, 12, 25, 25));
    if (picture_->Load(ExitPicture())) {
        picture_->Draw();
    }
    message_ = new QLabel(Text("ANIMATEDDLG", "IDS_ANIMATEDPROGRESS"), this);
    // Wider than the designed 197 units, so the sentence is whole in any font.
    message_->setGeometry(du.Rect(60, 19, 216, 15));
}

void ExitWaitWindow::Finish() {
    // finished_ must be set before close(), or closeEvent ignores the close.
    finished_ = true;
    picture_->Stop();
    close();
}

void ExitWaitWindow::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace lumio::gui
