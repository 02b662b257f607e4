/*
 * Loads a skin from a palette file and a style sheet file and installs both program-wide. LoadSkin
 * reads both files and requires a non-blank sheet. It passes the palette text to ParsePalette,
 * which accepts the text only if every non-comment line names a known role and a valid colour.
 * ApplySkin switches to the Fusion style before it sets the palette and the sheet.
 */
#include "gui/skin.h"

#include <QApplication>
#include <QFile>
#include <QMetaEnum>
#include <QStyleFactory>

namespace lumio::gui {
namespace {

std::optional<QString> ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

std::optional<QPalette> ParsePalette(const QString& text) {
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    QPalette palette;
    bool any = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without '=' or with nothing before it (index 0) rejects the whole file, not just
        // that line.
        if (equals <= 0) {
            return std::nullopt;
        }
        bool known = false;
        // Names are matched against QPalette::ColorRole's enumerators, so "Window=#202020" sets
        // the Window role; an unknown name or an invalid colour rejects the file.
        const int role =
            roles.keyToValue(line.left(equals).trimmed().toLatin1().constData(), &known);
        const QColor colour = QColor::fromString(line.mid(equals + 1).trimmed());
        if (!known || !colour.isValid()) {
            return std::nullopt;
        }
        palette.setColor(static_cast<QPalette::ColorRole>(role), colour);
        any = true;
    }
    // A file of only blank and comment lines gives no palette, so the skin is refused rather than
    // applied with default colours.
    if (!any) {
        return std::nullopt;
    }
    return palette;
}

}  // namespace

std::optional<Skin> LoadSkin(const QString& folder, const QString& name) {
    const auto paletteText =
        ReadText(folder + QLatin1Char('/') + name + QStringLiteral(".palette"));
    const auto sheet = ReadText(folder + QLatin1Char('/') + name + QStringLiteral(".qss"));
    if (!paletteText || !sheet || sheet->trimmed().isEmpty()) {
        return std::nullopt;
    }
    auto palette = ParsePalette(*paletteText);
    if (!palette) {
        return std::nullopt;
    }
    return Skin{*palette, *sheet};
}

bool ApplySkin(QApplication& app, const QString& folder, const QString& name) {
    const auto skin = LoadSkin(folder, name);
    if (!skin) {
        return false;
    }
    // The scheme's colours need a style that draws with the palette.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
    }
    QApplication::setPalette(skin->palette);
    app.setStyleSheet(skin->styleSheet);
    return true;
}

}  // namespace lumio::gui
