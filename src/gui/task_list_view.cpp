/*
 * Shows a TaskListModel as a row-selecting table and turns menu choices, keys and double-clicks
 * into Command values. Run first collects the selected task ids, then looks each one up again by
 * id before acting, because Remove and Retry change the rows while the loop runs. RunOn sends each
 * command to the model or to the desktop opener. The context menu's actions are created once, in
 * kCommandTexts order, and Retranslate depends on that order to retitle them.
 */
#include "gui/task_list_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "gui/lang_text.h"

namespace lumio::gui {
namespace {

constexpr const char* kSection = "DOWNLOADLIST";

struct CommandText {
    TaskListView::Command command;
    const char* key;
};
// This order sets the menu's order and is also how Retranslate pairs the texts with
// menu_->actions(), by index.
constexpr CommandText kCommandTexts[] = {
    {TaskListView::kPauseResume, "IDS_LIST_PAUSERESUME"},
    {TaskListView::kStop, "IDS_LIST_STOP"},
    {TaskListView::kRetry, "IDS_LIST_RETRY"},
    {TaskListView::kOpen, "IDS_LIST_OPEN"},
    {TaskListView::kShowFolder, "IDS_LIST_SHOWFOLDER"},
    {TaskListView::kCopyAddress, "IDS_LIST_COPYADDRESS"},
    {TaskListView::kRemove, "IDS_LIST_REMOVE"},
};

// The progress column as the style's progress bar.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        // The bar is inset 2 pixels on each side, so bars in adjacent rows do not touch.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        // The fill comes from kPercentRole as a number; the display text, such as "42%", is drawn
        // over the bar.
        bar.progress = index.data(TaskListModel::kPercentRole).toInt();
        bar.text = index.data().toString();
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        const QWidget* widget = option.widget;
        // Falls back to the application style when the option carries no widget.
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

}  // namespace

QUrl FolderToShow(const QString& finalPath, const std::string& saveDirectory) {
    // A recorded path that is no longer on disk falls back to the save directory, as does a task
    // with no file yet.
    if (!finalPath.isEmpty() && QFileInfo::exists(finalPath)) {
        return QUrl::fromLocalFile(QFileInfo(finalPath).absolutePath());
    }
    return QUrl::fromLocalFile(QString::fromStdString(saveDirectory));
}

TaskListView::TaskListView(TaskListModel& model, OpenOnDesktopFn open, QWidget* parent)
    : QTableView(parent), model_(model), open_(std::move(open)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("taskList"));
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
    // Only the title stretches; with stretching of the last section off, the State column keeps
    // its set width.
    horizontalHeader()->setSectionResizeMode(TaskListModel::kTitle, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(TaskListModel::kProgress, QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(40);
    // Figures need little room; the title takes what is left.
    horizontalHeader()->setDefaultSectionSize(76);
    setColumnWidth(TaskListModel::kFormat, 120);
    setColumnWidth(TaskListModel::kProgress, 90);
    setColumnWidth(TaskListModel::kSpeed, 110);
    setColumnWidth(TaskListModel::kState, 100);
    setItemDelegateForColumn(TaskListModel::kProgress, new ProgressDelegate(this));
    for (const CommandText& entry : kCommandTexts) {
        QAction* action = menu_->addAction(QString());
        // The command is stored in the action's data and also captured by the triggered handler,
        // which runs it on the selection.
        action->setData(entry.command);
        connect(action, &QAction::triggered, this,
                [this, command = entry.command] { Run(command); });
    }
    // A double-click acts on every selected row, not only the one that was clicked.
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { Run(kPauseResume); });
    Retranslate();
}

int TaskListView::WidthForReadableTitles() const {
    constexpr int kTitleWidth = 240;
    // Uses the current widths, so a user's resizing counts. With the defaults set here, site, size
    // and time left at 76 each plus 120, 90, 110 and 100 make 648; with 240 for the title that is
    // 888, before the frames and scroll bar are added.
    int width = kTitleWidth + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < TaskListModel::kColumns; ++column) {
        if (column != TaskListModel::kTitle) {
            width += columnWidth(column);
        }
    }
    return width;
}

void TaskListView::Retranslate() {
    const QList<QAction*> actions = menu_->actions();
    for (std::size_t i = 0; i < std::size(kCommandTexts); ++i) {
        // Action i is paired with entry i, so no other action may be added to menu_ before these.
        actions[static_cast<int>(i)]->setText(Text(kSection, kCommandTexts[i].key));
    }
    menu_->setAccessibleName(Text(kSection, "IDS_LIST_NAME"));
    setAccessibleName(Text(kSection, "IDS_LIST_NAME"));
    model_.Retranslate();
}

std::vector<TaskId> TaskListView::SelectedTasks() const {
    std::vector<int> rows;
    // selectedRows lists fully selected rows in selection order, hence the sort into row order.
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    std::vector<TaskId> ids;
    for (int row : rows) {
        ids.push_back(model_.RowAt(row).id);
    }
    return ids;
}

void TaskListView::Run(Command command) {
    QStringList addresses;
    for (TaskId id : SelectedTasks()) {
        // A row is found again by id because an earlier command in this loop, such as Remove or
        // Retry, may have erased rows and shifted the rest.
        const int row = model_.RowOf(id);
        if (row < 0) {
            continue;
        }
        if (command == kCopyAddress) {
            // Addresses are collected and put on the clipboard once, one per line, so each address
            // does not overwrite the one before.
            addresses << TaskAddress(model_.RowAt(row));
        } else {
            RunOn(command, model_.RowAt(row));
        }
    }
    if (!addresses.isEmpty()) {
        QApplication::clipboard()->setText(addresses.join(QLatin1Char('\n')));
    }
}

QString TaskListView::TaskAddress(const TaskListModel::Row& row) {
    return QString::fromStdString(
        row.request.kind == TaskKind::kConvertFile ? row.request.sourceFile : row.request.address);
}

void TaskListView::RunOn(Command command, const TaskListModel::Row& row) {
    const TaskId id = row.id;
    switch (command) {
        case kPauseResume:
            model_.PauseOrResume(id);
            break;
        case kStop:
            model_.Stop(id);
            break;
        case kRetry:
            model_.Retry(id);
            break;
        case kOpen:
            // Open does nothing until the task has a final path.
            if (!row.finalPath.isEmpty()) {
                open_(QUrl::fromLocalFile(row.finalPath));
            }
            break;
        case kShowFolder:
            open_(FolderToShow(row.finalPath, row.request.saveDirectory));
            break;
        case kRemove:
            model_.Remove(id);
            break;
        case kCopyAddress:
            // Copying is done for the whole selection in Run, so there is nothing to do per row.
            break;
    }
}

void TaskListView::keyPressEvent(QKeyEvent* event) {
    // Space acts only with no modifiers, so combinations such as Ctrl+Space keep the table's own
    // selection handling.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Run(kPauseResume);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        Run(kRemove);
        return;
    }
    QTableView::keyPressEvent(event);
}

void TaskListView::contextMenuEvent(QContextMenuEvent* event) {
    // Every command acts on the selection, so with nothing selected no menu appears.
    if (selectionModel()->selectedRows().isEmpty()) {
        return;
    }
    menu_->popup(event->globalPos());
}

}  // namespace lumio::gui
