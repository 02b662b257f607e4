// The program's icon: every drawn size is offered as drawn.

#include <gtest/gtest.h>

#include <QImage>

#include "gui/app_icon.h"
#include "gui/data_paths.h"
#include "gui_app.h"

namespace lumio::test {
namespace {

// For each listed side, the icon must report that exact size and render it pixel for pixel like
// the matching PNG under the data folder's icons/png. Both images are converted to one format, so
// only their pixels are compared.
TEST(AppIconTest, EveryDrawnSizeIsShownAsDrawn) {
    // Makes the QApplication that QIcon and QImage need.
    GuiApp();
    const QIcon icon = gui::ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
        const QImage drawn(gui::DataFolder(QStringLiteral("icons")) +
                           QStringLiteral("/png/lumio-%1.png").arg(side));
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

}  // namespace
}  // namespace lumio::test
