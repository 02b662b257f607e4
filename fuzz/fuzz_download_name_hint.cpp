// Response header values (filename=, the content type's extension) and the media address
// steer the output name: whatever they hold, the result stays one safe name in the same folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/safe_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(4);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part + 1 < parts.size())
            ++part;
        else
            parts[part].push_back(char(data[i]));
    }
    const std::string directory = "/downloads/";
    const std::string outputPath = directory + lumio::SafeFileName(parts[0]);
    const std::string result = lumio::HintedOutputPath(outputPath, parts[1], parts[2], parts[3]);
    if (result.compare(0, directory.size(), directory) != 0)
        std::abort();
    const std::string name = result.substr(directory.size());
    if (name.empty() || name == "." || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos)
        std::abort();
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            std::abort();
    return 0;
}
