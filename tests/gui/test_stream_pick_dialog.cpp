// The stream picker: one row per stream, the designed pick preselected, OK takes the selected
// row and Cancel none; and the option that brings it up, in Preferences.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "gui/preference_pages.h"
#include "gui/preferences_dialog.h"
#include "gui/stream_pick_dialog.h"
#include "gui_app.h"
#include "ui/main_window_settings.h"

namespace lumio::test {
namespace {

using gui::StreamPickDialog;

// Only the first stream has a known size; -1 marks an unknown size, and those rows end without
// one. 24536064 bytes / 1048576 = 23.4, the "23.4 MB" expected below.
const std::vector<StreamSummary> kStreams = {
    {22, "mp4", "720p", 24536064}, {43, "webm", "360p", -1}, {5, "x-flv", "240p", -1}};

TEST(StreamPickDialogTest, RowsNameEachStreamAndItsSizeWhenKnown) {
    GuiApp();
    // The second argument is the row to preselect.
    StreamPickDialog dialog(kStreams, 0);
    ASSERT_EQ(dialog.List()->count(), 3);
    // Fields are joined by four spaces, the format is upper-cased, and a known size follows in MB
    // with one decimal.
    EXPECT_EQ(dialog.List()->item(0)->text(), QStringLiteral("22    MP4    720p    23.4 MB"));
    EXPECT_EQ(dialog.List()->item(1)->text(), QStringLiteral("43    WEBM    360p"));
    EXPECT_EQ(dialog.List()->item(2)->text(), QStringLiteral("5    X-FLV    240p"));
}

TEST(StreamPickDialogTest, OkTakesTheSelectedRowAndCancelNone) {
    GuiApp();
    struct Case {
        int preselected;
        int clickRow;  // -1: the preselected row stays
        bool ok;
        int chosen;
    };
    // Kept preselection accepted gives that row; moving to row 2 and accepting gives 2; rejecting
    // gives -1 whatever row is selected.
    const Case cases[] = {{0, -1, true, 0}, {1, -1, true, 1}, {0, 2, true, 2}, {0, 1, false, -1}};
    for (const Case& c : cases) {
        StreamPickDialog dialog(kStreams, c.preselected);
        dialog.show();
        EXPECT_EQ(dialog.List()->currentRow(), c.preselected);
        if (c.clickRow >= 0) {
            dialog.List()->setCurrentRow(c.clickRow);
        }
        if (c.ok) {
            dialog.accept();
        } else {
            dialog.reject();
        }
        // The preselected and clicked rows are printed on failure to tell the cases apart.
        EXPECT_EQ(dialog.Chosen(), c.chosen) << c.preselected << " " << c.clickRow;
    }
    // Escape is a Cancel.
    StreamPickDialog escaped(kStreams, 0);
    escaped.show();
    // Escape on a QDialog rejects it, so no row is chosen.
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_EQ(escaped.Chosen(), -1);
}

TEST(StreamPickDialogTest, PreferencesCarryTheOptionBothWays) {
    GuiApp();
    MainWindowSettings settings;
    settings.chooseStream = 0;
    {
        gui::CPreferenceDlg dialog(settings, gui::Desktop::System(), nullptr, nullptr);
        dialog.show();
        EXPECT_FALSE(dialog.General()->chooseStreamBox->isChecked());
        EXPECT_EQ(dialog.General()->chooseStreamBox->text(),
                  QStringLiteral("Choose the stream after analysis"));
        dialog.General()->chooseStreamBox->setChecked(true);
        // OK carries the checked box back into the settings as 1.
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    }
    EXPECT_EQ(settings.chooseStream, 1);
}

}  // namespace
}  // namespace lumio::test
