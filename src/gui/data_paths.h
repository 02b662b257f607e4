#pragma once

#include <QString>

namespace lumio::gui {

// A data folder (Styles, Images, Help ...) beside the executable, or in ../share/lumio from
// it as an installed program has it; never looked up through the current directory.
QString DataFolder(const QString& name);

}  // namespace lumio::gui
