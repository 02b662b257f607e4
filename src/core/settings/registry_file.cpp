/*
 * Reads and writes the settings store as REGEDIT4-style text and holds it in memory as a
 * RegistryTree. ParseRegistryText splits the text into lines and tracks the key named by the
 * latest bracketed header. It hands each value line to ParseValueLine, which may consume
 * continuation lines through the shared next index, and stores the result through SetValue.
 * FormatRegistryText walks the tree's map in folded-path order and writes each key and value in a
 * form the parser accepts, with Quote and HexList undoing what ParseQuoted and ParseHexBytes read.
 * RegistryTree keys its map by the ASCII-folded path, so every lookup folds its argument first.
 */
#include "core/settings/registry_file.h"

#include "core/lang/text_trim.h"

#include <algorithm>
#include <cstdio>

namespace lumio {
namespace {

constexpr std::string_view kFileHeader = "REGEDIT4";
// Bytes per output line in a hex list: after every 25 bytes HexList breaks the line with a
// trailing backslash, so 26 bytes take two lines.
constexpr std::size_t kHexBytesPerLine = 25;

// Lowers only ASCII A-Z; every other byte, UTF-8 sequences included, passes unchanged, so
// case-insensitive matching covers ASCII letters only.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Fold(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
    return folded;
}

bool SameFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

// Bytes 0x00-0x1F and 0x7F count as control; the unsigned cast keeps bytes of 0x80 and above, as
// found in UTF-8 text, out of that range.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameFolded(text.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = FoldAscii(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Accepts 1 to maxDigits hex digits with no sign or prefix; a cap of 8 digits keeps the result
// within 32 bits, e.g. "ffffffff" gives 4294967295 and a ninth digit is refused.
std::optional<uint32_t> ParseHexNumber(std::string_view digits, std::size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
}

// A REG_SZ ends at its first zero character.
std::string CutAtZero(std::string text) {
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// Reads a quoted text starting at text[pos] == '"'; "\\" and "\"" are the only escapes.
// On success pos is just past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view text, std::size_t& pos) {
    std::string out;
    // A backslash is only an escape before the two listed characters; any other backslash is kept
    // as text, so a, backslash, b reads back unchanged.
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            out += text[++i];
            continue;
        }
        out += c;
    }
    // No closing quote on the line: the whole text fails and pos is left as it was.
    return std::nullopt;
}

// Reads comma-separated one- or two-digit hex bytes, e.g. "01, ff," gives the bytes 01 and ff. An
// empty list gives no bytes; an empty item anywhere else, as in "01,,02" or a lone ",", fails the
// whole list.
std::optional<std::string> ParseHexBytes(std::string_view list) {
    std::string bytes;
    list = TrimBlanks(list);
    if (list.empty()) {
        return bytes;
    }
    std::size_t start = 0;
    // start can equal list.size() after a trailing comma, and the <= lets that empty last token
    // reach the trailing-comma check below.
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const auto end = comma == std::string_view::npos ? list.size() : comma;
        const std::string_view token = TrimBlanks(list.substr(start, end - start));
        const bool last = comma == std::string_view::npos;
        if (token.empty() && last && !bytes.empty()) {
            break;  // a trailing comma
        }
        const auto byte = ParseHexNumber(token, 2);
        if (!byte) {
            return std::nullopt;
        }
        bytes += static_cast<char>(*byte);
        if (last) {
            break;
        }
        start = comma + 1;
    }
    return bytes;
}

// "hex:..." or "hex(N):..." with its byte list; continuation lines (a line ending in '\')
// are joined from lines[next] on, and next is advanced past them.
std::optional<RegistryValue> ParseHexValue(std::string_view text,
                                           const std::vector<std::string_view>& lines,
                                           std::size_t& next) {
    uint32_t type = static_cast<uint32_t>(RegistryType::Binary);
    // Drops "hex", which the caller matched without regard to case; what remains is either "(N):"
    // or ":".
    text.remove_prefix(3);
    if (!text.empty() && text.front() == '(') {
        const auto close = text.find(')');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The type number in parentheses is hex, so "hex(1)" is String and "hex(4)" is Dword, in
        // the RegistryType numbering.
        const auto number = ParseHexNumber(text.substr(1, close - 1), 8);
        if (!number) {
            return std::nullopt;
        }
        type = *number;
        text.remove_prefix(close + 1);
    }
    if (text.empty() || text.front() != ':') {
        return std::nullopt;
    }
    std::string list(TrimBlanks(text.substr(1)));
    // A list ending in a backslash goes on in the next line. Each continuation is trimmed and
    // appended, and next moves past it even when the value is rejected later. At the end of the
    // file the backslash is simply dropped.
    while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (next >= lines.size()) {
            break;
        }
        list += TrimBlanks(lines[next++]);
    }
    auto bytes = ParseHexBytes(list);
    if (!bytes) {
        return std::nullopt;
    }
    switch (type) {
        case static_cast<uint32_t>(RegistryType::String):
            return RegistryValue::FromString(CutAtZero(std::move(*bytes)));
        case static_cast<uint32_t>(RegistryType::Binary):
            return RegistryValue::FromBinary(std::move(*bytes));
        case static_cast<uint32_t>(RegistryType::Dword):
            // A Dword in hex form must be exactly the four little-endian bytes that FromDword
            // would store.
            if (bytes->size() != 4) {
                return std::nullopt;
            }
            return RegistryValue{RegistryType::Dword, std::move(*bytes)};
        default:
            return std::nullopt;  // types this program never uses
    }
}

