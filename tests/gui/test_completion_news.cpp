// The news of a finished file where a window cannot place itself in a corner: the desktop's
// notification server on a private bus, and the pop-up when no server takes the news.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusContext>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "gui/completion_news.h"
#include "gui/completion_popup.h"
#include "gui/desktop_notification.h"
#include "gui_app.h"
#include "private_bus.h"

namespace lumio::test {
namespace {

// The well-known name and object path of the desktop notification service, under which the fake
// server registers.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server that records what it is asked to show and either answers with an id
// or takes the call and never answers (a hung server).
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice {
        QString summary;
        QString body;
        QStringList actions;
        int timeoutMs;
    };

    // Exports the slots at kPath, then claims kService; registered() is false if either step
    // fails. The destructor gives both back.
    FakeNotificationServer(QDBusConnection bus, bool answers) : bus_(bus), answers_(answers) {
        registered_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                      bus_.registerService(kService);
    }
    ~FakeNotificationServer() override {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
    }
    bool registered() const { return registered_; }
    const std::vector<Notice>& notices() const { return notices_; }

    // Emits ActionInvoked as a notification server does when the user picks an action, carrying
    // the notice id and the action key.
    void SendActionInvoked(uint id, const QString& action) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << action;
        bus_.send(signal);
    }

public slots:
    // The parameters follow the Notify call of the notification interface: application name, id to
    // replace, icon, summary, body, actions, hints and timeout.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int timeoutMs) {
        notices_.push_back({summary, body, actions, timeoutMs});
        if (!answers_) {
            // With a delayed reply the caller's call stays unanswered, and the 0 returned here is
            // never sent.
            setDelayedReply(true);  // and never replies
            return 0;
        }
        // Ids count up from kFirstId: the first notice gets 41 and the second gets 42.
        return kFirstId + static_cast<uint>(notices_.size()) - 1;
    }

public:
    static constexpr uint kFirstId = 41;

private:
    QDBusConnection bus_;
    bool answers_;
    bool registered_ = false;
    std::vector<Notice> notices_;
};

class CompletionNewsTest : public ::testing::Test {
protected:
    // Every test here needs the private bus, so each one fails at once if dbus-daemon gave no
    // address.
    void SetUp() override { ASSERT_FALSE(bus_.address().isEmpty()) << "dbus-daemon did not start"; }
    QList<gui::CompletionPopup*> Popups() const {
        return window_.findChildren<gui::CompletionPopup*>();
    }
    // The news of the converted "clip.mp3".
    void ShowNews(gui::CompletionNews& news, bool converted = true) {
        news.Show(QStringLiteral("clip.mp3"), converted, [this] { ++folderOpens_; });
    }

    // Declared first, so the QApplication exists before window_ is built.
    QApplication& app_ = GuiApp();  // before any widget
    PrivateBus bus_;
    QWidget window_;
    int folderOpens_ = 0;
};

TEST_F(CompletionNewsTest, NewsNoServerTakesIsShownAsThePopupAndNothingWaits) {
    struct Case {
        const char* what;
        bool busUp;
        bool hungServer;
    };
    for (const Case c : {Case{"no bus", false, false}, Case{"no server", true, false},
                         Case{"a server that never answers", true, true}}) {
        SCOPED_TRACE(c.what);
        // In the no-bus case the client connects to a socket path that does not exist, so it is
        // never connected.
        const QDBusConnection client =
            c.busUp ? bus_.Connect(QStringLiteral("client ") + c.what)
                    : QDBusConnection::connectToBus(
                          QStringLiteral("unix:path=/nonexistent/lumio-test-bus"),
                          QStringLiteral("no bus"));
        std::unique_ptr<FakeNotificationServer> server;
        if (c.hungServer) {
            server = std::make_unique<FakeNotificationServer>(
                bus_.Connect(QStringLiteral("hung server")), false);
            ASSERT_TRUE(server->registered());
        }
        // The second argument is the corner-placement flag, which is off here.
        gui::CompletionNews news(&window_, false, client);
        ShowNews(news);
        if (c.hungServer) {
            // The window thread went on at once: the server has not even seen the call yet.
            EXPECT_TRUE(Popups().isEmpty());
            EXPECT_TRUE(server->notices().empty());
        }
        // The wait allows kAnswerWaitMs plus 5 s, so a pop-up that comes only after an unanswered
        // call still lands within it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Popups().isEmpty(); },
                                    gui::DesktopNotification::kAnswerWaitMs + 5000));
        if (c.hungServer) {
            EXPECT_EQ(server->notices().size(), 1u);
        }
        ASSERT_EQ(Popups().size(), 1);
        gui::CompletionPopup* popup = Popups().front();
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->FileNameLabel()->text(), "clip.mp3");
        const int opensBefore = folderOpens_;
        // The pop-up's button calls the callback given to Show, which counts an open of the
        // folder.
        popup->OpenFolderButton()->click();
        EXPECT_EQ(folderOpens_, opensBefore + 1);
        if (c.hungServer) {
            // It closes itself after its time, as the sliding one does.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Popups().isEmpty(); }, 15000));
        } else {
            popup->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return Popups().isEmpty(); }, 5000));
        }
    }
}

