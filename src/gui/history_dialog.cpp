/*
 * Shows the ended tasks of a TaskStore in a filterable table. HistoryModel keeps only the tasks
 * whose state is not unfinished, newest update first, and serves title, state, final file and
 * update time as columns. HistoryDialog puts the model behind a case-insensitive
 * QSortFilterProxyModel and maps the selected view row back to the model's task. It hands that
 * task's file, or its folder, to the open callback. Reload re-reads the whole store, and clearing
 * goes through the store and then reloads.
 */
#include "gui/history_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/lang_text.h"

namespace lumio::gui {
namespace {

constexpr const char* kSection = "DOWNLOADLIST";

// A task without a title is named by its source file when it is a conversion, and by its address
// otherwise.
QString TitleOf(const StoredTask& task) {
    if (!task.title.empty()) {
        return QString::fromStdString(task.title);
    }
    return QString::fromStdString(task.kind == TaskKind::kConvertFile ? task.sourceFile
                                                                      : task.address);
}

}  // namespace

void HistoryModel::Reset(std::vector<StoredTask> tasks) {
    beginResetModel();
    tasks_.clear();
    for (StoredTask& task : tasks) {
        if (!IsUnfinished(task.state)) {
            tasks_.push_back(std::move(task));
        }
    }
    // stable_sort keeps the store's order among tasks that have the same update time.
    std::stable_sort(tasks_.begin(), tasks_.end(), [](const StoredTask& a, const StoredTask& b) {
        return a.updated > b.updated;
    });
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(tasks_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const StoredTask& task = TaskAt(index.row());
    // Only the title column gets a tooltip, holding the whole title, because word wrap is off and
    // the stretched column can cut the title short.
    if (role == Qt::ToolTipRole && index.column() == kTitle) {
        return TitleOf(task);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case kTitle:
            return TitleOf(task);
        case kState:
            return TaskStateText(task.state);
        case kFile:
            return QString::fromStdString(task.finalPath);
        case kWhen:
            // updated is read as seconds since the epoch and shown in the user's locale in short
            // form.
            return QLocale().toString(QDateTime::fromSecsSinceEpoch(task.updated),
                                      QLocale::ShortFormat);
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The keys are indexed by section, so their order must match the column numbers used in
    // data().
    static constexpr const char* kKeys[kColumns] = {"IDS_LIST_TITLE", "IDS_LIST_STATE",
                                                    "IDS_HISTORY_FILE", "IDS_HISTORY_WHEN"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns) {
        return {};
    }
    return Text(kSection, kKeys[section]);
}

HistoryDialog::HistoryDialog(TaskStore& store, OpenOnDesktopFn open, QWidget* parent)
    : QDialog(parent),
      store_(store),
      open_(std::move(open)),
      model_(new HistoryModel(this)),
      filter_(new QSortFilterProxyModel(this)),
      filterBox_(new QLineEdit(this)),
      table_(new QTableView(this)) {
    setWindowTitle(Text(kSection, "IDS_HISTORY_TITLE"));
    filter_->setSourceModel(model_);
    // A key column of -1 makes the filter text match in any column.
    filter_->setFilterKeyColumn(-1);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(HistoryModel::kTitle, QHeaderView::Stretch);
    table_->setAccessibleName(windowTitle());

    auto* caption = new QLabel(Text(kSection, "IDS_HISTORY_FILTER"), this);
    caption->setBuddy(filterBox_);
    filterBox_->setClearButtonEnabled(true);
    filterBox_->setAccessibleName(caption->text().remove(QLatin1Char(':')).trimmed());
    connect(filterBox_, &QLineEdit::textChanged, this, &HistoryDialog::SetFilter);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(caption);
    filterRow->addWidget(filterBox_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* open_button =
        buttons->addButton(Text(kSection, "IDS_LIST_OPEN"), QDialogButtonBox::ActionRole);
    QPushButton* folder_button =
        buttons->addButton(Text(kSection, "IDS_LIST_SHOWFOLDER"), QDialogButtonBox::ActionRole);
    QPushButton* clear_button =
        buttons->addButton(Text(kSection, "IDS_HISTORY_CLEAR"), QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(open_button, &QPushButton::clicked, this, [this] {
        // Open needs a final file, so it does nothing for a task that has none.
        if (const StoredTask* task = Selected(); task != nullptr && !task->finalPath.empty()) {
            open_(QUrl::fromLocalFile(QString::fromStdString(task->finalPath)));
        }
    });
    connect(folder_button, &QPushButton::clicked, this, [this] {
        if (const StoredTask* task = Selected()) {
            // Show Folder runs even when finalPath is empty, and passes the save directory as
            // well.
            open_(FolderToShow(QString::fromStdString(task->finalPath), task->saveDirectory));
        }
    });
    connect(clear_button, &QPushButton::clicked, this, &HistoryDialog::ClearFinished);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);
    resize(720, 400);
    Reload();
}

void HistoryDialog::Reload() {
    model_->Reset(store_.List());
}

void HistoryDialog::SetFilter(const QString& text) {
    filter_->setFilterFixedString(text);
}

int HistoryDialog::VisibleRows() const {
    // This counts the rows left after filtering, not all ended tasks.
    return filter_->rowCount();
}

const StoredTask* HistoryDialog::Selected() const {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return nullptr;
    }
    // The selection is in proxy rows, so mapToSource turns the first selected row into the model
    // row that TaskAt indexes. The pointer points into the model and stays good only until the
    // next Reload.
    return &model_->TaskAt(filter_->mapToSource(rows.first()).row());
}

void HistoryDialog::ClearFinished() {
    // The store drops its ended tasks, then the model is rebuilt from what is left.
    store_.ClearEnded();
    Reload();
}

}  // namespace lumio::gui
