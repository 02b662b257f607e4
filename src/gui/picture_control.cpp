/*
 * Shows either a still image or an animated GIF in a widget by painting into an off-screen canvas,
 * composed_, which paintEvent copies at its natural size. Load clears the widget, decodes the data
 * and sizes the canvas; Draw then paints the still image or starts playback. During playback,
 * ShowCurrent draws a frame and arms a single-shot timer, and Advance handles that frame's
 * disposal before showing the next, looping forever. Stop and UnLoad end playback.
 */
#include "gui/picture_control.h"

#include <QPainter>

#include "gui/gif_blocks.h"

namespace lumio::gui {

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CPictureEx::Advance);
}

// Stops the timer before the frames it would step through go away.
CPictureEx::~CPictureEx() {
    Stop();
}

// Data without a GIF signature goes to Qt's decoder as a whole.
bool CPictureEx::Load(const QByteArray& data) {
    UnLoad();
    if (!HasGifSignature(data)) {
        single_ = QImage::fromData(data);
        if (single_.isNull()) {
            return false;
        }
        PrepareCanvas(single_.width(), single_.height());
        return true;
    }
    return LoadGif(data);
}

// A single-frame GIF is decoded as a still image. Otherwise each frame is rebuilt as a standalone
// GIF, decoded, and cut to its own area; for example, a frame at 10,5 sized 20×8 keeps the
// rectangle (10,5,20,8). Frames that fail to decode are skipped, and the load fails only if none
// decode.
bool CPictureEx::LoadGif(const QByteArray& data) {
    const auto layout = WalkGifBlocks(data);
    if (!layout || layout->frames.empty()) {
        return false;
    }
    if (layout->frames.size() == 1) {
        single_ = QImage::fromData(data, "GIF");
        if (single_.isNull()) {
            return false;
        }
        PrepareCanvas(layout->width, layout->height);
        return true;
    }
    for (const GifFrameBlock& block : layout->frames) {
        const QImage whole = QImage::fromData(StandaloneFrame(data, *layout, block), "GIF");
        if (whole.isNull()) {
            continue;
        }
        const QRect area(block.x, block.y, block.width, block.height);
        frames_.push_back(Frame{whole.copy(area), area, block.delay, block.disposal});
    }
    if (frames_.empty()) {
        return false;
    }
    PrepareCanvas(layout->width, layout->height);
    return true;
}

// The canvas is at least 1×1, so zero sizes still give a usable image. It starts in the Window
// colour, while the Button colour becomes the background for disposal and for each loop restart.
void CPictureEx::PrepareCanvas(int width, int height) {
    resize(width, height);
    composed_ = QImage(qMax(width, 1), qMax(height, 1), QImage::Format_ARGB32_Premultiplied);
    background_ = palette().color(QPalette::Button);
    composed_.fill(palette().color(QPalette::Window));
    ready_ = true;
}

// Returns false until a Load has succeeded. Several frames start playback from current_; a still
// image is stretched over the whole canvas.
bool CPictureEx::Draw() {
    if (!ready_) {
        return false;
    }
    if (frames_.size() > 1) {
        playing_ = true;
        ShowCurrent();
        return true;
    }
    if (!single_.isNull()) {
        QPainter painter(&composed_);
        painter.drawImage(QRect(QPoint(0, 0), composed_.size()), single_);
        update();
    }
    return true;
}

// For disposal 3 the area is saved before the frame is drawn, so Advance can restore it. The timer
// is armed only if FrameDelayMs yields a delay; without one, playback stays on this frame.
void CPictureEx::ShowCurrent() {
    Frame& frame = frames_[current_];
    if (frame.disposal == 3) {
        saved_ = composed_.copy(frame.area);
    }
    {
        QPainter painter(&composed_);
        painter.drawImage(frame.area.topLeft(), frame.picture);
    }
    update();
    emit frameShown(current_);
    if (const auto delay = FrameDelayMs(frame.delay)) {
        timer_.start(*delay);
    }
}

// Disposes of the frame just shown before moving on. Disposal 2 paints the background and disposal
// 3 restores the saved pixels, both in Source mode so alpha is replaced too. On wrapping, for
// example from frame 3 of 4 back to 0, the canvas is refilled with the background.
void CPictureEx::Advance() {
    if (!playing_) {
        return;
    }
    const Frame& frame = frames_[current_];
    if (frame.disposal == 2) {
        QPainter painter(&composed_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(frame.area, background_);
    } else if (frame.disposal == 3 && !saved_.isNull()) {
        QPainter painter(&composed_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(frame.area.topLeft(), saved_);
        saved_ = QImage();
    }
    current_ = (current_ + 1) % static_cast<int>(frames_.size());
    if (current_ == 0) {
        composed_.fill(background_);
    }
    ShowCurrent();
}

// Advance also checks playing_, so a timeout that already fired does nothing after a stop.
void CPictureEx::Stop() {
    timer_.stop();
    playing_ = false;
}

// The background returns to white until the next PrepareCanvas.
void CPictureEx::UnLoad() {
    Stop();
    frames_.clear();
    single_ = QImage();
    composed_ = QImage();
    saved_ = QImage();
    current_ = 0;
    ready_ = false;
    background_ = Qt::white;
}

void CPictureEx::paintEvent(QPaintEvent*) {
    if (!composed_.isNull()) {
        QPainter painter(this);
        painter.drawImage(0, 0, composed_);
    }
}

}  // namespace lumio::gui
