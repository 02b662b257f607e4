#pragma once

#include <QString>
#include <string_view>

namespace lumio::gui {

// The text of section/key in the active language, for a widget: the one way the Qt face asks
// the language catalogue.
QString Text(std::string_view section, std::string_view key);

}  // namespace lumio::gui
