/*
 * Builds a modal picker over stream summaries. The constructor adds one list row per stream in
 * vector order, so a row number is also that stream's index in the vector. Chosen maps the
 * dialog's result back to that row, and AskForStream runs the whole exchange in one call. The
 * layout is fixed-size, so the window takes the size that the list's minimum sizes ask for.
 */
#include "gui/stream_pick_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/lang_text.h"

namespace lumio::gui {

StreamPickDialog::StreamPickDialog(const std::vector<StreamSummary>& streams, int preselected,
                                   QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Text("STREAMDLG", "IDS_STREAM_TITLE"));
    auto* prompt = new QLabel(Text("STREAMDLG", "IDS_STREAM_PROMPT"), this);
    prompt->setWordWrap(true);
    list_ = new QListWidget(this);
    for (const StreamSummary& stream : streams) {
        list_->addItem(RowText(stream));
    }
    // An out-of-range preselection, such as -1 or a value past the last row, leaves no row
    // current; accepting then makes Chosen return -1, because QListWidget's currentRow is -1 when
    // no row is current.
    if (preselected >= 0 && preselected < list_->count()) {
        list_->setCurrentRow(preselected);
    }
    // Rows are short: the list shows them all without a scroll bar up to a dozen.
    const int rows = std::min(list_->count(), 12);
    // One row's height hint times at most 12 rows, plus both frame edges and 4 pixels. With 5
    // streams of 18-pixel rows the height is 90 plus frames and 4. With no streams, rows is 0 and
    // only the frame and slack remain.
    list_->setMinimumHeight(list_->sizeHintForRow(0) * rows + 2 * list_->frameWidth() + 4);
    // The width follows the widest row text, plus the frame on both sides and 24 pixels of room.
    list_->setMinimumWidth(list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 24);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Text("PREFERENCEDLG", "IDS_PREFERENCE_OK"));
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(Text("PREFERENCEDLG", "IDS_PREFERENCE_CANCEL"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click accepts at once; the row that was double-clicked is what Chosen then reads as
    // the current row.
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    // SetFixedSize makes the dialog take the layout's size hint and keeps the user from resizing
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int StreamPickDialog::Chosen() const {
    // result() is Accepted only after accept(), so Cancel, Escape or closing the window all give
    // -1.
    return result() == QDialog::Accepted ? list_->currentRow() : -1;
}

QString StreamPickDialog::RowText(const StreamSummary& stream) {
    // Fields are joined by four spaces, and the size in bytes is divided by 1048576 and shown with
    // one decimal: 12900000 bytes gives "12.3 MB".
    QString text = QString::number(stream.formatTag) + QStringLiteral("    ") +
                   QString::fromStdString(stream.container).toUpper() + QStringLiteral("    ") +
                   QString::fromStdString(stream.resolution);
    // A negative size means unknown, and the size part is left off; a size of zero still shows as
    // "0.0 MB".
    if (stream.size >= 0) {
        text += QStringLiteral("    ") + QString::number(double(stream.size) / 1048576.0, 'f', 1) +
                QStringLiteral(" MB");
    }
    return text;
}

int AskForStream(QWidget* parent, const std::vector<StreamSummary>& streams, int preselected) {
    StreamPickDialog dialog(streams, preselected, parent);
    // The return value of exec is not needed, because Chosen reads the dialog's result itself.
    dialog.exec();
    return dialog.Chosen();
}

}  // namespace lumio::gui
