// The update check against fake update servers on 127.0.0.1, and the reading of its answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "core/settings/registry_object.h"
#include "fake_view.h"
#include "support/scripted_server.h"
#include "support/tinyproxy_fixture.h"
#include "ui/application.h"
#include "ui/update_check.h"
#include "ui/update_query.h"

namespace lumio::test {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(UpdateAnswerTest, OnlyAnotherVersionTextRaisesTheNotice) {
    struct Case {
        const char* answer;
        const char* version;
        bool notice;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<lmversion>1.6.0.742</lmversion>", "1.6.0.742", false},
        {"<lmversion>1.7.0.801</lmversion><lmversionlink>x</lmversionlink>", "1.7.0.801", true},
        {"<lmversion>1.5.2.100</lmversion>", "1.5.2.100", true},
        {"<lmversion>1.6.0.742 </lmversion>", "1.6.0.742 ", true},
        {"<LMVERSION>1.6.0.742</LMVERSION>", "1.6.0.742", false},
        {"<LmVersion>1.6.0.742-RC</LmVersion>", "1.6.0.742-rc", true},
        {"<lmversion>1.7.0.801", "", false},
        {"1.7.0.801</lmversion>", "", false},
        {"</lmversion><lmversion>1.7", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const UpdateAnswer answer = ParseUpdateAnswer(c.answer);
        EXPECT_EQ(answer.version, c.version);
        EXPECT_EQ(IsOtherVersion(answer), c.notice);
    }
    EXPECT_EQ(ParseUpdateAnswer("<LMVERSIONLINK>HTTP://A/B</LMVERSIONLINK>").link, "http://a/b");
}

TEST(UpdateAnswerTest, SystemVersionTextTurnsBlanksIntoHyphens) {
    EXPECT_EQ(FormatSystemVersion(5, 1, 2600, "Service Pack 3"), "5.1.2600-Service-Pack-3");
    EXPECT_EQ(FormatSystemVersion(6, 1, 0, ""), "6.1.0-");
    EXPECT_EQ(FormatSystemVersion(6, 1, 0, "Debian GNU/Linux"), "6.1.0-Debian-GNU/Linux");
    const std::string here = SystemVersionText();
    EXPECT_EQ(here.find(' '), std::string::npos) << here;
    EXPECT_NE(here.rfind("0.0.0-", 0), 0u) << "the kernel's numbers were not read: " << here;
}

// Points the check at a server of the test for one scope.
class UpdateHostOverride {
public:
    explicit UpdateHostOverride(const std::string& value) {
        setenv("LUMIO_UPDATE_HOST", value.c_str(), 1);
    }
    ~UpdateHostOverride() { unsetenv("LUMIO_UPDATE_HOST"); }
};

class NoticeView : public FakeView {
public:
    void ShowUpdateNotice() override { ++notices; }
    int notices = 0;
};

// The check as the program starts it: the application with its stored option.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LUMIO_UPDATE_CHECK) {
            GTEST_SKIP() << "built without the update check";
        }
    }
    void StartProgram(ScriptedServer& server, int autoCheckUpdate,
                      const std::function<void(MainWindowSettings&)>& adjust = nullptr) {
        hostOverride_ =
            std::make_unique<UpdateHostOverride>("127.0.0.1:" + std::to_string(server.port()));
        MainWindowSettings stored;
        stored.LoadSettings();
        stored.autoCheckUpdate = autoCheckUpdate;
        stored.useProxy = 0;  // the store outlives a test
        if (adjust) {
            adjust(stored);
        }
        ASSERT_TRUE(stored.SaveSettings());
        app_ = std::make_unique<LumioApplication>(view_);
        app_->Startup();
        app_->StartUpdateCheck();
    }
    // Pumps the window's posted work until the check thread has ended.
    void WaitForCheck() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (app_->Update().Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        view_.Pump();
    }
    void TearDown() override {
        if (app_) {
            std::atomic<bool> done{false};
            app_->Shutdown([&] { done = true; });
            while (!done) {
                view_.Pump();
                std::this_thread::sleep_for(milliseconds(5));
            }
            app_.reset();
        }
    }

    NoticeView view_;
    std::unique_ptr<UpdateHostOverride> hostOverride_;
    std::unique_ptr<LumioApplication> app_;
};

TEST_F(UpdateCheckTest, SendsTheRequestByteForByteAndAnnouncesAnotherVersion) {
    ScriptedServer server(
        Script().Write("HTTP/1.1 200 OK\r\n\r\n<LMVERSION>1.7.0.801</LMVERSION>").Close());
    StartProgram(server, 1);
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
    WaitForCheck();
    const std::string expected = "GET /lumivex/version.php?g=" + GetInstallationId() +
                                 "&i=lumivex_en&v=1.6.0.742&p=lm&s=" + SystemVersionText() +
                                 "&t=0 HTTP/1.1\n"
                                 "Host: 127.0.0.1:" +
                                 std::to_string(server.port()) +
                                 "\n"
                                 "Accept: */*\n"
                                 "Range: bytes= 0-\n"
                                 "Pragma: no-cache\n"
                                 "Cache-Control: no-cache\n"
                                 "Connection: close\n\n";
    EXPECT_EQ(server.Requests().at(0), expected);
    EXPECT_EQ(GetInstallationId().size(), 36u);
    EXPECT_EQ(app_->Update().Version(), "1.7.0.801");
    EXPECT_EQ(view_.notices, 1);
}

