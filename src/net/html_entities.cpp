/*
 * Removes every "&amp;", then turns every "quot;" into a double quote, one pass per pattern.
 */
#include "net/html_entities.h"

#include <string_view>

namespace lumio {

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    size_t start = 0;
    // Each search resumes past the last match in the unchanged text, so inserted text is never
    // matched again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        result.append(text, start, at - start);
        result += to;
        start = at + from.size();
    }
    result.append(text, start, std::string::npos);
    text = std::move(result);
}

}  // namespace

std::string FixEntities(std::string text) {
    ReplaceAll(text, "&amp;", "");
    ReplaceAll(text, "quot;", "\"");
    return text;
}

}  // namespace lumio
