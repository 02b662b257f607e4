#pragma once

#include <QIcon>

namespace lumio::gui {

// The program's icon from the icons data folder: its drawn PNG sizes, or the scalable picture
// where none is installed. A null icon when neither is.
QIcon ApplicationIcon();

}  // namespace lumio::gui
