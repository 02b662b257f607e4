// The instance socket as another local user would meet it: it lives where only its user can
// reach it, each side talks only to a peer of the same user, and nobody holds it idle.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

#include "gui/signal_watcher.h"
#include "gui/single_instance.h"
#include "gui_app.h"
#include "platform/user_folders.h"
#include "support/environment_override.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

constexpr uid_t kStranger = 4242;  // stands for another user: nobody here runs under it

class SingleInstanceSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        ASSERT_NE(::geteuid(), kStranger);
        QLocalServer::removeServer(gui::SingleInstance::ServerName());
    }

    // A raw client that asks to be shown and reports whether it got its answer.
    static bool AnsweredWithoutBlocking(QLocalSocket& client) {
        client.connectToServer(gui::SingleInstance::ServerName());
        client.write("SHOW http://www.youtube.com/watch?v=raw\n");
        return QTest::qWaitFor([&] { return client.readAll().startsWith("OK\n"); }, 3000);
    }
};

TEST_F(SingleInstanceSocketTest, TheSocketIsInTheRuntimeFolderAndNamedAfterTheSettings) {
    const QString runtime = QString::fromStdString(*platform::PrivateRuntimeFolder());
    ASSERT_EQ(runtime.toStdString(), std::getenv("XDG_RUNTIME_DIR"));
    const QString name = gui::SingleInstance::ServerName();
    EXPECT_EQ(QFileInfo(name).absolutePath().toStdString(), runtime.toStdString());

    gui::SingleInstance instance;
    ASSERT_TRUE(instance.Listen());
    EXPECT_TRUE(QFileInfo(name).exists());

    // Another settings folder (the demo's) is another program: its window gets a name of its
    // own and never lands in the user's window.
    const TempDir otherSettings;
    const EnvironmentOverride config("XDG_CONFIG_HOME", otherSettings.path());
    EXPECT_NE(gui::SingleInstance::ServerName(), name);
}

TEST_F(SingleInstanceSocketTest, AStrangerListeningUnderTheNameLearnsNothing) {
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(gui::SingleInstance::ServerName()));
    const auto received = [&] {
        QByteArray bytes;
        while (listener.hasPendingConnections() || listener.waitForNewConnection(300)) {
            QLocalSocket* peer = listener.nextPendingConnection();
            peer->waitForReadyRead(300);
            bytes += peer->readAll();
            delete peer;
        }
        return bytes;
    };
    const QString url = QStringLiteral("http://www.youtube.com/watch?v=private");

    EXPECT_FALSE(gui::SingleInstance::AskRunningInstance(url, 300, kStranger));
    EXPECT_EQ(received(), QByteArray()) << "the address went to another user";

    // The same listener as the user's own program gets the request.
    gui::SingleInstance::AskRunningInstance(url, 300);
    EXPECT_EQ(received(), "SHOW " + url.toUtf8() + '\n');
}

TEST_F(SingleInstanceSocketTest, AStrangerAskingIsNotListenedTo) {
    struct Case {
        const char* name;
        uid_t instanceUser;  // the user the instance takes its peers to be
        bool answered;
    };
    const Case cases[] = {{"asked by another user", kStranger, false},
                          {"asked by its own user", ::geteuid(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalServer::removeServer(gui::SingleInstance::ServerName());
        gui::SingleInstance instance(nullptr, c.instanceUser);
        ASSERT_TRUE(instance.Listen());
        QStringList shown;
        QObject::connect(&instance, &gui::SingleInstance::showRequested,
                         [&shown](const QString& url) { shown << url; });
        QLocalSocket client;
        EXPECT_EQ(AnsweredWithoutBlocking(client), c.answered);
        EXPECT_EQ(shown, c.answered
                             ? QStringList{QStringLiteral("http://www.youtube.com/watch?v=raw")}
                             : QStringList());
    }
}

TEST_F(SingleInstanceSocketTest, AConnectionThatAsksNothingIsClosedAfterAFewSeconds) {
    gui::SingleInstance instance;
    ASSERT_TRUE(instance.Listen());
    QLocalSocket idle;
    idle.connectToServer(gui::SingleInstance::ServerName());
    ASSERT_TRUE(idle.waitForConnected(1000));
    idle.write("SHOW http://half");  // never ends its line
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle.state() == QLocalSocket::UnconnectedState; },
                                gui::SingleInstance::kRequestWaitMs + 3000));
}

TEST(SignalWatcherTest, AClosedTerminalEndsTheWindowAsSigtermDoes) {
    GuiApp();
    gui::SignalWatcher watcher;
    ASSERT_TRUE(watcher.Active());
    QList<int> received;
    QObject::connect(&watcher, &gui::SignalWatcher::terminationRequested,
                     [&received](int number) { received << number; });
    ::kill(::getpid(), SIGHUP);  // unhandled, it would end this test process
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 3000));
    EXPECT_EQ(received, QList<int>{SIGHUP});
}

}  // namespace
}  // namespace lumio::test
