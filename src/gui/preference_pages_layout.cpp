// The Preferences pages' rows and columns. Places, gaps and sizes come from the dialog
// templates (in dialog units of the page's font), so at the designed texts a page looks as
// the template draws it; a longer text widens its control and what stands beside it moves
// along, and the page grows when it must.

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/dialog_units.h"
#include "gui/download_options_group.h"
#include "gui/preference_pages.h"

namespace lumio::gui {
namespace {

// Lays out a group box's content (contentUnits) at its template place in the box
// (groupUnits), both in units of the page: the box keeps the template's size while the content
// fits, and grows with a longer text only by what the text needs beyond the template's room
// on the right. The room the style gives the box's frame and title counts towards the margins.
void PlaceInGroup(QGroupBox* group, QLayout* content, const DialogUnits& du, QRect groupUnits,
                  QRect contentUnits) {
    group->ensurePolished();
    const QRect box =
        du.Rect(groupUnits.x(), groupUnits.y(), groupUnits.width(), groupUnits.height());
    const QRect inner =
        du.Rect(contentUnits.x(), contentUnits.y(), contentUnits.width(), contentUnits.height());
    const QMargins frame = group->contentsMargins();
    const int leastRightGap = du.X(12);
    content->setContentsMargins(
        std::max(0, inner.left() - box.left() - frame.left()),
        std::max(0, inner.top() - box.top() - frame.top()),
        std::max(0, std::min(box.right() - inner.right(), leastRightGap) - frame.right()),
        std::max(0, box.bottom() - inner.bottom() - frame.bottom()));
    group->setMinimumSize(box.size());
}

void Exactly(QWidget* control, const DialogUnits& du, QRect units) {
    control->setFixedSize(du.Width(units.x(), units.width()), du.Height(units.y(), units.height()));
}

// A label that keeps a gap of gapUnits to the box it labels, which starts at fieldX units.
void Caption(QLabel* label, const DialogUnits& du, int x, int fieldX, int gapUnits) {
    label->setContentsMargins(0, 0, du.X(fieldX) - du.X(fieldX - gapUnits), 0);
    label->setMinimumWidth(du.X(fieldX) - du.X(x));
}

QGridLayout* PageGrid(QWidget* page, const DialogUnits& du) {
    auto* grid = new QGridLayout(page);
    grid->setSpacing(0);
    grid->setContentsMargins(du.X(7), du.Y(7), 0, 0);
    return grid;
}

void FixedGap(QGridLayout* grid, int row, int pixels) {
    grid->addItem(new QSpacerItem(0, pixels, QSizePolicy::Minimum, QSizePolicy::Fixed), row, 0);
}

}  // namespace

void CTabGeneral::BuildLayout() {
    const DialogUnits du(font());
    SetTemplateSize(checkUpdateBox, du, {18, 20, 130, 10});
    SetTemplateSize(playSoundBox, du, {17, 64, 130, 10});
    SetTemplateSize(popupBox, du, {151, 64, 130, 10});
    SetTemplateSize(explorerBox, du, {17, 76, 130, 10});
    SetTemplateSize(chooseStreamBox, du, {17, 112, 264, 10});

    auto* update = new QVBoxLayout(updateGroup_);
    PlaceInGroup(updateGroup_, update, du, {7, 7, 282, 32}, {18, 20, 130, 10});
    update->addWidget(checkUpdateBox);

    auto* after = new QGridLayout(afterGroup_);
    PlaceInGroup(afterGroup_, after, du, {7, 50, 281, 43}, {17, 64, 264, 22});
    after->setHorizontalSpacing(du.X(151) - du.X(147));
    after->setVerticalSpacing(du.Y(76) - du.Y(74));
    after->addWidget(playSoundBox, 0, 0);
    after->addWidget(popupBox, 0, 1);
    after->addWidget(explorerBox, 1, 0);

    QGridLayout* page = PageGrid(this, du);
    page->addWidget(updateGroup_, 0, 0, Qt::AlignLeft);
    FixedGap(page, 1, du.Y(50) - du.Y(39));
    page->addWidget(afterGroup_, 2, 0, Qt::AlignLeft);
    // Below the template's two groups, in their style: the program's own download option.
    auto* downloads = new QVBoxLayout(downloadsGroup_);
    PlaceInGroup(downloadsGroup_, downloads, du, {7, 100, 281, 30}, {17, 112, 264, 10});
    downloads->addWidget(chooseStreamBox);
    FixedGap(page, 3, du.Y(100) - du.Y(93));
    page->addWidget(downloadsGroup_, 4, 0, Qt::AlignLeft);
    FixedGap(page, 5, du.Y(100) - du.Y(93));
    page->addWidget(queueGroup, 6, 0);
    page->setRowStretch(7, 1);
    page->setColumnStretch(1, 1);
}

void CTabProxy::BuildLayout() {
    const DialogUnits du(font());
    SetTemplateSize(useProxyBox, du, {19, 7, 100, 10});
    SetTemplateSize(loginBox, du, {19, 36, 150, 10});
    // The boxes hold what the user types, never a text of the language: template sizes.
    Exactly(serverBox, du, {57, 19, 72, 14});
    Exactly(userBox, du, {57, 50, 72, 14});
    Exactly(passwordBox, du, {189, 50, 72, 14});
    Exactly(portBox, du, {177, 19, 27, 14});
    SetTemplateSize(systemButton, du, {214, 19, 70, 14});
    Caption(serverLabel_, du, 19, 57, 2);
    Caption(userLabel_, du, 19, 57, 2);
    Caption(portLabel_, du, 150, 177, 1);
    Caption(passwordLabel_, du, 145, 189, 2);

    // Three rows in the frame: server, port and the system button; the login option; user
    // and password. The boxes of the first and the last row share their column.
    auto* rows = new QGridLayout(frame_);
    rows->setSpacing(0);
    PlaceInGroup(frame_, rows, du, {7, 10, 289, 62}, {19, 19, 265, 45});
    auto* serverRest = new QHBoxLayout;
    serverRest->setSpacing(0);
    serverRest->addSpacing(du.X(150) - du.X(129));
    serverRest->addWidget(portLabel_);
    serverRest->addWidget(portBox);
    serverRest->addSpacing(du.X(214) - du.X(204));
    serverRest->addWidget(systemButton);
    auto* userRest = new QHBoxLayout;
    userRest->setSpacing(0);
    userRest->addSpacing(du.X(145) - du.X(129));
    userRest->addWidget(passwordLabel_);
    userRest->addWidget(passwordBox);
    userRest->addStretch();
    rows->addWidget(serverLabel_, 0, 0);
    rows->addWidget(serverBox, 0, 1);
    rows->addLayout(serverRest, 0, 2);
    FixedGap(rows, 1, du.Y(36) - du.Y(33));
    rows->addWidget(loginBox, 2, 0, 1, 3, Qt::AlignLeft);
    FixedGap(rows, 3, du.Y(50) - du.Y(46));
    rows->addWidget(userLabel_, 4, 0);
    rows->addWidget(userBox, 4, 1);
    rows->addLayout(userRest, 4, 2);

    // The option stands on the frame's top line as its title: it starts above the frame and
    // covers the line behind its text.
    QGridLayout* page = PageGrid(this, du);
    page->setColumnMinimumWidth(0, du.X(19) - du.X(7));
    page->setRowMinimumHeight(0, du.Y(10) - du.Y(7));
    page->addWidget(frame_, 1, 0, 1, 3);
    page->addWidget(useProxyBox, 0, 1, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    page->setRowStretch(2, 1);
    page->setColumnStretch(3, 1);
}

}  // namespace lumio::gui
