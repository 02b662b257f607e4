#pragma once

#include <QString>

namespace lumio::gui {

// One folder of the program's data (Styles, Images, Help ...), wherever the program's data
// lives (platform::DataFolder).
QString DataFolder(const QString& name);

}  // namespace lumio::gui