TEST_F(UpdateCheckTest, TheOwnVersionRaisesNothing) {
    ScriptedServer server(Script().Write("<lmversion>1.6.0.742</lmversion>").Close());
    StartProgram(server, 1);
    WaitForCheck();
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_EQ(view_.notices, 0);
}

TEST_F(UpdateCheckTest, WithTheOptionOffNothingIsSent) {
    ScriptedServer server(Script().Write("<lmversion>9</lmversion>").Close());
    StartProgram(server, 0);
    EXPECT_FALSE(app_->Update().Running());
    EXPECT_FALSE(server.WaitForRequests(1, milliseconds(500)));
    EXPECT_EQ(server.ConnectionCount(), 0);
    view_.Pump();
    EXPECT_EQ(view_.notices, 0);
}

TEST_F(UpdateCheckTest, AServerThatStaysOpenIsReadUntilTheReceiveTimeOut) {
    // The answer comes in two pieces and the connection is never closed: the 5-second receive
    // time-out ends the reading and what arrived is examined.
    ScriptedServer server(Script()
                              .Write("HTTP/1.1 200 OK\r\n\r\n<lmversion>1.8")
                              .Pause(milliseconds(300))
                              .Write(".0.1</lmversion>")
                              .Hold());
    StartProgram(server, 1);
    WaitForCheck();
    EXPECT_THAT(app_->Update().Answer(), StartsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(view_.notices, 1);
}

TEST_F(UpdateCheckTest, NothingPastTheAnswersBoundIsRead) {
    // A tag behind a megabyte of filler is never reached: the reading stops at the bound.
    const std::string header = "HTTP/1.1 200 OK\r\n\r\n";
    ScriptedServer server(
        Script().Write(header + std::string(1 << 20, ' ') + "<lmversion>1.9</lmversion>").Close());
    StartProgram(server, 1);
    WaitForCheck();
    EXPECT_EQ(app_->Update().Answer().size(), header.size() + UpdateCheck::kMaxAnswerBodyBytes);
    EXPECT_EQ(app_->Update().Version(), "");
    EXPECT_EQ(view_.notices, 0);
}

TEST_F(UpdateCheckTest, GoesThroughTheConfiguredProxy) {
    TinyproxyFixture proxy("alice", "s3cret");
    ScriptedServer server(
        Script().Write("HTTP/1.1 200 OK\r\n\r\n<lmversion>1.7.0.801</lmversion>").Close());
    StartProgram(server, 1, [&](MainWindowSettings& settings) {
        settings.useProxy = 1;
        settings.proxyServer = "127.0.0.1";
        settings.proxyPort = proxy.port();
        settings.proxyLogin = 1;
        settings.proxyUser = "alice";
        settings.proxyPassword = "s3cret";
    });
    WaitForCheck();
    const std::string query = "/lumivex/version.php?g=" + GetInstallationId();
    EXPECT_THAT(proxy.Log(), HasSubstr(query)) << "the request went past the proxy";
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_THAT(server.Requests()[0], HasSubstr(query));
    EXPECT_THAT(server.Requests()[0], Not(HasSubstr("Proxy-Authorization")))
        << "the proxy keeps it";
    EXPECT_EQ(view_.notices, 1);
}

TEST_F(UpdateCheckTest, ShutdownDuringACheckThatNeverAnswersEndsItAndDropsTheAnswer) {
    ScriptedServer server(Script().Hold());
    StartProgram(server, 1);
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
    EXPECT_TRUE(app_->Update().Running());
    TearDown();  // the program's shutdown
    EXPECT_EQ(view_.notices, 0);
}

TEST(UpdateCheckStopTest, StopEndsTheThreadAndNothingIsAnnouncedAfterIt) {
    ThreadLib::Initialize();
    {
        ScriptedServer server(Script().Pause(milliseconds(800)).Write("<lmversion>2</lmversion>"));
        std::atomic<int> announced{0};
        UpdateCheck check;
        ASSERT_TRUE(check.Start(HttpRequest{server.Url("/")}, [&] { ++announced; }));
        ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
        check.Stop(10000);
        // Ended by the cancel itself, not left behind by the bounded wait.
        EXPECT_FALSE(check.Running());
        std::this_thread::sleep_for(milliseconds(1000));
        EXPECT_EQ(announced.load(), 0);
        EXPECT_FALSE(check.Start(HttpRequest{server.Url("/")}, nullptr)) << "once per start";
    }
    ThreadLib::Uninitialize();
}

}  // namespace
}  // namespace lumio::test
