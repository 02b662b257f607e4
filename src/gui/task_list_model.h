#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "engine/task_engine.h"

namespace lumio::gui {

// One row per task of this program, kept up to date by the engine's facts on the GUI thread;
// the row commands (pause, resume, stop, retry, remove) go to the engine.
class TaskListModel : public QAbstractTableModel, public TaskSubscriber {
    Q_OBJECT

public:
    enum Column { kTitle, kSite, kFormat, kSize, kProgress, kSpeed, kTimeLeft, kState, kColumns };
    static constexpr int kPercentRole = Qt::UserRole + 1;

    struct Row {
        TaskId id = 0;
        TaskRequest request;
        TaskState state = TaskState::kQueued;
        QString title;           // the address until the page is read, then the form's title line
        QString site;            // the page's site once read
        int64_t totalBytes = 0;  // 0 while unknown
        uint64_t speed = 0;      // bytes per second; 0 while not downloading
        int64_t secondsLeft = -1;
        int percent = 0;
        QString finalPath;
    };
    // The output list's name of an entry.
    using FormatName = std::function<QString(int outputFormat)>;

    TaskListModel(TaskEngine& engine, FormatName formatName, QObject* parent = nullptr);

    // Follows the engine's facts on this object's thread. Before the engine starts.
    void Subscribe();
    void OnTaskFact(const TaskFact& fact) override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The mean percent of the tasks at work (analysing, downloading, converting); -1: none.
    int OverallPercent() const;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const Row& RowAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    int RowOf(TaskId id) const;  // -1 when not listed
    // Texts of the active language (headers, states).
    void Retranslate();

    // Commands on the task of a row; each does nothing where it does not apply.
    void PauseOrResume(TaskId id);
    void Stop(TaskId id);
    // A failed or stopped task is queued again in place of its row.
    void Retry(TaskId id);
    // An ended or paused task leaves the list (and the store); a running one stays.
    void Remove(TaskId id);

signals:
    // The number of rows changed.
    void countChanged(int rows);

private:
    // Added from the engine's snapshot when new; nullptr for a task the engine no longer holds.
    Row* RowFor(TaskId id);
    void Apply(Row& row, const TaskFact::Variant& what);
    void RowChanged(TaskId id);
    QString CellText(const Row& row, int column) const;

    TaskEngine& engine_;
    FormatName formatName_;
    std::vector<Row> rows_;
};

// The state's word in the active language.
QString TaskStateText(TaskState state);
// "Title, state, 42%": how a screen reader announces a row.
QString SpokenRow(const TaskListModel::Row& row);

}  // namespace lumio::gui