TEST_F(CompletionNewsTest, AServerThatAnswersShowsTheNewsWhereverWindowsArePlaced) {
    // X11, where the pop-up could take the corner, asks the server as Wayland does.
    for (const bool corner : {false, true}) {
        SCOPED_TRACE(corner ? "corner placement" : "no corner placement");
        const QString tag = corner ? QStringLiteral(" x11") : QStringLiteral(" wayland");
        FakeNotificationServer server(bus_.Connect(QStringLiteral("server") + tag), true);
        ASSERT_TRUE(server.registered());
        gui::CompletionNews news(&window_, corner, bus_.Connect(QStringLiteral("client") + tag));
        // The news is shown as not converted, so the body lacks "and converted".
        ShowNews(news, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.notices().empty(); }, 10000));
        EXPECT_EQ(server.notices().front().body, "has been downloaded successfully.");
        // The 200 ms pause makes sure no pop-up follows once the server has answered.
        QTest::qWait(200);
        EXPECT_TRUE(Popups().isEmpty());
    }
}

TEST(CompletionPopupTest, ALongNameIsCutInItsMiddleWithTheWholeNameAsTooltip) {
    GuiApp();
    const QString name = QStringLiteral("[YOUTUBE]-") + QString(120, QLatin1Char('w')) +
                         QStringLiteral(" (live).mp4");
    // 120 w characters between the prefix and " (live).mp4" make the name wider than the label, so
    // the label cuts it in the middle.
    gui::CompletionPopup popup(name, true, {}, nullptr);
    const QLabel* label = popup.FileNameLabel();
    EXPECT_NE(label->text(), name);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("[YOUTUBE]-")))
        << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral(".mp4"))) << label->text().toStdString();
    // The cut text must fit within the label's width in its own font.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(label->toolTip(), name);
    EXPECT_EQ(popup.SentenceLabel()->text(), "has been downloaded and converted successfully.");
    // A short name is shown whole.
    gui::CompletionPopup shortOne(QStringLiteral("clip.mp3"), false, {}, nullptr);
    EXPECT_EQ(shortOne.FileNameLabel()->text(), "clip.mp3");
}

TEST_F(CompletionNewsTest, AServerThatAnswersShowsTheNewsAndItsActionOpensTheFolder) {
    FakeNotificationServer server(bus_.Connect(QStringLiteral("server")), true);
    ASSERT_TRUE(server.registered());
    gui::CompletionNews news(&window_, false, bus_.Connect(QStringLiteral("client")));
    ShowNews(news);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.notices().empty(); }, 10000));
    const FakeNotificationServer::Notice& notice = server.notices().front();
    EXPECT_EQ(notice.summary, "clip.mp3");
    EXPECT_EQ(notice.body, "has been downloaded and converted successfully.");
    EXPECT_EQ(notice.actions, QStringList({"open-folder", "Open Folder"}));
    EXPECT_EQ(notice.timeoutMs, 5000);
    // Once the answer is in, only the server's action opens the folder: another action or
    // another notification's id does not, and no pop-up comes.
    QTest::qWait(200);
    // The first signal carries the wrong id and the second the wrong action key, so only the third
    // names this notice's open-folder action.
    server.SendActionInvoked(FakeNotificationServer::kFirstId + 1, QStringLiteral("open-folder"));
    server.SendActionInvoked(FakeNotificationServer::kFirstId, QStringLiteral("default"));
    server.SendActionInvoked(FakeNotificationServer::kFirstId, QStringLiteral("open-folder"));
    // The wait ends as soon as the folder opens; the further 200 ms pause lets any late signal
    // show up as a second open before the count is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderOpens_ > 0; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(folderOpens_, 1);
    EXPECT_TRUE(Popups().isEmpty());
}

}  // namespace
}  // namespace lumio::test

#include "test_completion_news.moc"