std::optional<RegistryValue> ParseValueData(std::string_view text,
                                            const std::vector<std::string_view>& lines,
                                            std::size_t& next) {
    // Quoted data must end at its closing quote; anything but blanks after it rejects the line.
    if (!text.empty() && text.front() == '"') {
        std::size_t pos = 0;
        auto quoted = ParseQuoted(text, pos);
        if (!quoted || !TrimBlanks(text.substr(pos)).empty()) {
            return std::nullopt;
        }
        return RegistryValue::FromString(CutAtZero(std::move(*quoted)));
    }
    if (StartsWithFolded(text, "dword:")) {
        // Up to 8 hex digits after "dword:", e.g. "dword:00000001" gives 1; an empty or longer
        // number rejects the line.
        const auto number = ParseHexNumber(TrimBlanks(text.substr(6)), 8);
        return number ? std::optional(RegistryValue::FromDword(*number)) : std::nullopt;
    }
    if (StartsWithFolded(text, "hex")) {
        return ParseHexValue(text, lines, next);
    }
    return std::nullopt;
}

struct ParsedValue {
    std::string name;
    RegistryValue value;
};

std::optional<ParsedValue> ParseValueLine(std::string_view line,
                                          const std::vector<std::string_view>& lines,
                                          std::size_t& next) {
    ParsedValue parsed;
    std::size_t pos = 0;
    // ParseRegistryText passes only non-empty lines, so front() has a character to read. "@" names
    // the default value, stored under the empty name.
    if (line.front() == '@') {
        pos = 1;
    } else if (line.front() == '"') {
        auto name = ParseQuoted(line, pos);
        if (!name) {
            return std::nullopt;
        }
        parsed.name = std::move(*name);
    } else {
        return std::nullopt;
    }
    std::string_view rest = TrimBlanks(line.substr(pos));
    if (rest.empty() || rest.front() != '=') {
        return std::nullopt;
    }
    // The data is parsed before the name is checked, so a line with an invalid name still has its
    // continuation lines consumed instead of their being read as lines of their own.
    auto value = ParseValueData(TrimBlanks(rest.substr(1)), lines, next);
    if (!value || !RegistryTree::IsValidValueName(parsed.name)) {
        return std::nullopt;
    }
    parsed.value = std::move(*value);
    return parsed;
}

// Splits on '\n' only. A final line break adds no empty line, and any '\r' stays part of its line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Escapes exactly the two characters ParseQuoted unescapes, so ParseQuoted reads back the original
// text.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string HexList(std::string_view prefix, std::string_view bytes) {
    std::string out(prefix);
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            // Byte 25 and every 25th byte after it start a fresh line indented by two blanks after
            // ",\", which the parser's continuation handling joins back.
            out += (i % kHexBytesPerLine == 0) ? ",\\\n  " : ",";
        }
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
        out += digits;
    }
    return out;
}

std::string FormatValueData(const RegistryValue& value) {
    switch (value.type) {
        case RegistryType::Dword: {
            char text[16];
            // Eight zero-padded hex digits of the number; a Dword whose data is not four bytes is
            // written as 0.
            std::snprintf(text, sizeof text, "dword:%08x", value.AsDword().value_or(0));
            return text;
        }
        case RegistryType::String:
            // A line-based file cannot hold a line break inside quotes: such texts go as bytes.
            if (std::any_of(value.data.begin(), value.data.end(),
                            [](char c) { return IsControl(c) && c != '\t'; })) {
                // A tab may stay inside quotes; any other control byte switches the whole text to
                // "hex(1):", which ParseHexValue reads back as a String.
                return HexList("hex(1):", value.data);
            }
            return Quote(value.data);
        case RegistryType::Binary:
            return HexList("hex:", value.data);
    }
    return {};
}

}  // namespace

// Stores the number least significant byte first: 0x01020304 becomes the bytes 04 03 02 01.
RegistryValue RegistryValue::FromDword(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return {RegistryType::Dword, std::move(bytes)};
}

// type keeps its String default; the text is cut at its first zero character.
RegistryValue RegistryValue::FromString(std::string text) {
    RegistryValue value;
    value.data = CutAtZero(std::move(text));
    return value;
}

RegistryValue RegistryValue::FromBinary(std::string bytes) {
    return {RegistryType::Binary, std::move(bytes)};
}

// Rebuilds the number from data[3] down to data[0], reversing FromDword; another type or any size
// but 4 gives nothing.
std::optional<uint32_t> RegistryValue::AsDword() const {
    if (type != RegistryType::Dword || data.size() != 4) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    }
    return value;
}

