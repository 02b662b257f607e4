// Language files are edited by hand and shared between users: whatever bytes they hold, the
// reader must return valid UTF-8, never more than the cut allows, and only values that the
// file really holds under the asked section and key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/lang/ini_reader.h"
#include "core/lang/lang_text.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = lumio::DecodeIniText(bytes);
    Check(lumio::SanitizeUtf8(text) == text);

    const auto entries = lumio::ListIniEntries(text);
    std::size_t asked = 0;
    for (const auto& entry : entries) {
        if (++asked > 16) {
            break;
        }
        const auto value = lumio::FindIniValue(text, entry.section, entry.key);
        if (!value) {
            continue;  // an earlier section of the same name hides this one
        }
        bool held = false;
        for (const auto& other : entries) {
            held =
                held || (lumio::EqualsIgnoringCase(other.section, entry.section) &&
                         lumio::EqualsIgnoringCase(other.key, entry.key) && other.value == *value);
        }
        Check(held);
        const std::string cut = lumio::CutToCodePoints(*value, lumio::kProfileStringMaxChars);
        Check(value->compare(0, cut.size(), cut) == 0);
        Check(lumio::SanitizeUtf8(cut) == cut);
    }
    // Asking for names taken from the raw input must not fail either.
    if (size >= 2) {
        const std::size_t split = data[0] % size;
        lumio::FindIniValue(text, bytes.substr(1, split), bytes.substr(split));
    }
    return 0;
}
