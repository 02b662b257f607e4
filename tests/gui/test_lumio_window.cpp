// The window program's main window driven as a user drives it, against the test site server.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <array>
#include <filesystem>

#include "convert/media_tools.h"
#include "core/settings/settings_profile.h"
#include "gui/elided_line.h"
#include "gui/options_menu.h"
#include "gui/progress_bar.h"
#include "gui/see_through_controls.h"
#include "gui/url_edit.h"
#include "platform/user_folders.h"
#include "window_fixture.h"

namespace lumio::test {
namespace {

namespace fs = std::filesystem;
using gui::OptionsMenu;

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class LumioWindowTest : public ::testing::Test, public WindowFixture {
protected:
    void SetUp() override { ASSERT_FALSE(clipBytes_.empty()) << "ffmpeg made no test clip"; }

    // Address typed, save directory chosen, output picked, START pressed: until the task ends.
    void RunTask(const std::string& url, int format) {
        TypeUrl(url);
        ChooseSaveDirectory(saveDir_.path());
        SelectOutput(format);
        const int before = tasksEnded_;
        ClickStart();
        ASSERT_TRUE(WaitFor([&] { return tasksEnded_ > before; })) << StatusLine();
        // The success line and the idle state follow the result message within the same turn.
        ASSERT_TRUE(WaitFor([&] { return window().StartButton()->text() == "START"; }));
    }
};

TEST_F(LumioWindowTest, StartToSuccessWithAndWithoutConversion) {
    Open();
    struct Case {
        int format;
        const char* file;
    };
    for (const Case c : {Case{0, "[YOUTUBE]-Clip.mp4"}, Case{9, "[YOUTUBE]-Clip.avi"}}) {
        SCOPED_TRACE(c.format);
        const std::string url =
            ServeYouTube(std::to_string(c.format), "Clip", SiteResponse::Media(clipBytes_));
        RunTask(url, c.format);
        EXPECT_EQ(tasksSucceeded_, tasksEnded_) << StatusLine();
        std::string success = "Success. Video <";  // appended: GCC 12 misreads the + chain
        success.append(c.file).append(" > is Ready.");
        EXPECT_EQ(StatusLine(), success);
        EXPECT_EQ(window().ProgressBar()->position, 100);
        EXPECT_EQ(window().QualityLabel()->text(), "[360P]");
        EXPECT_TRUE(window().OpenButton()->isEnabled());
        EXPECT_TRUE(window().UrlBox()->isEnabled());
        const std::string path = saveDir_.file(c.file);
        ASSERT_TRUE(fs::exists(path));
        if (c.format == 0) {
            EXPECT_EQ(ReadWholeFile(path), clipBytes_);
        } else {
            EXPECT_TRUE(ProbeMedia(path).hasVideo);
        }
        // "Open..." hands the finished file to the desktop.
        QTest::mouseClick(window().OpenButton(), Qt::LeftButton);
        ASSERT_FALSE(opened_.empty());
        EXPECT_EQ(opened_.back().toLocalFile().toStdString(), path);
    }
    // Editing the address afterwards resets the display and takes "Open..." away.
    QTest::keyClick(window().UrlBox(), Qt::Key_X);
    ASSERT_TRUE(WaitFor([&] { return StatusLine() == "Standing By"; }));
    EXPECT_FALSE(window().OpenButton()->isEnabled());
    EXPECT_EQ(window().ProgressBar()->position, 0);
    EXPECT_EQ(window().TitleLine()->text(), "[N/A]");
    EXPECT_EQ(window().Pane(kDownloadTimePane)->text(), "Download Time: N/A");
}

// The window holds what it shows for the pause the window logic asks (a saved download's end
// comes kSavedFinishPause after the move): the work waits for its timer, never less.
TEST_F(LumioWindowTest, WorkPostedAfterAPauseWaitsForIt) {
    Open();
    QElapsedTimer clock;
    qint64 ranAfter = -1;
    clock.start();
    window().PostAfterPause(kSavedFinishPause, [&] { ranAfter = clock.elapsed(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(ranAfter, -1);
    ASSERT_TRUE(WaitFor([&] { return ranAfter >= 0; }));
    EXPECT_GE(ranAfter, 99);
}

// The bar's colours (0xBBGGRR): text over the empty part, text over the filled part, the
// gradient's top and bottom.
using BarColors = std::array<uint32_t, 4>;
constexpr BarColors kConvertingBar = {0x000000, 0xFF0000, 0x00FFFF, 0x289696};

// Every text the status line takes, with the bar as it stood then, also texts that the next
// message replaces within the same turn of the event loop: the window is looked at before
// each event the application delivers, so after every message it has handled.
class StatusLineHistory : public QObject {
public:
    struct Entry {
        std::string text;
        int barPosition;
        BarColors barColors;
    };

    explicit StatusLineHistory(gui::LumioWindow& window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~StatusLineHistory() override { QCoreApplication::instance()->removeEventFilter(this); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Entry& entry : entries_) {
            texts.push_back(entry.text);
        }
        return texts;
    }
    // The first time the line showed text; nullptr when it never did.
    const Entry* Find(const std::string& text) const {
        for (const Entry& entry : entries_) {
            if (entry.text == text) {
                return &entry;
            }
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        Note();
        return false;
    }

private:
    void Note() {
        const std::string text = window_.StatusLine()->text().toStdString();
        if (!entries_.empty() && entries_.back().text == text) {
            return;
        }
        const gui::CLMProgressBar& bar = *window_.ProgressBar();
        entries_.push_back({text,
                            bar.position,
                            {bar.colourA, bar.colourB, bar.gradientTop3, bar.gradientBottom3}});
    }

    gui::LumioWindow& window_;
    std::vector<Entry> entries_;
};

// The clip is downloaded, then converted to MP3: the converting phase shows its own texts, its
// time in the convert-time pane and the bar in its own colours, then the success line.
TEST_F(LumioWindowTest, ConversionShowsItsTextsTimeAndColours) {
    Open();
    StatusLineHistory history(window());
    const std::string url = ServeYouTube("mp3", "Clip", SiteResponse::Media(clipBytes_));
    RunTask(url, 12);
    ASSERT_EQ(tasksSucceeded_, 1) << StatusLine();

    const std::vector<std::string> texts = history.Texts();
    const std::string success = "Success. Video <[YOUTUBE]-Clip.mp3 > is Ready.";
    const std::vector<std::string> phases = {"Download Completed", "Converting ...",
                                             "Converting Completed.", success};
    auto from = texts.begin();
    for (const std::string& phase : phases) {
        from = std::find(from, texts.end(), phase);
        ASSERT_NE(from, texts.end()) << "missing or out of order: " << phase;
    }
    EXPECT_EQ(texts.back(), success);
    // The bar turns to the converting colours at 0 % as the conversion starts.
    const StatusLineHistory::Entry* converting = history.Find("Converting ...");
    EXPECT_EQ(converting->barPosition, 0);
    EXPECT_EQ(converting->barColors, kConvertingBar);
    const StatusLineHistory::Entry* completed = history.Find("Converting Completed.");
    EXPECT_EQ(completed->barPosition, 100);
    EXPECT_EQ(completed->barColors, kConvertingBar);

    // The convert time counts (a conversion that ends at once has taken its first second);
    // "00:00:00" would be the pane of a file moved unconverted. No language file is chosen
    // yet, so the progress text's own fallback "Convert Time: " comes before the blank.
    const QString convertTime = window().Pane(kConvertTimePane)->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Convert Time:  \\d\\d:\\d\\d:\\d\\d$"))
                    .match(convertTime)
                    .hasMatch())
        << convertTime.toStdString();
    EXPECT_NE(convertTime, "Convert Time:  00:00:00");
    EXPECT_EQ(window().ProgressBar()->position, 100);
    const MediaInfo made = ProbeMedia(saveDir_.file("[YOUTUBE]-Clip.mp3"));
    EXPECT_TRUE(made.hasAudio);
    EXPECT_FALSE(made.hasVideo);
}

TEST_F(LumioWindowTest, StopWhileDownloadingReturnsToIdle) {
    Open();
    const std::string url = ServeYouTube("slow", "Slow", SlowMedia());
    TypeUrl(url);
    ChooseSaveDirectory(saveDir_.path());
    ClickStart();
    ASSERT_TRUE(WaitFor([&] { return StatusLine() == "Downloading ..."; })) << StatusLine();
    EXPECT_EQ(window().StartButton()->text(), "STOP");
    EXPECT_FALSE(window().UrlBox()->isEnabled());
    ClickStart();
    ASSERT_TRUE(WaitFor([&] { return stops_ == 1 && window().UrlBox()->isEnabled(); }));
    EXPECT_EQ(StatusLine(), "Stoped!");
    EXPECT_EQ(window().StartButton()->text(), "START");
    EXPECT_TRUE(window().StartButton()->isEnabled());
    EXPECT_TRUE(window().UrlBox()->isEnabled());
    EXPECT_TRUE(window().OutputList()->isEnabled());
    EXPECT_TRUE(FilesIn(saveDir_.path()).empty());
}

TEST_F(LumioWindowTest, FailureShowsItsTextAndReturnsToIdle) {
    Open();
    site_.Serve("/watch?v=gone",
                SiteResponse::Page(YouTubeWatchPage(
                    "Gone", {{site_.Url("/media/none.mp4"), "medium", "video/mp4", 18}})));
    RunTask("http://" + hosts_->youTubeHost + "/watch?v=gone", 0);
    EXPECT_EQ(tasksSucceeded_, 0);
    EXPECT_EQ(StatusLine(), "The URL is not available!");
    EXPECT_EQ(window().Pane(kDownloadTimePane)->text(), "Download Time: N/A");
    EXPECT_FALSE(window().OpenButton()->isEnabled());
    EXPECT_TRUE(window().UrlBox()->isEnabled());
}

TEST_F(LumioWindowTest, StartChecksRefuseWithTheirMessages) {
    Open();
    const std::string url = ServeYouTube("ok", "Ok", SiteResponse::Media(clipBytes_));
    // The hint as the address: only the status line says so.
    ChooseSaveDirectory(saveDir_.path());
    ClickStart();
    EXPECT_EQ(StatusLine(), "The URL is NOT a valid YouTube video page URL. Please try again");
    EXPECT_TRUE(errors_.empty());

    struct Case {
        std::string url;
        std::string directory;
        std::string error;
    };
    const Case cases[] = {
        {url, "", "Lumio VedOzuz Uzavuvader: Please enter/select a specific directory."},
        {url, "videos", "Check Directory Name: The directory was set to a relative path."},
        {url, saveDir_.file("a*b"),
         "Check Directory Name: The directory name has a wrong format or contains characters "
         "which are not allowed.\nCharacters which are not allowed like as:  /*?\"<>|"},
        {"ftp://example.invalid/clip.mp4", saveDir_.path(),
         "Lumio VedOzuz Uzavuvader: The URL is NOT a valid YouTube video page URL. Please try "
         "again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " " + c.url);
        errors_.clear();
        TypeUrl(c.url);
        window().SaveDirectoryBox()->setText(QString::fromStdString(c.directory));
        ClickStart();
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_EQ(errors_.front(), c.error);
        EXPECT_EQ(window().StartButton()->text(), "START");
        EXPECT_TRUE(window().UrlBox()->isEnabled());
    }
    EXPECT_EQ(tasksEnded_, 0);
    EXPECT_FALSE(site_.WaitForRequests(1, std::chrono::milliseconds(0)));
}

TEST_F(LumioWindowTest, EscapeIsSwallowedAndEnterPressesStart) {
    Open();
    const std::string url = ServeYouTube("keys", "Keys", SiteResponse::Media(clipBytes_));
    TypeUrl(url);
    ChooseSaveDirectory(saveDir_.path());
    window().UrlBox()->setFocus();
    QTest::keyClick(window().UrlBox(), Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(StatusLine(), "Standing By");
    QTest::keyClick(window().UrlBox(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return tasksEnded_ == 1; })) << StatusLine();
    EXPECT_EQ(tasksSucceeded_, 1);
}

TEST_F(LumioWindowTest, ALinkDroppedOnTheWindowFillsTheUrlBox) {
    Open();
    const QString hint = window().UrlBox()->text();
    struct Case {
        const char* what;
        QList<QUrl> urls;
        QString text;
        QString expected;  // empty: the box keeps what it showed
    };
    const QString page = QStringLiteral("http://www.youtube.com/watch?v=dropped");
    const Case cases[] = {
        {"browser link", {QUrl(page)}, page, page},
        {"plain text", {}, QStringLiteral("  ") + page + QStringLiteral("\nmore"), page},
        {"local file", {QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"))}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window().UrlBox()->setText(hint);
        QMimeData data;
        if (!c.urls.isEmpty()) {
            data.setUrls(c.urls);
        }
        if (!c.text.isEmpty()) {
            data.setText(c.text);
        }
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window: QApplication delivers a drop only to the target of a drag
        // its own drag manager runs, which no test can start.
        static_cast<QObject&>(window()).event(&drop);
        EXPECT_EQ(window().UrlBox()->text(), c.expected.isEmpty() ? hint : c.expected);
    }
}

TEST_F(LumioWindowTest, OptionTogglesAreSavedAndChecked) {
    Open();
    window().OnOptions();
    OptionsMenu& menu = window().Options();
    // First start: sound and pop-up on, folder and update check as stored defaults say.
    const MainWindowSettings& settings = window().Logic().Settings();
    struct Toggle {
        int command;
        const int32_t* flag;
    };
    const Toggle toggles[] = {{OptionsMenu::kPlaySound, &settings.playSound},
                              {OptionsMenu::kDisplayPopup, &settings.showPopup},
                              {OptionsMenu::kOpenFolder, &settings.openExplorer},
                              {OptionsMenu::kAutoCheckUpdate, &settings.autoCheckUpdate}};
    for (const Toggle& t : toggles) {
        EXPECT_EQ(menu.Action(t.command)->isChecked(), *t.flag != 0) << t.command;
    }
    std::vector<int32_t> before;
    for (const Toggle& t : toggles) {
        before.push_back(*t.flag);
        menu.Action(t.command)->trigger();
    }
    menu.menu().hide();
    MainWindowSettings stored(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        platform::ExecutableFolder());
    stored.LoadSettings();
    const int32_t after[] = {stored.playSound, stored.showPopup, stored.openExplorer,
                             stored.autoCheckUpdate};
    for (std::size_t i = 0; i < std::size(toggles); ++i) {
        EXPECT_EQ(after[i], before[i] != 0 ? 0 : 1) << toggles[i].command;
        EXPECT_EQ(menu.Action(toggles[i].command)->isChecked(), after[i] != 0);
    }
    // The menu's own texts: the folder toggle names no Windows program; About comes last.
    EXPECT_EQ(menu.Action(OptionsMenu::kOpenFolder)->text(), "Open Folder");
    const QList<QAction*> actions = menu.menu().actions();
    EXPECT_EQ(actions.back()->text(), "&About Lumio VedOzuz Uzavuvader...");
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
}

TEST_F(LumioWindowTest, LanguageChangeDuringATaskResetsTheDisplayOnly) {
    Open();
    const int deutsch = LanguageCommand("Deutsch");
    ASSERT_NE(deutsch, 0);
    const std::string url = ServeYouTube("lang", "Lang", SlowMedia());
    TypeUrl(url);
    ChooseSaveDirectory(saveDir_.path());
    ClickStart();
    ASSERT_TRUE(WaitFor([&] { return window().ProgressBar()->position > 0; }));

    window().OnCommand(deutsch);
    window().OnOptions();
    EXPECT_TRUE(window().Options().Action(deutsch)->isChecked());
    window().Options().menu().hide();
    const std::string standingBy = window().StatusLine()->text().toStdString();
    EXPECT_NE(standingBy, "Standing By");
    EXPECT_EQ(window().ProgressBar()->position, 0);
    EXPECT_EQ(window().TitleLine()->text(), "[N/A]");
    EXPECT_TRUE(window().UrlBox()->ShowsHint());
    EXPECT_EQ(window().UrlBox()->hint().left(7), "Adresse");
    // The download goes on: the next progress message brings the bar back.
    ASSERT_TRUE(WaitFor([&] { return window().ProgressBar()->position > 0; }))
        << StatusLine() << " " << window().Pane(kDownloadTimePane)->text().toStdString();
    EXPECT_FALSE(window().Logic().IsIdle());
    // The button shows START yet still stops the task.
    ClickStart();
    ASSERT_TRUE(WaitFor([&] { return stops_ == 1; }));
    EXPECT_TRUE(window().Logic().IsIdle());
}

// Translations run longer than the English the window was laid out for: in every language
// each button shows its whole text, and no caption, field or button covers another.
TEST_F(LumioWindowTest, EveryLanguageFitsItsTextsWithoutOverlap) {
    Open();
    for (const LanguageItem& language : window().Languages().items()) {
        SCOPED_TRACE(language.displayName);
        window().OnCommand(language.command);
        std::vector<QWidget*> controls;
        for (QWidget* child : window().centralWidget()->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            const auto* frame = qobject_cast<QFrame*>(child);
            if (frame == nullptr || frame->frameShape() != QFrame::HLine) {
                controls.push_back(child);
            }
        }
        ASSERT_GE(controls.size(), 19u);
        for (QWidget* control : controls) {
            const QString text = control->property("text").toString();
            if (qobject_cast<QPushButton*>(control) != nullptr) {
                EXPECT_GE(control->width(), control->sizeHint().width()) << text.toStdString();
            }
            for (QWidget* other : controls) {
                EXPECT_TRUE(control == other || !control->geometry().intersects(other->geometry()))
                    << text.toStdString() << " / "
                    << other->property("text").toString().toStdString();
            }
        }
    }
}

TEST_F(LumioWindowTest, AWiderWindowStretchesTheFieldsAndLongLinesEndInAnEllipsis) {
    Open();
    const QSize designed = window().size();
    EXPECT_EQ(window().minimumSize(), designed);
    struct Widths {
        int url, saveDirectory, title, status;
    };
    const auto widths = [&] {
        return Widths{window().UrlBox()->width(), window().SaveDirectoryBox()->width(),
                      window().TitleLine()->width(), window().StatusLine()->width()};
    };
    const Widths before = widths();
    window().resize(designed.width() + 300, designed.height());
    QApplication::processEvents();
    const Widths after = widths();
    EXPECT_EQ(window().width(), designed.width() + 300);
    for (const auto& [name, grown] :
         {std::pair{"url", after.url - before.url},
          std::pair{"save folder", after.saveDirectory - before.saveDirectory},
          std::pair{"title", after.title - before.title},
          std::pair{"status", after.status - before.status}}) {
        EXPECT_GE(grown, 250) << name;
    }
    // Never narrower or taller than designed.
    window().resize(designed.width() - 100, designed.height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(window().size(), designed);

    // A title longer than its line: an ellipsis, the whole as tooltip; a short one: none.
    const std::string longTitle = "[YOUTUBE]-" + std::string(400, 'w');
    window().ShowTitleLine(longTitle);
    window().TitleLine()->repaint();
    auto* title = static_cast<gui::ElidedLine*>(window().TitleLine());
    EXPECT_EQ(title->text().toStdString(), longTitle);
    EXPECT_TRUE(title->ShownText().endsWith(QChar(0x2026))) << title->ShownText().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->ShownText()), title->width());
    EXPECT_EQ(title->toolTip().toStdString(), longTitle);
    window().ShowTitleLine("[N/A]");
    window().TitleLine()->repaint();
    EXPECT_EQ(title->ShownText(), "[N/A]");
    EXPECT_TRUE(title->toolTip().isEmpty());
}

TEST_F(LumioWindowTest, FieldsCarryAccessibleNamesAndDescriptions) {
    Open();
    EXPECT_EQ(window().UrlBox()->accessibleName(), "URL");
    EXPECT_EQ(window().SaveDirectoryBox()->accessibleName(), "SAVE TO");
    EXPECT_EQ(window().OutputList()->accessibleName(), "OUTPUT");
    EXPECT_EQ(window().ProgressBar()->accessibleName(), "PROGRESS");
    EXPECT_EQ(window().StatusLine()->accessibleDescription(), "STATUS");
    EXPECT_EQ(window().TitleLine()->accessibleDescription(), "VIDEO");
    EXPECT_EQ(window().QualityLabel()->accessibleDescription(), "QUALITY");
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(window().StatusLine());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), "Standing By");
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window().ProgressBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->valueInterface(), nullptr);
    window().ShowProgress(42, kDownloadingColors);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 42);
}

TEST_F(LumioWindowTest, TheOutputListIsNamedByItsCaptionAndTheOptionsMenuHangsBelowItsButton) {
    Open();
    // The list: its caption as name, its entry as value and text, whichever entry is chosen.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window().OutputList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::ComboBox);
    for (const int entry : {0, 9}) {
        SelectOutput(entry);
        const QString shown = window().OutputList()->currentText();
        EXPECT_EQ(list->text(QAccessible::Name), "OUTPUT");
        EXPECT_EQ(list->text(QAccessible::Value), shown);
        ASSERT_NE(list->textInterface(), nullptr);
        EXPECT_EQ(list->textInterface()->text(0, -1), shown);
    }
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->object(), static_cast<QObject*>(window().OutputList()->view()));
    // Its caption labels it ("labelled by").
    const auto labels = list->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "OUTPUT:");

    // The options menu, with its entries, is the Options button's child.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(window().ButtonById(1019));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), window().ButtonById(1019)->text());
    ASSERT_EQ(button->childCount(), 1);
    QAccessibleInterface* menu = button->child(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->object(), static_cast<QObject*>(&window().Options().menu()));
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(menu->text(QAccessible::Name), "Options");
    QStringList entries;
    for (int i = 0; i < menu->childCount(); ++i) {
        entries << menu->child(i)->text(QAccessible::Name);
    }
    EXPECT_TRUE(entries.contains("Play a Sound")) << entries.join(" | ").toStdString();
    EXPECT_TRUE(entries.contains("Preferences...")) << entries.join(" | ").toStdString();
    // Pressing the button through the interface opens the menu.
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window().Options().menu().isVisible(); }, 5000));
    EXPECT_TRUE(button->state().expanded);
    window().Options().menu().close();
}

}  // namespace
}  // namespace lumio::test