// Only checks the path and returns it unchanged. A leading or trailing backslash, two backslashes
// in a row or a control byte rejects it.
std::optional<std::string> RegistryTree::NormalizeKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\' ||
        path.find("\\\\") != std::string_view::npos ||
        std::any_of(path.begin(), path.end(), IsControl)) {
        return std::nullopt;
    }
    return std::string(path);
}

bool RegistryTree::IsValidValueName(std::string_view name) {
    return std::none_of(name.begin(), name.end(), IsControl);
}

RegistryTree::Key* RegistryTree::FindKey(std::string_view path) {
    // Keys are stored under their ASCII-folded path, so "Software" and "SOFTWARE" find the same
    // key.
    const auto it = keys_.find(Fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

const RegistryTree::Key* RegistryTree::FindKey(std::string_view path) const {
    const auto it = keys_.find(Fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

bool RegistryTree::HasKey(std::string_view path) const {
    return FindKey(path) != nullptr;
}

bool RegistryTree::CreateKey(std::string_view path) {
    const auto normalized = NormalizeKeyPath(path);
    if (!normalized) {
        return false;
    }
    // Ancestors below the root exist too, as they would in the registry.
    const std::string& full = *normalized;
    // Walks the separators to add each ancestor from two components up: for "A\B\C" it adds "A\B"
    // and then "A\B\C", while "A" alone is never added. try_emplace leaves an existing key, with
    // its spelling and values, untouched.
    std::size_t end = full.find('\\');
    while (end != std::string::npos) {
        end = full.find('\\', end + 1);
        const std::string prefix = full.substr(0, end);
        keys_.try_emplace(Fold(prefix), Key{prefix, {}});
    }
    keys_.try_emplace(Fold(full), Key{full, {}});
    return true;
}

const RegistryValue* RegistryTree::FindValue(std::string_view path, std::string_view name) const {
    const Key* key = FindKey(path);
    if (key == nullptr) {
        return nullptr;
    }
    // Value names match without regard to ASCII case, by a linear scan over the key's values.
    for (const auto& [valueName, value] : key->values) {
        if (SameFolded(valueName, name)) {
            return &value;
        }
    }
    return nullptr;
}

bool RegistryTree::SetValue(std::string_view path, std::string_view name, RegistryValue value) {
    if (!IsValidValueName(name) || !CreateKey(path)) {
        return false;
    }
    // The cut makes a String set here hold the same text that FromString would hold.
    if (value.type == RegistryType::String) {
        value.data = CutAtZero(std::move(value.data));
    }
    // CreateKey succeeded above, so the key exists and key is not null.
    Key* key = FindKey(path);
    // A value whose name matches when folded is replaced in place, keeping its first position and
    // its first spelling of the name.
    for (auto& [valueName, existing] : key->values) {
        if (SameFolded(valueName, name)) {
            existing = std::move(value);
            return true;
        }
    }
    key->values.emplace_back(std::string(name), std::move(value));
    return true;
}

// Removes only the value; the key stays even when it ends up empty. False when the key or the
// value is missing.
bool RegistryTree::DeleteValue(std::string_view path, std::string_view name) {
    Key* key = FindKey(path);
    if (key == nullptr) {
        return false;
    }
    const auto it = std::find_if(key->values.begin(), key->values.end(),
                                 [&](const auto& entry) { return SameFolded(entry.first, name); });
    if (it == key->values.end()) {
        return false;
    }
    key->values.erase(it);
    return true;
}

// Lines before the first valid header, the "REGEDIT4" line included, have no current key and are
// skipped; the header line itself is never checked.
RegistryTree ParseRegistryText(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    const std::vector<std::string_view> lines = SplitLines(text);
    RegistryTree tree;
    std::optional<std::string> current;
    std::size_t next = 0;
    while (next < lines.size()) {
        const std::string_view line = TrimBlanks(lines[next++]);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // A damaged header must not let the values below it land in the previous key.
            current.reset();
            // Both brackets are required, e.g. "[A\B]" gives "A\B"; "[]" gives an empty path,
            // which NormalizeKeyPath refuses.
            if (line.back() == ']' && line.size() >= 2) {
                const auto path = RegistryTree::NormalizeKeyPath(line.substr(1, line.size() - 2));
                if (path && tree.CreateKey(*path)) {
                    current = path;
                }
            }
            continue;
        }
        if (!current) {
            continue;
        }
        if (auto parsed = ParseValueLine(line, lines, next)) {
            // A value repeated within a key ends with the later data; a failed SetValue drops only
            // that line.
            tree.SetValue(*current, parsed->name, std::move(parsed->value));
        }
    }
    return tree;
}

// Keys come in folded-path order, so a parent such as "a\b" is written before "a\b\c". Every key
// gets its header even without values, so empty keys survive a round trip, and the default value
// is written as "@".
std::string FormatRegistryText(const RegistryTree& tree) {
    std::string out(kFileHeader);
    out += "\n";
    for (const auto& [folded, key] : tree.keys()) {
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const auto& [name, value] : key.values) {
            out += name.empty() ? "@" : Quote(name);
            out += '=';
            out += FormatValueData(value);
            out += '\n';
        }
    }
    return out;
}

}  // namespace lumio
