// The list of downloads driven through its model with the real engine and the test site
// server: queueing beside the form, the row commands, a restart, and the history.

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "engine/task_store.h"
#include "gui/history_dialog.h"
#include "gui/see_through_controls.h"
#include "gui/task_list_model.h"
#include "gui/task_list_view.h"
#include "gui/url_edit.h"
#include "support/environment_override.h"
#include "window_fixture.h"

namespace lumio::test {
namespace {

using gui::TaskListModel;

// Adds the window helpers (window(), Open, Close, TypeUrl, errors_, saveDir_) to a gtest fixture.
class TaskListTest : public ::testing::Test, public WindowFixture {
protected:
    // The window's task store lives here, apart from other tests'.
    TempDir data_;
    // Declared after data_, so the folder exists when the override points XDG_DATA_HOME at it;
    // members are built in declaration order.
    EnvironmentOverride dataHome_{"XDG_DATA_HOME", data_.path()};

    TaskListModel& Model() { return window().TaskList(); }
    gui::TaskListView& View() { return *window().TaskListTable(); }

    // Queues a slow download with the button beside START.
    void Queue(const std::string& id) {
        // SlowMedia keeps each download running long enough for queued and paused states to be
        // seen.
        TypeUrl(ServeYouTube(id, "Video " + id, SlowMedia()));
        QTest::mouseClick(window().AddToQueueButton(), Qt::LeftButton);
    }
    TaskState StateOfRow(int row) { return Model().RowAt(row).state; }
    bool RowIs(int row, TaskState state) {
        // The row bound is checked first, so this can be polled while rows are still arriving or
        // after one is removed.
        return row < Model().rowCount() && StateOfRow(row) == state;
    }
    void SelectRow(int row) {
        View().setFocus();
        View().selectRow(row);
    }
    void Press(Qt::Key key) { QTest::keyClick(&View(), key); }
};

TEST_F(TaskListTest, QueuedTasksArePausedResumedAndRemovedFromTheList) {
    Open();
    ChooseSaveDirectory(saveDir_.path());
    // With no task yet, the list panel is hidden.
    EXPECT_FALSE(window().TaskListPanel()->isVisible()) << "no task yet: the form alone";
    Queue("one");
    Queue("two");
    Queue("three");
    ASSERT_TRUE(WaitFor([&] { return Model().rowCount() == 3; }));
    EXPECT_TRUE(window().TaskListPanel()->isVisible());
    // The window grows to hold the list: the form keeps all of its height.
    QWidget* form = window().centralWidget();
    // Polled for up to 2000 ms, as the window can finish growing after the rows appear.
    EXPECT_TRUE(WaitFor([&] { return form->height() >= form->sizeHint().height(); }, 2000))
        << form->height() << " < " << form->sizeHint().height();
    // One download at once: the first runs, the others wait; the form's own lines are untouched.
    ASSERT_TRUE(WaitFor([&] { return RowIs(0, TaskState::kDownloading); }));
    EXPECT_EQ(StateOfRow(1), TaskState::kQueued);
    EXPECT_EQ(StateOfRow(2), TaskState::kQueued);
    // Queued downloads leave the form's status line and the logic's idle state alone.
    EXPECT_EQ(StatusLine(), "Standing By");
    EXPECT_TRUE(window().Logic().IsIdle());
    // The form's title line once the page is read, the address before.
    EXPECT_EQ(Model().RowAt(0).title, QStringLiteral("[YOUTUBE]-Video_one.mp4"));
    // The third page has not been read yet, so its row still shows the address.
    EXPECT_TRUE(Model().RowAt(2).title.endsWith(QStringLiteral("v=three")));
    // The message is evaluated only when the check fails, so front() is reached only on a
    // non-empty list.
    EXPECT_TRUE(errors_.empty()) << errors_.front();

    SelectRow(1);
    // Space toggles: the first press pauses the queued row, the second puts it back in the queue.
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return RowIs(1, TaskState::kPaused); }));
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return RowIs(1, TaskState::kQueued); }));

    // A waiting task is not taken off the list; paused, it is.
    SelectRow(2);
    // Delete is ignored for a queued row, so the count stays 3.
    Press(Qt::Key_Delete);
    EXPECT_EQ(Model().rowCount(), 3);
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return RowIs(2, TaskState::kPaused); }));
    Press(Qt::Key_Delete);
    ASSERT_EQ(Model().rowCount(), 2);
    // With "three" gone, the row that remains at index 1 is "two".
    EXPECT_TRUE(Model().RowAt(1).title.endsWith(QStringLiteral("v=two")));

    // Several rows at once: both remaining tasks paused by one key.
    View().selectAll();
    Press(Qt::Key_Space);
    ASSERT_TRUE(
        WaitFor([&] { return RowIs(0, TaskState::kPaused) && RowIs(1, TaskState::kPaused); }));
}

