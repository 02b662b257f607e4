#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "engine/task_store.h"
#include "gui/task_list_view.h"

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace lumio::gui {

// The ended tasks of the store (finished, failed, stopped), newest first.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kTitle, kState, kFile, kWhen, kColumns };

    explicit HistoryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void Reset(std::vector<StoredTask> tasks);
    const StoredTask& TaskAt(int row) const { return tasks_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<StoredTask> tasks_;
};

// The history: the ended tasks with a filter box, "Clear finished", and open / show in folder
// on the selected one.
class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    HistoryDialog(TaskStore& store, OpenOnDesktopFn open, QWidget* parent = nullptr);

    void Reload();
    void SetFilter(const QString& text);
    // The rows the filter lets through.
    int VisibleRows() const;
    QTableView* Table() const { return table_; }

private:
    // The selected task, or nullptr.
    const StoredTask* Selected() const;
    void ClearFinished();

    TaskStore& store_;
    OpenOnDesktopFn open_;
    HistoryModel* model_ = nullptr;
    QSortFilterProxyModel* filter_ = nullptr;
    QLineEdit* filterBox_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace lumio::gui
