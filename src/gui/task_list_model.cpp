/*
 * Keeps a table of task rows in step with the engine. Subscribe routes every engine fact through
 * this object's event loop to OnTaskFact. OnTaskFact finds the fact's row or creates it from the
 * engine's snapshot, folds the fact into it with Apply and signals the change. Rows sit in a
 * vector in order of first appearance and are found by a linear search on the task id. The row
 * commands ask the engine for the task's current state before acting, and countChanged fires when
 * a fact adds a row or Remove drops one.
 */
#include "gui/task_list_model.h"

#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <type_traits>

#include "gui/lang_text.h"

namespace lumio::gui {
namespace {

constexpr const char* kSection = "DOWNLOADLIST";

// Indexed by column number, so the order must follow the Column enum.
constexpr const char* kHeaderKeys[TaskListModel::kColumns] = {
    "IDS_LIST_TITLE",    "IDS_LIST_SITE",  "IDS_LIST_FORMAT",   "IDS_LIST_SIZE",
    "IDS_LIST_PROGRESS", "IDS_LIST_SPEED", "IDS_LIST_TIMELEFT", "IDS_LIST_STATE"};

QString Duration(int64_t seconds) {
    // Hours are not wrapped: 3725 seconds gives "01:02:05". The width of 2 is only a minimum, so
    // 100 hours prints as "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Site(const TaskRequest& request) {
    // A conversion task has no web address, so the source file's name stands in for the site.
    if (request.kind == TaskKind::kConvertFile) {
        return QFileInfo(QString::fromStdString(request.sourceFile)).fileName();
    }
    return QUrl(QString::fromStdString(request.address)).host();
}

// Until the page names it, a task is known by its address (or its file).
QString FallbackTitle(const TaskRequest& request) {
    return QString::fromStdString(request.kind == TaskKind::kConvertFile ? request.sourceFile
                                                                         : request.address);
}

bool IsActive(TaskState state) {
    return state == TaskState::kDownloading || state == TaskState::kConverting;
}

}  // namespace

QString TaskStateText(TaskState state) {
    // Indexed by the numeric value of TaskState, so the order must follow that enum; a value past
    // the table gives empty text instead of reading beyond the array.
    static constexpr const char* kKeys[] = {
        "IDS_STATE_QUEUED", "IDS_STATE_ANALYSING", "IDS_STATE_DOWNLOADING", "IDS_STATE_CONVERTING",
        "IDS_STATE_PAUSED", "IDS_STATE_FINISHED",  "IDS_STATE_FAILED",      "IDS_STATE_STOPPED"};
    const auto index = static_cast<std::size_t>(state);
    return index < std::size(kKeys) ? Text(kSection, kKeys[index]) : QString();
}

QString SpokenRow(const TaskListModel::Row& row) {
    // A task titled "Clip" at 42 percent reads "Clip, <state word>, 42%", with the state word in
    // the active language.
    return QStringLiteral("%1, %2, %3%").arg(row.title, TaskStateText(row.state)).arg(row.percent);
}

TaskListModel::TaskListModel(TaskEngine& engine, FormatName formatName, QObject* parent)
    : QAbstractTableModel(parent), engine_(engine), formatName_(std::move(formatName)) {}

void TaskListModel::Subscribe() {
    // The QPointer check stops any dispatch once the model is gone. Work already queued has the
    // model as its context object, so Qt discards it if the model is deleted first.
    QPointer<TaskListModel> self(this);
    engine_.Subscribe(*this, [self](std::function<void()> work) {
        if (self) {
            // A queued invocation runs the work on the model's thread, whichever thread the engine
            // reports from, so rows_ is only touched there.
            QMetaObject::invokeMethod(self.data(), std::move(work), Qt::QueuedConnection);
        }
    });
}

void TaskListModel::OnTaskFact(const TaskFact& fact) {
    // The count is taken before RowFor because RowFor may append a row; comparing afterwards is
    // how a new row is detected.
    const int before = rowCount();
    Row* row = RowFor(fact.task);
    if (row == nullptr) {
        return;  // a late fact of a task taken off the list
    }
    Apply(*row, fact.what);
    RowChanged(fact.task);
    if (rowCount() != before) {
        emit countChanged(rowCount());
    }
}

TaskListModel::Row* TaskListModel::RowFor(TaskId id) {
    // An existing row is found first; a row is only created, from the engine's snapshot, for an id
    // not yet listed.
    const int at = RowOf(id);
    if (at >= 0) {
        return &rows_[static_cast<std::size_t>(at)];
    }
    const auto snapshot = engine_.Snapshot(id);
    // No snapshot means the engine no longer holds the task, so no row is made for it.
    if (!snapshot) {
        return nullptr;
    }
    Row row;
    row.id = id;
    row.request = snapshot->request;
    row.state = snapshot->state;
    // The title starts as the address or file path; a later AnalysedFact with a non-empty title
    // replaces it.
    row.title = FallbackTitle(row.request);
    const int end = rowCount();
    // The insertion is bracketed at the end index, so attached views add the row without a full
    // reset.
    beginInsertRows(QModelIndex(), end, end);
    rows_.push_back(std::move(row));
    endInsertRows();
    // The pointer stays valid only until the next insert or erase, since the vector may move its
    // rows; OnTaskFact uses it at once.
    return &rows_.back();
}

void TaskListModel::Apply(Row& row, const TaskFact::Variant& what) {
    std::visit(
        [&row](const auto& fact) {
            using Fact = std::decay_t<decltype(fact)>;
            if constexpr (std::is_same_v<Fact, StateFact>) {
                row.state = fact.state;
                // Leaving downloading or converting clears speed and time left, so those cells go
                // blank. The percent is kept, so a paused task still shows how far it got.
                if (!IsActive(fact.state)) {
                    row.speed = 0;
                    row.secondsLeft = -1;
                }
            } else if constexpr (std::is_same_v<Fact, AnalysedFact>) {
                // Empty analysis fields keep the earlier title or site, so the address fallback
                // survives an analysis without a title.
                if (!fact.video.title.empty()) {
                    row.title = QString::fromStdString(fact.video.title);
                }
                if (!fact.video.site.empty()) {
                    row.site = QString::fromStdString(fact.video.site);
                }
            } else if constexpr (std::is_same_v<Fact, ProgressFact>) {
                // A negative content length is clamped to 0, which CellText shows as an empty size
                // cell.
                row.totalBytes = std::max<int64_t>(fact.progress.contentLength, 0);
                row.speed = fact.progress.averageSpeed;
                row.secondsLeft = static_cast<int64_t>(fact.progress.remainingSeconds);
                row.percent = fact.percent;
            } else if constexpr (std::is_same_v<Fact, ConvertingFact>) {
                row.speed = 0;
                row.secondsLeft = fact.remainingSeconds;
                row.percent = fact.percent;
            } else if constexpr (std::is_same_v<Fact, FinishedFact>) {
                row.finalPath = QString::fromStdString(fact.path);
                row.totalBytes = static_cast<int64_t>(fact.size);
                // A finished task shows 100 percent whatever the last progress said, and its size
                // is taken from the finished file.
                row.percent = 100;
            }
        },
        what);
}

void TaskListModel::RowChanged(TaskId id) {
    const int at = RowOf(id);
    if (at >= 0) {
        emit dataChanged(index(at, 0), index(at, kColumns - 1));
    }
}

int TaskListModel::RowOf(TaskId id) const {
    // Linear over all rows; each fact costs two such searches, one in RowFor and one in
    // RowChanged.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    // This is a flat table, so a valid parent (a cell) has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskListModel::OverallPercent() const {
    int working = 0;
    int sum = 0;
    for (const Row& row : rows_) {
        // Queued, paused and ended tasks are left out. Tasks at 30 and 61 percent give 91 / 2 =
        // 45, because the division is an integer one.
        if (row.state == TaskState::kAnalysing || row.state == TaskState::kDownloading ||
            row.state == TaskState::kConverting) {
            ++working;
            sum += row.percent;
        }
    }
    return working == 0 ? -1 : sum / working;
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString TaskListModel::CellText(const Row& row, int column) const {
    const QLocale locale;
    switch (column) {
        case kTitle:
            return row.title;
        case kSite:
            return row.site.isEmpty() ? Site(row.request) : row.site;
        case kFormat:
            return formatName_ ? formatName_(row.request.outputFormat) : QString();
        case kSize:
            // An unknown size (0) stays blank; a known size is written with the locale's units and
            // separators.
            return row.totalBytes > 0 ? locale.formattedDataSize(row.totalBytes) : QString();
        case kProgress:
            return QStringLiteral("%1%").arg(row.percent);
        case kSpeed:
            // The speed is cast to qint64 for the locale formatter; a speed of 0 shows blank.
            return row.speed > 0 ? locale.formattedDataSize(static_cast<qint64>(row.speed)) +
                                       QStringLiteral("/s")
                                 : QString();
        case kTimeLeft:
            // Time left shows only for an active task with an estimate; -1 means there is no
            // estimate.
            return row.secondsLeft >= 0 && IsActive(row.state) ? Duration(row.secondsLeft)
                                                               : QString();
        case kState:
            return TaskStateText(row.state);
    }
    return QString();
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    // This guards RowAt, which does no bounds check of its own.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = RowAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return CellText(row, index.column());
        case Qt::ToolTipRole:
            return index.column() == kTitle ? row.title : QVariant();
        case Qt::AccessibleTextRole:
            // A screen reader gets the whole row's summary on the title cell and each cell's own
            // text elsewhere.
            return index.column() == kTitle ? SpokenRow(row) : CellText(row, index.column());
        case kPercentRole:
            return row.percent;
        case Qt::TextAlignmentRole:
            // The figure columns, kSize through kTimeLeft, align right.
            return index.column() >= kSize && index.column() <= kTimeLeft
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant();
    }
    return {};
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns) {
        return {};
    }
    return Text(kSection, kHeaderKeys[section]);
}

