#pragma once

#include <string>

namespace lumio {

// Cleans titles taken from HTML attributes: every "&amp;" is removed, then every "quot;"
// becomes a double quote (so "&amp;quot;" becomes '"' and "&quot;" becomes '&"').
std::string FixEntities(std::string text);

}  // namespace lumio
