#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QPainter;

namespace lumio::gui {

// The owner-drawn progress bar: a sunken frame, a vertical gradient up to the position and
// the percentage drawn twice, in colour B over the filled part and in colour A over the rest.
// Colours are 0xBBGGRR values.
class CLMProgressBar : public QWidget {
    Q_OBJECT

public:
    enum Mode { kText = 0, kFramedText = 1, kGreyProgress = 2, kColourProgress = 3 };

    explicit CLMProgressBar(QWidget* parent = nullptr);

    // Mode 3 at percent, repainted.
    void SetPos(int percent);
    // Draws the control into rect, as its paint handler does.
    void Paint(QPainter& painter, const QRect& rect) const;

    int mode = kText;
    QString text;
    int textFormat = 0;  // Qt::Alignment flags of the text modes
    int position = 0;
    uint32_t colourA = 0x000000;
    uint32_t colourB = 0xFFFFFF;
    uint32_t gradientTop3 = 0xFFAD6A;
    uint32_t gradientBottom3 = 0x954300;
    uint32_t gradientTop2 = 0xB4B4B4;
    uint32_t gradientBottom2 = 0x4A4A4A;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintText(QPainter& painter, const QRect& rect) const;
    void PaintProgress(QPainter& painter, const QRect& rect) const;
};

}  // namespace lumio::gui
