#pragma once

#include <QString>

namespace lumio::gui {

// The libraries the program is built on, one "component: licence" line each.
QString CreditsText();

}  // namespace lumio::gui
