// The window's start: what its first paint does not need comes right after that paint, or
// before a command that needs it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "engine/task_store.h"
#include "gui/lumio_window.h"
#include "gui/task_list_view.h"
#include "window_fixture.h"

namespace lumio::test {
namespace {

// Each test gets the fixture's own config, cache and data folders, so a store file found here was
// made by this test's window.
class WindowStartTest : public ::testing::Test, public WindowFixture {
protected:
    // data_ is XDG_DATA_HOME for this test, so the store is expected at data_/lumio/tasks.db.
    bool StoreFileExists() const {
        return std::filesystem::exists(data_.path() + "/lumio/tasks.db");
    }
};

TEST_F(WindowStartTest, TheStoreTheIconAndTheHiddenListFollowTheFirstPaint) {
    // Initialize runs but nothing is painted. Running the pending events shows that the deferred
    // work waits for the first paint, not merely for the event loop.
    Open({}, /*show=*/false);
    QApplication::processEvents();
    EXPECT_FALSE(window().StartFinished());
    EXPECT_FALSE(window().Application().StoreOpen());
    EXPECT_FALSE(StoreFileExists());
    EXPECT_TRUE(window().windowIcon().isNull());
    EXPECT_EQ(window().findChild<gui::TaskListView*>(), nullptr);

    window().show();
    // Showing the window starts the deferred work: the store, the icon and the task list.
    ASSERT_TRUE(WaitFor([&] { return window().StartFinished(); }, 10000));
    EXPECT_TRUE(window().Application().StoreOpen());
    EXPECT_TRUE(StoreFileExists());
    EXPECT_FALSE(window().windowIcon().isNull());
    EXPECT_NE(window().findChild<gui::TaskListView*>(), nullptr);
}

TEST_F(WindowStartTest, AWindowPaintedBeforeItsInitialisationStillFinishesItsStart) {
    // The hook runs before Initialize, so the window is painted while it is still uninitialised.
    Open([](gui::LumioWindow& early) {
        early.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&early));
        QTest::qWait(100);  // the first paint and its zero-timer are over
        EXPECT_FALSE(early.StartFinished());
    });
    // Initialize, which runs after the hook, must still finish the start.
    ASSERT_TRUE(WaitFor([&] { return window().StartFinished(); }, 10000));
    EXPECT_TRUE(window().Application().StoreOpen());
}

TEST_F(WindowStartTest, AStartBeforeTheFirstPaintIsKeptInTheStore) {
    Open({}, /*show=*/false);
    TypeUrl(ServeYouTube("early", "Early", SiteResponse::Media(clipBytes_)));
    ChooseSaveDirectory(saveDir_.path());
    SelectOutput(0);
    // OnStart is called with no paint at all: StartFinished is true straight after it, so the
    // command finishes the start itself before the task is stored.
    window().OnStart();
    EXPECT_TRUE(window().StartFinished());
    // tasksEnded_ and tasksSucceeded_ are counted from the window's taskEnded signal, which the
    // fixture connects.
    ASSERT_TRUE(WaitFor([&] { return tasksEnded_ == 1; })) << StatusLine();
    EXPECT_EQ(tasksSucceeded_, 1) << StatusLine();
    const std::vector<StoredTask> stored = window().Application().Store().List();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].state, TaskState::kFinished);
    EXPECT_NE(stored[0].title.find("Early"), std::string::npos) << stored[0].title;
}

}  // namespace
}  // namespace lumio::test
