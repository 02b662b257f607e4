#pragma once

#include <QImage>
#include <QString>
#include <memory>

class QPainter;
class QRect;
class QSvgRenderer;

namespace lumio::gui {

// A banner picture drawn stretched into its band: an SVG drawn at the band's size, or a bitmap
// scaled to it. A picture that could not be loaded draws nothing.
class StretchedPicture {
public:
    StretchedPicture();
    explicit StretchedPicture(const QString& path);
    ~StretchedPicture();
    StretchedPicture(StretchedPicture&&) noexcept;
    StretchedPicture& operator=(StretchedPicture&&) noexcept;

    bool IsNull() const;
    void Draw(QPainter& painter, const QRect& band) const;

private:
    std::unique_ptr<QSvgRenderer> vector_;
    QImage bitmap_;
};

}  // namespace lumio::gui
