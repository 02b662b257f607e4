#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace lumio::gui {

// A picture that plays an animated GIF frame by frame (a still picture for anything else the
// image loader reads). Frames are decoded by Qt's image reader; the frame walk, the timing and
// the disposal are ours: a disposed frame clears to the button-face colour. The animation
// runs on the GUI thread's timer, so painting and stepping never race.
class CPictureEx : public QWidget {
    Q_OBJECT

public:
    explicit CPictureEx(QWidget* parent = nullptr);
    ~CPictureEx() override;

    // Loads data (GIF or any other picture); false when it shows nothing.
    bool Load(const QByteArray& data);
    // Shows the picture; an animation starts playing. False before a successful Load.
    bool Draw();
    // Ends the animation at once; the last composed picture stays.
    void Stop();
    void UnLoad();

    bool IsPlaying() const { return playing_; }
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    int CurrentFrame() const { return current_; }
    const QImage& Composed() const { return composed_; }

signals:
    void frameShown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Frame {
        QImage picture;
        QRect area;
        int delay = -1;
        int disposal = 0;
    };

    bool LoadGif(const QByteArray& data);
    void PrepareCanvas(int width, int height);
    void ShowCurrent();
    void Advance();

    std::vector<Frame> frames_;
    QImage single_;
    QImage composed_;
    QImage saved_;  // the area under a frame whose disposal restores it
    QColor background_;
    QTimer timer_;
    int current_ = 0;
    bool playing_ = false;
    bool ready_ = false;
};

}  // namespace lumio::gui
