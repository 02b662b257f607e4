#pragma once

#include <string>
#include <vector>

namespace lumio {

// Reads addresses from a text file, one a line: blanks around them, empty lines and comments
// (from a '#' at the start of a line or after a blank to its end) are dropped; a '#' inside an
// address belongs to it. False with a reason when the file cannot be read.
bool ReadAddressList(const std::string& path, std::vector<std::string>& addresses,
                     std::string& error);

// The same for text already read.
std::vector<std::string> AddressesOfText(const std::string& text);

}  // namespace lumio
