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

// The output path after a response hinted at the file type: the extension is the response's
// (from its content type), else the filename= value from its last '.' on (all of it without a
// '.', ';' removed), else the address's text between its last '.' and its last '?'. The name
// gains it unless it already ends with it; the directory stays.
std::string HintedOutputPath(const std::string& outputPath, const std::string& fileName,
                             const std::string& extension, const std::string& url);

}  // namespace lumio
