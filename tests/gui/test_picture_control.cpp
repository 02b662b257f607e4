// The animated picture: the GIF block walk, the frame timing rules and the disposal colour.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include "gui/gif_blocks.h"
#include "gui/picture_control.h"
#include "gui_app.h"

namespace lumio::test {
namespace {

using namespace lumio::gui;

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values) {
        bytes.append(static_cast<char>(v));
    }
    return bytes;
}

// A 1x1 image at (x, 0) of colour index (0 red, 1 blue), LZW-coded by hand.
QByteArray Image(int x, int index) {
    return Bytes(
        {0x2C, x, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, index == 0 ? 0x44 : 0x4C, 0x01, 0x00});
}

QByteArray Control(int delay, int disposal) {
    return Bytes({0x21, 0xF9, 0x04, disposal << 2, delay & 0xFF, delay >> 8, 0, 0});
}

// 2x1 pixels, two colours; frame 0 blue at x 0 for 0 hundredths then cleared (disposal 2),
// frame 1 red at x 1 for 50, frame 2 red at x 0 without a control extension.
QByteArray ThreeFrames() {
    QByteArray gif("GIF89a");
    gif += Bytes({2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF});
    gif += Bytes({0x21, 0xFE, 0x02, 'h', 'i', 0x00});  // a comment is skipped
    gif += Control(0, 2) + Image(0, 1);
    gif += Control(50, 0) + Image(1, 0);
    gif += Image(0, 0);
    gif += Bytes({0x3B});
    return gif;
}

TEST(GifBlocks, WalkFindsEachFrameWithItsDelayDisposalAndPlace) {
    const auto layout = WalkGifBlocks(ThreeFrames());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, 2);
    EXPECT_EQ(layout->height, 1);
    EXPECT_EQ(layout->headerEnd, 19);
    ASSERT_EQ(layout->frames.size(), 3u);
    EXPECT_EQ(layout->frames[0].delay, 0);
    EXPECT_EQ(layout->frames[0].disposal, 2);
    EXPECT_EQ(layout->frames[1].delay, 50);
    EXPECT_EQ(layout->frames[1].x, 1);
    EXPECT_EQ(layout->frames[2].delay, -1);
    // Data that breaks off inside a block ends the walk with what came before it.
    const QByteArray cut = ThreeFrames().left(ThreeFrames().size() - 10);
    EXPECT_EQ(WalkGifBlocks(cut)->frames.size(), 2u);
    EXPECT_FALSE(WalkGifBlocks(QByteArray("\x89PNG....")));
}

TEST(GifBlocks, FrameDelays) {
    const std::pair<int, std::optional<int>> cases[] = {
        {0, 100}, {4, 100}, {5, 50}, {50, 500}, {-1, std::nullopt}};
    for (const auto& [delay, ms] : cases) {
        EXPECT_EQ(FrameDelayMs(delay), ms) << delay;
    }
}

TEST(PictureControl, PlaysFramesAndClearsToTheButtonFace) {
    GuiApp();
    CPictureEx picture;
    QPalette colours = picture.palette();
    colours.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
    picture.setPalette(colours);
    ASSERT_TRUE(picture.Load(ThreeFrames()));
    EXPECT_EQ(picture.size(), QSize(2, 1));
    ASSERT_EQ(picture.FrameCount(), 3);
    QSignalSpy shown(&picture, &CPictureEx::frameShown);
    ASSERT_TRUE(picture.Draw());
    EXPECT_TRUE(picture.IsPlaying());
    EXPECT_EQ(picture.Composed().pixelColor(0, 0), QColor(Qt::blue));

    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.CurrentFrame() == 1; }));
    EXPECT_EQ(picture.Composed().pixelColor(0, 0), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(picture.Composed().pixelColor(1, 0), QColor(Qt::red));

    // The frame without a delay stays until the animation is stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.CurrentFrame() == 2; }));
    QTest::qWait(250);
    EXPECT_EQ(picture.CurrentFrame(), 2);
    picture.Stop();
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(shown.count(), 3);
}

TEST(PictureControl, OneFrameOrAnotherFormatIsShownStill) {
    GuiApp();
    QByteArray oneFrame("GIF89a");
    oneFrame += Bytes({2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF});
    oneFrame += Image(1, 1) + Bytes({0x3B});
    QImage square(3, 3, QImage::Format_RGB32);
    square.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(square.save(&buffer, "PNG"));

    struct Case {
        QByteArray data;
        QSize size;
        QPoint probe;
        QColor colour;
    };
    for (const Case& c : {Case{oneFrame, QSize(2, 1), QPoint(1, 0), QColor(Qt::blue)},
                          Case{png, QSize(3, 3), QPoint(1, 1), QColor(Qt::green)}}) {
        CPictureEx picture;
        ASSERT_TRUE(picture.Load(c.data));
        EXPECT_EQ(picture.FrameCount(), 0);
        ASSERT_TRUE(picture.Draw());
        EXPECT_FALSE(picture.IsPlaying());
        EXPECT_EQ(picture.size(), c.size);
        EXPECT_EQ(picture.Composed().pixelColor(c.probe), c.colour);
    }
    CPictureEx empty;
    EXPECT_FALSE(empty.Load(QByteArray("not a picture")));
    EXPECT_FALSE(empty.Draw());
}

}  // namespace
}  // namespace lumio::test
