// The main window's rows and columns. Every place, gap and height comes from the dialog
// template (in dialog units of the window's font), so at the designed texts the window looks
// as the template draws it; a longer text widens its control, and the fields beside it give
// way or the window grows.

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <algorithm>

#include "gui/dialog_units.h"
#include "gui/lumio_window.h"
#include "gui/progress_bar.h"
#include "gui/see_through_controls.h"
#include "gui/url_edit.h"

namespace lumio::gui {
namespace {

constexpr std::size_t kQualityCaption = 3;  // the one caption not in the captions' column

// Fills a grid of four columns (the lines' left overhang, the captions, the fields, the
// lines' right overhang) row by row from the top, each row at its template place.
class TemplateRows {
public:
    TemplateRows(QWidget* canvas, const DialogUnits& du) : du_(du), grid_(new QGridLayout(canvas)) {
        grid_->setSpacing(0);
        // The lines run from 2 to 365 units, the controls from 4 to 362, the fields start at
        // 53 units at the least; the window is 367 units wide at the least.
        grid_->setContentsMargins(du.X(2), 0, du.X(367) - du.X(365), 0);
        grid_->setColumnMinimumWidth(0, du.X(4) - du.X(2));
        grid_->setColumnMinimumWidth(1, du.X(53) - du.X(4));
        grid_->setColumnStretch(2, 1);
        grid_->setColumnMinimumWidth(3, du.X(365) - du.X(362));
        canvas->setMinimumWidth(du.X(367));
    }

    // A separator line at y units.
    void Line(int y) {
        GapTo(du_.Y(y));
        auto* line = new QFrame(grid_->parentWidget());
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setFixedHeight(2);
        grid_->addWidget(line, row_++, 0, 1, 4);
        bottom_ = du_.Y(y) + 2;
    }

    // A row whose tallest control spans top to bottom units; caption (may be null) in the
    // captions' column, fields in the fields' column. A row whose texts need more height grows
    // evenly around its middle, so the rows around it stay where they are.
    void Row(int top, int bottom, CMyStatic* caption, QLayout* fields) {
        if (caption != nullptr) {
            // The caption keeps one gap to its field, however long it grows.
            caption->setContentsMargins(0, 0, du_.X(2), 0);
        }
        const int height = std::max({du_.Y(bottom) - du_.Y(top), fields->sizeHint().height(),
                                     caption != nullptr ? caption->sizeHint().height() : 0});
        const int rowTop = (du_.Y(top) + du_.Y(bottom) - height) / 2;
        GapTo(rowTop);
        grid_->setRowMinimumHeight(row_, height);
        if (caption != nullptr) {
            grid_->addWidget(caption, row_, 1, Qt::AlignLeft | Qt::AlignVCenter);
        }
        grid_->addLayout(fields, row_++, 2);
        bottom_ = rowTop + height;
    }

    // The canvas ends at y units.
    void End(int y) { GapTo(du_.Y(y)); }

private:
    void GapTo(int pixels) {
        if (pixels > bottom_) {
            grid_->addItem(
                new QSpacerItem(0, pixels - bottom_, QSizePolicy::Minimum, QSizePolicy::Fixed),
                row_++, 0);
        }
        bottom_ = pixels;
    }

    const DialogUnits& du_;
    QGridLayout* grid_;
    int row_ = 0;
    int bottom_ = 0;  // pixels
};

// A button as large as the template's, wider when its text needs it.
void Size(QPushButton* button, const DialogUnits& du, QRect units) {
    SetTemplateSize(button, du, units);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A line of text whose width the layout decides alone: a long video name or status never
// widens the window.
void TakesWhatIsLeft(QLabel* value) {
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// What follows a row's first field: a gap in pixels, then a control.
struct Beside {
    int gap;
    QWidget* control;
};

QHBoxLayout* Fields(QWidget* first, std::initializer_list<Beside> rest = {}) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    if (first != nullptr) {
        row->addWidget(first);
    }
    for (const Beside& next : rest) {
        row->addSpacing(next.gap);
        row->addWidget(next.control);
    }
    return row;
}

}  // namespace

void LumioWindow::BuildLayout() {
    const DialogUnits du(font());
    Size(help_, du, {309, 35, 53, 12});
    Size(browse_, du, {237, 73, 49, 12});
    Size(showFolder_, du, {287, 73, 75, 12});
    Size(open_, du, {309, 130, 53, 12});
    Size(start_, du, {245, 153, 61, 16});
    Size(optionsButton_, du, {309, 155, 53, 12});
    Size(addToQueue_, du, {0, 153, 16, 16});
    url_->setFixedHeight(du.Height(55, 12));
    saveDir_->setFixedHeight(du.Height(73, 12));
    output_->setFixedHeight(du.Height(95, 12));
    output_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The list ends where the quality's caption keeps its place; it gives way to longer
    // captions on either side.
    output_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    quality_->setMinimumWidth(du.X(362) - du.X(237));
    quality_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    progress_->setFixedHeight(du.Height(157, 9));
    progress_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    captions_[kQualityCaption]->setMinimumWidth(du.Width(192, 41));
    TakesWhatIsLeft(title_);
    TakesWhatIsLeft(status_);

    TemplateRows rows(centralWidget(), du);
    QHBoxLayout* helpRow = Fields(nullptr);
    helpRow->addStretch();
    helpRow->addWidget(help_);
    rows.Row(35, 47, nullptr, helpRow);
    rows.Line(50);
    QHBoxLayout* urlRow = Fields(url_);
    urlRow->addSpacing(du.X(362) - du.X(361));  // the box ends a unit short of the buttons
    rows.Row(55, 67, captions_[0], urlRow);
    rows.Row(
        73, 85, captions_[1],
        Fields(saveDir_, {{du.X(237) - du.X(235), browse_}, {du.X(287) - du.X(286), showFolder_}}));
    rows.Line(90);

    QHBoxLayout* outputRow = Fields(output_, {{du.X(192) - du.X(175), captions_[kQualityCaption]},
                                              {du.X(237) - du.X(233), quality_}});
    outputRow->setStretchFactor(output_, 1);
    rows.Row(95, 107, captions_[2], outputRow);
    rows.Line(114);

    rows.Row(119, 127, captions_[4], Fields(title_));
    rows.Row(130, 142, captions_[5], Fields(status_, {{du.X(309) - du.X(307), open_}}));
    rows.Line(146);
    rows.Row(153, 169, captions_[6],
             Fields(progress_, {{du.X(245) - du.X(242), start_},
                                {du.X(245) - du.X(242), addToQueue_},
                                {du.X(309) - du.X(306), optionsButton_}}));
    rows.End(179);
}

}  // namespace lumio::gui
