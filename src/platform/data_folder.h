#pragma once

#include <string>

namespace lumio::platform {

// The folder that holds Languages/, Sounds/, Styles/, icons/ and the help page. A build tree
// keeps them beside the executable; an installation keeps them in <prefix>/share/lumio while
// the executable sits in <prefix>/bin. The current directory never matters.
std::string DataFolder();

// The choice DataFolder makes for an executable in executableFolder: the folder itself when
// it holds Languages/, else <executableFolder>/../share/lumio (lexically shortened) when that
// folder exists, else the executable's folder.
std::string ChooseDataFolder(const std::string& executableFolder);

}  // namespace lumio::platform
