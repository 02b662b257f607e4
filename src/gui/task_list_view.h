#pragma once

#include <QTableView>
#include <functional>

#include "gui/task_list_model.h"

class QMenu;

namespace lumio::gui {

// Opens an address on the desktop, saying so when nothing could.
using OpenOnDesktopFn = std::function<void(const QUrl& target)>;

// The folder to show for a task's file: its own folder once it exists, else the save folder.
QUrl FolderToShow(const QString& finalPath, const std::string& saveDirectory);

// The list of downloads: a row per task with a progress bar; the row commands from a context
// menu, from keys (Space pauses or resumes, Delete removes) and from a double-click (pause or
// resume). Commands act on every selected row.
class TaskListView : public QTableView {
    Q_OBJECT

public:
    enum Command { kPauseResume, kStop, kRetry, kOpen, kShowFolder, kCopyAddress, kRemove };

    TaskListView(TaskListModel& model, OpenOnDesktopFn open, QWidget* parent = nullptr);

    void Run(Command command);
    // The commands' texts in the active language.
    void Retranslate();
    // Wide enough for every column beside a title that can be read.
    int WidthForReadableTitles() const;
    // The ids of the selected rows, in row order.
    std::vector<TaskId> SelectedTasks() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RunOn(Command command, const TaskListModel::Row& row);
    static QString TaskAddress(const TaskListModel::Row& row);

    TaskListModel& model_;
    OpenOnDesktopFn open_;
    QMenu* menu_ = nullptr;
};

}  // namespace lumio::gui