void TaskListModel::Retranslate() {
    // Header and state words both come from Text, so headers and every cell are re-announced;
    // dataChanged is skipped for an empty list, where index(-1, ...) would be invalid.
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
    }
}

void TaskListModel::PauseOrResume(TaskId id) {
    // The engine's state is used, not the row's, because the row can lag behind facts still
    // queued.
    const auto state = engine_.StateOf(id);
    if (!state) {
        return;
    }
    if (*state == TaskState::kPaused) {
        engine_.Resume(id);
    } else if (*state == TaskState::kQueued || *state == TaskState::kAnalysing ||
               *state == TaskState::kDownloading) {
        engine_.Pause(id);
    }
}

void TaskListModel::Stop(TaskId id) {
    const auto state = engine_.StateOf(id);
    if (state && IsUnfinished(*state)) {
        engine_.Stop(id);
    }
}

void TaskListModel::Retry(TaskId id) {
    const auto snapshot = engine_.Snapshot(id);
    // Only failed or stopped tasks are retried. The snapshot is taken before Remove, so its
    // request is still at hand once the engine drops the task.
    if (!snapshot ||
        (snapshot->state != TaskState::kFailed && snapshot->state != TaskState::kStopped)) {
        return;
    }
    // The old row leaves first; the resubmitted task gets a new row, at the end of the list, when
    // its first fact arrives.
    Remove(id);
    engine_.Submit(snapshot->request);
}

void TaskListModel::Remove(TaskId id) {
    engine_.Remove(id);
    // If a snapshot still exists after the engine's Remove, the engine kept the task, and the row
    // stays too.
    if (engine_.Snapshot(id)) {
        return;  // still running or waiting: it stays
    }
    const int at = RowOf(id);
    if (at < 0) {
        return;
    }
    beginRemoveRows(QModelIndex(), at, at);
    rows_.erase(rows_.begin() + at);
    endRemoveRows();
    // Removal reports the new count here directly, since no fact follows for a removed task.
    emit countChanged(rowCount());
}

}  // namespace lumio::gui
