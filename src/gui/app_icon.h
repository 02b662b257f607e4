#pragma once

#include <QIcon>

namespace lumio::gui {

// The program's icon from the icons data folder: the scalable picture and the PNG sizes
// beside it. A null icon when none is installed.
QIcon ApplicationIcon();

}  // namespace lumio::gui