TEST_F(TaskListTest, RowsReadAsTitleStatePercentAndTheListFollowsTheForm) {
    Open();
    ChooseSaveDirectory(saveDir_.path());
    Queue("spoken");
    ASSERT_TRUE(
        WaitFor([&] { return RowIs(0, TaskState::kDownloading) && Model().RowAt(0).percent > 0; }));
    const QModelIndex title = Model().index(0, TaskListModel::kTitle);
    // The accessible text joins title, state name and percent with commas.
    const QString spoken = title.data(Qt::AccessibleTextRole).toString();
    EXPECT_EQ(spoken, QStringLiteral("[YOUTUBE]-Video_spoken.mp4, Downloading, %1%")
                          .arg(Model().RowAt(0).percent));
    EXPECT_EQ(title.data(Qt::ToolTipRole).toString(), QStringLiteral("[YOUTUBE]-Video_spoken.mp4"));
    EXPECT_FALSE(Model().index(0, TaskListModel::kSpeed).data().toString().isEmpty());
    EXPECT_FALSE(Model().index(0, TaskListModel::kSize).data().toString().isEmpty());
    EXPECT_FALSE(Model().index(0, TaskListModel::kSite).data().toString().isEmpty());
    // The tab order runs from the form into the list.
    std::vector<QWidget*> chain;
    // The focus chain is walked from the URL box until it wraps back to it, or for 100 widgets at
    // most, in case it never returns.
    for (QWidget* next = window().UrlBox(); chain.size() < 100; next = next->nextInFocusChain()) {
        chain.push_back(next);
        if (next->nextInFocusChain() == window().UrlBox()) {
            break;
        }
    }
    // Positions in the chain are compared as iterators; a widget not in the chain yields end(),
    // after every real position.
    const auto at = [&](QWidget* widget) { return std::find(chain.begin(), chain.end(), widget); };
    ASSERT_NE(at(window().TaskListTable()), chain.end());
    EXPECT_LT(at(window().StartButton()), at(window().TaskListTable()));
    EXPECT_LT(at(window().AddToQueueButton()), at(window().TaskListTable()));
}

struct RestartCase {
    // The value written to resumeAtStart before closing.
    int resumeAtStart;
    // Whether the restored task should be downloading after the next start.
    bool running;
};

class TaskListRestartTest : public TaskListTest,
                            public ::testing::WithParamInterface<RestartCase> {};

TEST_P(TaskListRestartTest, AnUnfinishedTaskComesBackAfterARestart) {
    Open();
    ChooseSaveDirectory(saveDir_.path());
    Queue("kept");
    ASSERT_TRUE(WaitFor([&] { return RowIs(0, TaskState::kDownloading); }));
    // Set before Close, so the next Open starts with this value.
    window().Logic().Settings().resumeAtStart = GetParam().resumeAtStart;
    Close();

    // The next start takes the task on once its window has been painted.
    Open();
    ASSERT_TRUE(WaitFor([&] { return Model().rowCount() == 1; }));
    if (GetParam().running) {
        EXPECT_TRUE(WaitFor([&] { return RowIs(0, TaskState::kDownloading); }))
            << TaskStateName(StateOfRow(0));
    } else {
        // In the paused case nothing changes to wait for, so a fixed 300 ms gives a wrongful
        // resume time to show before the state is checked.
        QTest::qWait(300);
        EXPECT_EQ(StateOfRow(0), TaskState::kPaused);
    }
    // The restored row keeps the request of the task queued as "kept".
    EXPECT_NE(Model().RowAt(0).request.address.find("kept"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ByTheOption, TaskListRestartTest,
                         ::testing::Values(RestartCase{0, false}, RestartCase{1, true}));

// A store holding ended tasks of these titles and one unfinished task.
void FillHistory(TaskStore& store, const std::string& saveDir) {
    const struct {
        const char* title;
        TaskState end;
    } kTasks[] = {{"Cats at play", TaskState::kFinished},
                  {"Dogs at play", TaskState::kFinished},
                  {"Cat videos failed", TaskState::kFailed},
                  {"A stopped one", TaskState::kStopped},
                  {"Still running cat", TaskState::kDownloading}};
    int n = 0;
    for (const auto& task : kTasks) {
        TaskRequest request;
        // n gives each request its own address, so every claim is a new task.
        request.address = "http://example.invalid/watch?v=" + std::to_string(n++);
        request.saveDirectory = saveDir;
        const TaskStore::Claim claim = store.ClaimTask(request);
        ASSERT_EQ(claim.outcome, TaskStore::Claim::kNew);
        store.SetTitle(claim.id, task.title);
        store.SetState(claim.id, task.end);
        if (task.end == TaskState::kFinished) {
            // Only finished tasks get an output file, with size 10.
            store.SetFinished(claim.id, saveDir + "/" + task.title + ".mp4", 10);
        }
    }
}

TEST_F(TaskListTest, TheHistoryShowsEndedTasksFiltersThemAndClearsThem) {
    // The store file sits in this test's own data folder.
    TaskStore store(data_.file("history"));
    ASSERT_TRUE(store.Available());
    FillHistory(store, saveDir_.path());
    gui::HistoryDialog history(store, [this](const QUrl& url) { opened_.push_back(url); });
    // Four ended tasks (two finished, one failed, one stopped) are listed; the downloading one is
    // not.
    EXPECT_EQ(history.VisibleRows(), 4) << "the unfinished task is not history";

    const struct {
        const char* filter;
        int rows;
    } kFilters[] = {{"cat", 2}, {"PLAY", 2}, {"stopped", 1}, {"nothing", 0}, {"", 4}};
    for (const auto& filter : kFilters) {
        history.SetFilter(QString::fromLatin1(filter.filter));
        EXPECT_EQ(history.VisibleRows(), filter.rows) << filter.filter;
    }

    history.SetFilter(QStringLiteral("Dogs"));
    history.Table()->selectRow(0);
    // Buttons are found by their text and clicked.
    for (QPushButton* button : history.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Show in Folder")) {
            button->click();
        }
    }
    ASSERT_EQ(opened_.size(), 1u);
    // Show in Folder hands the file's folder, the save directory, to the callback given to the
    // dialog.
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString(saveDir_.path())));

    history.SetFilter(QString());
    for (QPushButton* button : history.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Clear Finished")) {
            button->click();
        }
    }
    // Clear Finished removes the failed and stopped rows too, emptying the view.
    EXPECT_EQ(history.VisibleRows(), 0);
    EXPECT_EQ(store.List().size(), 1u) << "the unfinished task stays in the store";
}

}  // namespace
}  // namespace lumio::test
