// The settings file can be damaged or edited by hand: parsing must never fail, and whatever it
// keeps must come back unchanged after the next save (write, read again).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const lumio::RegistryTree tree = lumio::ParseRegistryText(bytes);
    const std::string saved = lumio::FormatRegistryText(tree);
    const lumio::RegistryTree reread = lumio::ParseRegistryText(saved);
    if (lumio::FormatRegistryText(reread) != saved) {
        std::abort();
    }
    for (const auto& [folded, key] : tree.keys()) {
        for (const auto& [name, value] : key.values) {
            const lumio::RegistryValue* found = reread.FindValue(key.path, name);
            if (found == nullptr || !(*found == value)) {
                std::abort();
            }
        }
    }
    return 0;
}
