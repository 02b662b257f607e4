#include "gui/data_paths.h"

#include "platform/data_folder.h"

namespace lumio::gui {

QString DataFolder(const QString& name) {
    return QString::fromStdString(platform::DataFolder()) + QLatin1Char('/') + name;
}

}  // namespace lumio::gui
