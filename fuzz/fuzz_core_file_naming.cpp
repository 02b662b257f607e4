// Download names come from addresses and page titles: whatever they hold, the naming rules must
// yield a single file name that fits the name limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/files/file_naming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t limit = 16 + data[0] % 240;
    const std::uint64_t n = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string name = lumio::FileNameFromURL(text);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        std::abort();
    }

    const std::string numbered = lumio::NumberedPath(text, n, limit);
    const std::size_t slash = text.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (numbered.compare(0, nameStart, text, 0, nameStart) != 0 ||
        numbered.size() - nameStart > limit) {
        std::abort();
    }

    std::string directory;
    std::string split;
    lumio::SplitPath(text, directory, split);
    lumio::JoinPath(directory, split);
    return 0;
}
