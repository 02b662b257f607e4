#pragma once

#include <QPalette>
#include <QString>
#include <optional>

class QApplication;

namespace lumio::gui {

// The look of the program: a colour scheme (one "Role=#rrggbb" line per palette role) and a
// style sheet, both from the Styles folder.
struct Skin {
    QPalette palette;
    QString styleSheet;
};

// Reads <folder>/<name>.palette and <folder>/<name>.qss; nothing when either is missing,
// unreadable or holds a line that names no role or no colour.
std::optional<Skin> LoadSkin(const QString& folder, const QString& name);

// Applies the skin to the whole program; without one the desktop's own look stays.
bool ApplySkin(QApplication& app, const QString& folder, const QString& name);

}  // namespace lumio::gui
