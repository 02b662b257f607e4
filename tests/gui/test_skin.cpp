// The shipped skin: every state of the output list stays readable.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <map>

#include "gui/data_paths.h"
#include "gui/skin.h"
#include "gui_app.h"

namespace lumio::test {
namespace {

// How many pixels of area differ clearly from its most common colour (its background): the
// text drawn on it.
int InkPixels(const QImage& image, const QRect& rect) {
    // Clipping to the image keeps every pixel() read in range when the rect reaches past the grab;
    // an empty intersection leaves the counts empty and the result 0.
    const QRect area = rect.intersected(image.rect());
    // A histogram of exact colours; std::map keeps the keys ordered, so the scan below settles
    // ties on the smallest QRgb.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb background = 0;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        // Strict > keeps the first colour in key order among equal counts as the background.
        if (count > most) {
            most = count;
            background = colour;
        }
    }
    int ink = 0;
    for (const auto& [colour, count] : counts) {
        // Only colours whose grey level differs by more than 80 (on 0..255) count as ink, so faint
        // anti-aliasing near the background is ignored; e.g. background grey 230 and text grey 120
        // differ by 110 and count.
        const int difference = std::abs(qGray(colour) - qGray(background));
        ink += difference > 80 ? count : 0;
    }
    return ink;
}

TEST(SkinTest, TheOutputListsHighlightedEntryIsReadable) {
    GuiApp();
    const auto skin =
        gui::LoadSkin(gui::DataFolder(QStringLiteral("Styles")), QStringLiteral("NormalBlue"));
    // Loading is checked apart from applying, so an unreadable skin fails here rather than inside
    // ApplySkin.
    ASSERT_TRUE(skin.has_value());
    QApplication& app = GuiApp();
    ASSERT_TRUE(gui::ApplySkin(app, gui::DataFolder(QStringLiteral("Styles")),
                               QStringLiteral("NormalBlue")));
    QWidget window;
    auto* list = new QComboBox(&window);
    for (const char* entry : {"Without Conversion (MP4)", "Without Conversion (WebM)", "AVI"}) {
        list->addItem(QString::fromLatin1(entry));
    }
    (new QVBoxLayout(&window))->addWidget(list);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    list->showPopup();
    QAbstractItemView* view = list->view();
    // The popup's view can appear after showPopup returns, so it is polled for up to 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
    for (int row = 0; row < list->count(); ++row) {
        SCOPED_TRACE(row);
        // Each row in turn becomes the current index, which is the row the style paints
        // highlighted.
        view->setCurrentIndex(list->model()->index(row, 0));
        // grab() renders the viewport itself, so the check reads what the style draws.
        const QImage shot = view->viewport()->grab().toImage();
        const QRect highlighted = view->visualRect(list->model()->index(row, 0));
        // The following row, wrapping from the last to row 0, is the plain entry to compare
        // against: with 3 entries, rows 0, 1, 2 pair with 1, 2, 0.
        const QRect other = view->visualRect(list->model()->index((row + 1) % list->count(), 0));
        // Each rect is inset by 3 px per side so borders and frames are not taken for text; more
        // than 40 ink pixels means text is drawn.
        EXPECT_GT(InkPixels(shot, highlighted.adjusted(3, 3, -3, -3)), 40)
            << "the highlighted entry shows no text";
        EXPECT_GT(InkPixels(shot, other.adjusted(3, 3, -3, -3)), 40)
            << "a plain entry shows no text";
        // One pixel just inside each row's top-left corner samples the two backgrounds; equal
        // colours mean the highlight cannot be seen.
        EXPECT_NE(shot.pixel(highlighted.left() + 1, highlighted.top() + 1),
                  shot.pixel(other.left() + 1, other.top() + 1))
            << "the highlight does not stand out";
    }
    list->hidePopup();
}

}  // namespace
}  // namespace lumio::test
