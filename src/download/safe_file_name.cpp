#include "download/safe_file_name.h"

#include <algorithm>
#include <cctype>

#include "core/file_naming.h"
#include "core/outside_name.h"
#include "core/text_trim.h"

namespace lumio {

std::string SafeFileName(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    for (const char c : WithoutFormatCharacters(name)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        if (c == '.' && !safe.empty() && safe.back() == '.')
            continue;  // ".." collapses to "."
        safe.push_back(c == '/' ? '_' : c);
    }
    // Paths are joined with their blanks trimmed: a name must not turn into "." that way.
    safe = std::string(TrimBlanks(safe, kSpaceAndTab));
    if (safe.empty() || safe == ".")
        return "_";
    return FitFileName(safe, kMaxFileNameBytes);
}

std::string NameWithExtension(const std::string& name, const std::string& extension) {
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const bool present =
        name.size() >= extension.size() &&
        std::equal(extension.begin(), extension.end(), name.end() - long(extension.size()),
                   [&](char a, char b) { return lower(a) == lower(b); });
    return SafeFileName(present ? name : name + extension);
}

std::string HintedOutputPath(const std::string& outputPath, const std::string& fileName,
                             const std::string& extension, const std::string& url) {
    std::string directory, name;
    SplitPath(outputPath, directory, name);
    std::string hint = extension;
    if (hint.empty()) {
        const size_t dot = fileName.rfind('.');
        hint = dot == std::string::npos ? fileName : fileName.substr(dot);
        hint.erase(std::remove(hint.begin(), hint.end(), ';'), hint.end());
    }
    if (hint.empty()) {
        const size_t dot = url.rfind('.');
        const size_t query = url.rfind('?');
        if (dot != std::string::npos && query != std::string::npos && dot < query)
            hint = url.substr(dot, query - dot);
    }
    return JoinPath(directory, NameWithExtension(name, hint));
}

}  // namespace lumio
