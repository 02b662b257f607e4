/*
 * Looks up a section/key text in the language catalogue and converts it to a QString for widgets.
 */
#include "gui/lang_text.h"

#include "core/lang/lang_catalogue.h"

namespace lumio::gui {

QString Text(std::string_view section, std::string_view key) {
    // QString::fromStdString reads the catalogue's bytes as UTF-8.
    return QString::fromStdString(LangText(section, key));
}

}  // namespace lumio::gui
