// The progress bar's pixels, drawn into an image of a 100 x 20 rectangle.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/progress_bar.h"
#include "gui_app.h"

namespace lumio::test {
namespace {

using gui::CLMProgressBar;

constexpr int kWidth = 100;
constexpr int kHeight = 20;
const QColor kShadow(0x40, 0x50, 0x60);
const QColor kPlain(0xE0, 0xE0, 0xE0);
const QColor kBackground(0x11, 0x22, 0x33);

// Colour A is pure red and colour B pure green, given as 0xBBGGRR.
QImage Render(int percent) {
    GuiApp();
    CLMProgressBar bar;
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Dark, kShadow);
    bar.setPalette(palette);
    QFont font = bar.font();
    font.setPixelSize(14);
    font.setBold(true);
    bar.setFont(font);
    bar.colourA = 0x0000FF;
    bar.colourB = 0x00FF00;
    bar.SetPos(percent);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    bar.Paint(painter, QRect(0, 0, kWidth, kHeight));
    return image;
}

bool IsTextA(QColor c) {
    return c.red() > 200 && c.green() < 90 && c.blue() < 90;
}
bool IsTextB(QColor c) {
    return c.green() > 200 && c.red() < 90 && c.blue() < 90;
}

// The columns in which text of each colour shows, as [first, last]; -1 when there is none.
struct TextColumns {
    int firstA = -1, lastA = -1, firstB = -1, lastB = -1;
};
TextColumns FindText(const QImage& image) {
    TextColumns found;
    for (int x = 0; x < kWidth; ++x) {
        for (int y = 0; y < kHeight; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (IsTextA(c)) {
                found.firstA = found.firstA < 0 ? x : found.firstA;
                found.lastA = x;
            }
            if (IsTextB(c)) {
                found.firstB = found.firstB < 0 ? x : found.firstB;
                found.lastB = x;
            }
        }
    }
    return found;
}

TEST(ProgressBarPixels, FrameAndGradientEdges) {
    struct Case {
        int percent;
        int fillEnd;  // first column after the gradient
    };
    // right = 100 - 2 = 98; fillEnd = (98 - 2) * percent / 100 + 2
    for (const Case c : {Case{0, 2}, Case{50, 50}, Case{100, 98}}) {
        SCOPED_TRACE(c.percent);
        const QImage image = Render(c.percent);
        // Outline in the shadow colour: left edge, top and bottom edges up to x 98, right edge
        // at x 98; the two columns beyond are left alone.
        EXPECT_EQ(image.pixelColor(0, 10), kShadow);
        EXPECT_EQ(image.pixelColor(50, 0), kShadow);
        EXPECT_EQ(image.pixelColor(98, 19), kShadow);
        EXPECT_EQ(image.pixelColor(98, 10), kShadow);
        EXPECT_EQ(image.pixelColor(99, 10), kBackground);
        // Inner black lines along the top and the left.
        EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(60, 1), QColor(Qt::black));
        // The gradient's top row is the top colour 0xFFAD6A (red 0x6A, blue 0xFF).
        const QColor top(0x6A, 0xAD, 0xFF);
        if (c.fillEnd > 2) {
            EXPECT_EQ(image.pixelColor(2, 2), top);
            EXPECT_EQ(image.pixelColor(c.fillEnd - 1, 2), top);
            const QColor bottomRow = image.pixelColor(2, 18);
            EXPECT_LT(bottomRow.red(), 0x10);
            EXPECT_NEAR(bottomRow.blue(), 0x95, 8);
        }
        if (c.fillEnd < 98) {
            EXPECT_EQ(image.pixelColor(c.fillEnd, 2), kPlain);
            EXPECT_EQ(image.pixelColor(97, 2), kPlain);
        }
    }
}

TEST(ProgressBarPixels, PercentTextTakesColourBOverTheFillAndColourABeyond) {
    const TextColumns empty = FindText(Render(0));
    EXPECT_GE(empty.firstA, 0) << "0% shows its text in colour A";
    EXPECT_EQ(empty.firstB, -1);

    const TextColumns half = FindText(Render(50));
    ASSERT_GE(half.firstA, 0);
    ASSERT_GE(half.firstB, 0);
    EXPECT_LT(half.lastB, 50) << "colour B stops at fillEnd";
    EXPECT_GT(half.firstA, 50) << "colour A starts after fillEnd";

    const TextColumns full = FindText(Render(100));
    EXPECT_GE(full.firstB, 0) << "100% shows its text in colour B";
    EXPECT_EQ(full.firstA, -1);
}

}  // namespace
}  // namespace lumio::test
