/*
 * Loads a picture from a path either as an SVG renderer, chosen by a case-insensitive .svg suffix,
 * or as a bitmap, and paints it stretched to fill any rectangle. IsNull reports whether either
 * kind loaded, and Draw prefers the vector form.
 */
#include "gui/picture.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

namespace lumio::gui {

StretchedPicture::StretchedPicture() = default;
StretchedPicture::~StretchedPicture() = default;
StretchedPicture::StretchedPicture(StretchedPicture&&) noexcept = default;
StretchedPicture& StretchedPicture::operator=(StretchedPicture&&) noexcept = default;

// A missing file or an invalid SVG leaves both forms empty, so IsNull is true. The SVG ignores its
// aspect ratio so that it fills the whole band.
StretchedPicture::StretchedPicture(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return;
    }
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        auto renderer = std::make_unique<QSvgRenderer>(path);
        if (renderer->isValid()) {
            renderer->setAspectRatioMode(Qt::IgnoreAspectRatio);
            vector_ = std::move(renderer);
        }
        return;
    }
    bitmap_.load(path);
}

bool StretchedPicture::IsNull() const {
    return !vector_ && bitmap_.isNull();
}

void StretchedPicture::Draw(QPainter& painter, const QRect& band) const {
    if (vector_) {
        vector_->render(&painter, QRectF(band));
    } else if (!bitmap_.isNull()) {
        painter.drawImage(band, bitmap_);
    }
}

}  // namespace lumio::gui
