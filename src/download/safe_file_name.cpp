#include "download/safe_file_name.h"

#include <algorithm>
#include <cctype>

#include "core/files/file_naming.h"
#include "core/files/outside_name.h"
#include "core/lang/text_trim.h"

namespace lumio {

namespace {

// text without control characters, with '_' for '/' and every run of dots collapsed to one.
std::string Filtered(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            continue;
        }
        if (c == '.' && !safe.empty() && safe.back() == '.') {
            continue;  // ".." collapses to "."
        }
        safe.push_back(c == '/' ? '_' : c);
    }
    return safe;
}

}  // namespace

std::string SafeFileName(std::string_view name) {
    // Fitting cuts the base at a whole character, which may leave its last dot right before
    // the extension's: what is kept is filtered once more.
    const std::string fitted =
        FitFileName(Filtered(WithoutFormatCharacters(name)), kMaxFileNameBytes);
    // Paths are joined with their blanks trimmed: a name must not turn into "." that way.
    std::string safe(TrimBlanks(Filtered(fitted), kSpaceAndTab));
    if (safe.empty() || safe == ".") {
        return "_";
    }
    return safe;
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
        if (dot != std::string::npos && query != std::string::npos && dot < query) {
            hint = url.substr(dot, query - dot);
        }
    }
    return JoinPath(directory, NameWithExtension(name, hint));
}

}  // namespace lumio
