#pragma once

#include <string>
#include <string_view>

namespace lumio {

// Makes a name that came from outside (a response header, an address) usable as one file-name
// component: no path separator, no "..", no control character can reach the output path.
std::string SafeFileName(std::string_view name);

// Appends extension to name unless name already ends with it (compared without regard to
// case), then makes the result safe.
std::string NameWithExtension(const std::string& name, const std::string& extension);

}  // namespace lumio
