/*
 * Parses initialisation-file text held in memory. DecodeIniText turns raw file bytes into UTF-8,
 * ForEachLine splits that text into lines, and FindIniValue and ListIniEntries walk the lines,
 * trimming each one and skipping blank lines and ';' comments. ReadProfileString chains file
 * reading, decoding, lookup and the length cut.
 */
#include "core/lang/ini_reader.h"

#include "core/lang/text_trim.h"

#include "core/lang/lang_text.h"
#include "core/settings/settings_files.h"

namespace lumio {
namespace {

std::string_view DropQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Hands every line (without its end: "\r\n", "\n" or "\r") to visit until visit returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    // A "\r\n" pair ends one line, while "\r\r" yields an empty line between; a final line end
    // adds no empty line, because the loop stops once start reaches the size.
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!visit(line) || end == std::string_view::npos) {
            return;
        }
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

// Called only for lines starting with '['. Text after the last ']' is dropped and a missing ']'
// keeps the rest, so "[ Main ] x" and "[Main" both give "Main".
std::string_view SectionName(std::string_view line) {
    line.remove_prefix(1);
    const auto close = line.rfind(']');
    return TrimBlanks(close == std::string_view::npos ? line : line.substr(0, close));
}

}  // namespace

std::string DecodeIniText(std::string_view bytes) {
    // The UTF-16 byte order marks are tested before the UTF-8 one, and the flag passed to
    // Utf16ToUtf8 is true only for the FE FF order.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return Utf16ToUtf8(bytes.substr(2), false);
    }
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        return Utf16ToUtf8(bytes.substr(2), true);
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    return SanitizeUtf8(bytes);
}

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    // An empty key never matches; an empty section matches a "[]" header, but lines before any
    // header are never searched.
    if (key.empty()) {
        return std::nullopt;
    }
    enum class Where { Before, Inside, After } where = Where::Before;
    std::optional<std::string> found;
    ForEachLine(text, [&](std::string_view raw) {
        const std::string_view line = TrimBlanks(raw);
        if (line.empty() || line.front() == ';') {
            return true;
        }
        if (line.front() == '[') {
            // Any header met inside the searched section stops the walk at once, whatever its
            // name.
            if (where == Where::Inside) {
                where = Where::After;
                return false;
            }
            if (EqualsIgnoringCase(SectionName(line), section)) {
                where = Where::Inside;
            }
            return true;
        }
        if (where != Where::Inside) {
            return true;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos ||
            !EqualsIgnoringCase(TrimBlanks(line.substr(0, equals)), key)) {
            return true;
        }
        // The first matching key in the section wins; "k = 'v'" gives v, while "k = \"v" keeps its
        // quote because the pair does not match.
        found = std::string(DropQuotes(TrimBlanks(line.substr(equals + 1))));
        return false;
    });
    return found;
}

std::vector<IniEntry> ListIniEntries(std::string_view text) {
    std::vector<IniEntry> entries;
    std::optional<std::string> section;
    ForEachLine(text, [&](std::string_view raw) {
        const std::string_view line = TrimBlanks(raw);
        if (line.empty() || line.front() == ';') {
            return true;
        }
        if (line.front() == '[') {
            // Unlike FindIniValue, every section is visited, repeated names included, and
            // duplicate keys are all kept.
            section = std::string(SectionName(line));
            return true;
        }
        const auto equals = line.find('=');
        const std::string_view key = equals == std::string_view::npos
                                         ? std::string_view()
                                         : TrimBlanks(line.substr(0, equals));
        // A line with no '=' or with nothing before it gives an empty key and is skipped, as is
        // any line before the first header.
        if (section && !key.empty()) {
            entries.push_back({*section, std::string(key),
                               std::string(DropQuotes(TrimBlanks(line.substr(equals + 1))))});
        }
        return true;
    });
    return entries;
}

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultText, const std::string& filePath) {
    std::optional<std::string> value;
    if (const auto bytes = ReadRegularFile(filePath)) {
        value = FindIniValue(DecodeIniText(*bytes), section, key);
    }
    return CutToCodePoints(value ? std::string_view(*value) : defaultText, kProfileStringMaxChars);
}

}  // namespace lumio
