// The list of downloads below the form, the button that queues an address beside the form's
// own task, and the history.

#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLayout>

#include <algorithm>

#include "gui/history_dialog.h"
#include "gui/lang_text.h"
#include "gui/lumio_window.h"
#include "gui/see_through_controls.h"
#include "gui/task_list_model.h"
#include "gui/task_list_view.h"

namespace lumio::gui {
namespace {

// The language-file section that holds the list's texts.
constexpr const char* kSection = "DOWNLOADLIST";
// Six rows, used for the panel's minimum height.
constexpr int kListRows = 6;  // rows the list shows without scrolling

}  // namespace

// The model reads the engine and names each task's format through the output combo's item text, so
// the list shows formats as the combo shows them. Each change in the task count decides again
// whether the panel is shown.
void LumioWindow::BuildTaskList() {
    taskModel_ = new TaskListModel(
        app_.Engine(), [this](int format) { return output_->itemText(format); }, this);
    taskModel_->Subscribe();
    addToQueue_->setText(QStringLiteral("+"));
    connect(addToQueue_, &QPushButton::clicked, this, &LumioWindow::OnAddToQueue);
    connect(taskModel_, &TaskListModel::countChanged, this, [this] { UpdateTaskListShown(); });
}

// Builds the panel only once. It has no dock features and an empty title widget, so it cannot be
// moved or closed and shows no title bar. Its minimum height is the header, six rows and both
// frame edges: for example 24 + 6×30 + 2×1 = 206 pixels. It starts hidden, and the table comes
// after help_ in the tab order.
void LumioWindow::BuildTaskListPanel() {
    if (taskDock_ != nullptr) {
        return;
    }
    taskDock_ = new QDockWidget(this);
    taskDock_->setObjectName(QStringLiteral("taskListPanel"));
    taskDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    taskDock_->setTitleBarWidget(new QWidget(taskDock_));
    taskView_ = new TaskListView(
        *taskModel_, [this](const QUrl& target) { OpenOnDesktop(target); }, taskDock_);
    const int rowHeight = taskView_->verticalHeader()->defaultSectionSize();
    taskView_->setMinimumHeight(taskView_->horizontalHeader()->sizeHint().height() +
                                kListRows * rowHeight + 2 * taskView_->frameWidth());
    taskDock_->setWidget(taskView_);
    addDockWidget(Qt::BottomDockWidgetArea, taskDock_);
    taskDock_->hide();
    setTabOrder(help_, taskView_);
    taskView_->Retranslate();
}

// Builds the panel on demand, so callers never receive a null table.
TaskListView* LumioWindow::TaskListTable() {
    BuildTaskListPanel();
    return taskView_;
}

// Builds the panel on demand, so callers never receive a null dock.
QDockWidget* LumioWindow::TaskListPanel() {
    BuildTaskListPanel();
    return taskDock_;
}

void LumioWindow::UpdateTaskListShown() {
    // Shown when the option is on or there is more than one task. For example, with the option
    // off, one row keeps the panel hidden and a second row shows it. The panel is built only when
    // it is to be shown.
    const bool shown = Logic().Settings().showTaskList != 0 || taskModel_->rowCount() > 1;
    if (shown) {
        BuildTaskListPanel();
    }
    if (taskDock_ != nullptr && shown != taskDock_->isVisible()) {
        taskDock_->setVisible(shown);
        // The window grows to hold the list and shrinks back; the main window's layout keeps
        // its size hint until told that the docks changed.
        layout()->invalidate();
        FitToDesign();
        if (shown) {
            // Once the list is shown, the window is at least as wide as the table needs for
            // readable titles. It is never narrowed here.
            resize(std::max(width(), taskView_->WidthForReadableTitles()), height());
        }
    }
}

// The "+" button's tooltip and accessible name share one text. The table is retranslated only if
// it has been built. The visibility check is run again at the end.
void LumioWindow::RetranslateTaskList() {
    const QString add = Text(kSection, "IDS_LIST_ADDTOQUEUE");
    addToQueue_->setToolTip(add);
    addToQueue_->setAccessibleName(add);
    if (taskView_ != nullptr) {
        taskView_->Retranslate();
    }
    UpdateTaskListShown();
}

// FinishStart and PullControlValues run first, so Logic queues the form's current values. A
// nonzero result from AddToQueue triggers a new visibility check.
void LumioWindow::OnAddToQueue() {
    FinishStart();
    PullControlValues();
    if (Logic().AddToQueue() != 0) {
        UpdateTaskListShown();
    }
}

// A modal dialog over the stored history; its entries open through OpenOnDesktop.
void LumioWindow::ShowHistory() {
    FinishStart();
    HistoryDialog history(
        app_.Store(), [this](const QUrl& target) { OpenOnDesktop(target); }, this);
    history.exec();
}

}  // namespace lumio::gui
