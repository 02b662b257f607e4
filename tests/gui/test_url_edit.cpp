// The URL box's hint, focus, click-select and focus-lost rules, as sequences of user steps.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "gui/url_edit.h"
#include "gui_app.h"

namespace lumio::test {
namespace {

using gui::CMyEdit;

enum class Step {
    kTabIn,       // focus from another control by keyboard
    kClickIn,     // focus from another control by a mouse click into the box
    kClick,       // a click into the box that already has the focus
    kActivateIn,  // focus handed back by the window becoming active
    kLeave,       // focus to another control
    kType,        // types "http://a/b" at the caret
    kClearText,   // removes all text from the focused box
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* text;      // the box's text afterwards ("HINT" is the hint)
    const char* selected;  // its selected text afterwards
    int edits;             // urlEdited signals during the steps
    bool grey;             // shown in the hint's grey
};

class UrlEditTest : public ::testing::TestWithParam<Case> {};

TEST_P(UrlEditTest, FollowsTheRules) {
    GuiApp();
    const Case& c = GetParam();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* box = new CMyEdit(&window);
    layout->addWidget(other);
    layout->addWidget(box);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus(Qt::OtherFocusReason);
    box->ShowHint(QStringLiteral("HINT"));
    QSignalSpy edits(box, &CMyEdit::urlEdited);

    for (const Step step : c.steps) {
        switch (step) {
            case Step::kTabIn:
                box->setFocus(Qt::TabFocusReason);
                break;
            case Step::kClickIn:
            case Step::kClick:
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
                break;
            case Step::kActivateIn:
                box->setFocus(Qt::ActiveWindowFocusReason);
                break;
            case Step::kLeave:
                other->setFocus(Qt::TabFocusReason);
                break;
            case Step::kType:
                QTest::keyClicks(box, QStringLiteral("http://a/b"));
                break;
            case Step::kClearText:
                box->selectAll();
                QTest::keyClick(box, Qt::Key_Delete);
                break;
        }
        QApplication::processEvents();
    }

    const QString hint = QStringLiteral("HINT");
    EXPECT_EQ(box->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(box->selectedText(), QString::fromLatin1(c.selected));
    EXPECT_EQ(edits.count(), c.edits);
    const QColor shown = box->palette().color(QPalette::Text);
    EXPECT_EQ(shown == QColor(0x80, 0x80, 0x80), c.grey) << shown.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, UrlEditTest,
    ::testing::Values(
        Case{"TabIntoHintClearsItSelectsNothing", {Step::kTabIn}, "", "", 0, false},
        Case{"ClickIntoHintClearsIt", {Step::kClickIn}, "", "", 0, false},
        Case{"LeavingEmptyPutsTheHintBackAndReportsIt",
             {Step::kClickIn, Step::kLeave},
             "HINT",
             "",
             1,
             true},
        Case{"TypingReportsEachChange", {Step::kClickIn, Step::kType}, "http://a/b", "", 10, false},
        Case{"FirstClickAfterComingBackSelectsAll",
             {Step::kClickIn, Step::kType, Step::kLeave, Step::kClickIn},
             "http://a/b",
             "http://a/b",
             10,
             false},
        Case{"SecondClickPlacesTheCaret",
             {Step::kClickIn, Step::kType, Step::kLeave, Step::kClickIn, Step::kClick},
             "http://a/b",
             "",
             10,
             false},
        Case{"ActivationSelectsAll",
             {Step::kClickIn, Step::kType, Step::kLeave, Step::kActivateIn},
             "http://a/b",
             "http://a/b",
             10,
             false},
        Case{"ClearingAfterLeavingReportsOnceMore",
             {Step::kClickIn, Step::kType, Step::kLeave, Step::kClickIn, Step::kClearText,
              Step::kLeave},
             "HINT",
             "",
             12,
             true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(UrlEditHintTest, AHintLongerThanTheBoxShowsItsStart) {
    GuiApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* box = new CMyEdit(&window);
    layout->addWidget(other);
    layout->addWidget(box);
    box->setFixedWidth(80);
    window.show();
    other->setFocus(Qt::OtherFocusReason);
    const QString hint = QStringLiteral("Adresse der Videoseite hier eingeben - Beispiel");
    box->ShowHint(hint);
    EXPECT_EQ(box->cursorPosition(), 0);
    box->setFocus(Qt::TabFocusReason);
    other->setFocus(Qt::TabFocusReason);  // left empty: the hint comes back
    QApplication::processEvents();
    ASSERT_EQ(box->text(), hint);
    EXPECT_EQ(box->cursorPosition(), 0);
}

}  // namespace
}  // namespace lumio::test
