/*
 * Classifies an HTTP response header fed one line at a time and gathers what a download needs from
 * it. TakeLine hands every line to TakeStatusLine until a status line is accepted, then to
 * TakeFieldLine, and an empty line ends the header with End. The status line is matched against
 * kStatusRules: it either returns a result at once or sets accepted_, and accepted_ decides which
 * field lines count later. Field lines fill reply_ and may set result_ to kHttpSuccess or
 * kHttpChunked, or return kHttpRedirect at once. ParseContentLength, ParseChunkSizeLine and
 * ParseContentRange refuse values that would overflow.
 */
#include "net/http_response_header.h"

#include <array>
#include <limits>

#include "core/lang/text_trim.h"
#include "platform/trace.h"

namespace lumio {

namespace {

// What a status code found in the status line does.
enum class StatusEffect { kSkip, kPlain, kSuccess, kRedirect, kReturn };

// One entry of kStatusRules; result is read only when effect is kReturn.
struct StatusRule {
    std::string_view code;
    StatusEffect effect;
    HttpResult result;  // for kReturn
};

// Searched in this order; the first code found anywhere in the line decides.
constexpr std::array kStatusRules = {
    StatusRule{"100", StatusEffect::kSkip, kHttpPlain},
    StatusRule{"101", StatusEffect::kSkip, kHttpPlain},
    StatusRule{"201", StatusEffect::kPlain, kHttpPlain},
    StatusRule{"202", StatusEffect::kPlain, kHttpPlain},
    StatusRule{"203", StatusEffect::kPlain, kHttpPlain},
    StatusRule{"204", StatusEffect::kPlain, kHttpPlain},
    StatusRule{"205", StatusEffect::kPlain, kHttpPlain},
    StatusRule{"200", StatusEffect::kSuccess, kHttpPlain},
    StatusRule{"206", StatusEffect::kSuccess, kHttpPlain},
    StatusRule{"300", StatusEffect::kReturn, kHttpOtherRedirect},
    StatusRule{"304", StatusEffect::kReturn, kHttpOtherRedirect},
    StatusRule{"305", StatusEffect::kReturn, kHttpOtherRedirect},
    StatusRule{"306", StatusEffect::kReturn, kHttpOtherRedirect},
    StatusRule{"307", StatusEffect::kReturn, kHttpOtherRedirect},
    StatusRule{"301", StatusEffect::kRedirect, kHttpPlain},
    StatusRule{"302", StatusEffect::kRedirect, kHttpPlain},
    StatusRule{"303", StatusEffect::kRedirect, kHttpPlain},
    StatusRule{"400", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"402", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"403", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"405", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"406", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"408", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"409", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"410", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"411", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"412", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"413", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"414", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"415", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"416", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"417", StatusEffect::kReturn, kHttpClientError},
    StatusRule{"401", StatusEffect::kReturn, kHttpUnauthorized},
    StatusRule{"404", StatusEffect::kReturn, kHttpNotFound},
    StatusRule{"407", StatusEffect::kReturn, kHttpProxyAuthRequired},
    StatusRule{"500", StatusEffect::kReturn, kHttpServerError},
    StatusRule{"501", StatusEffect::kReturn, kHttpServerError},
    StatusRule{"502", StatusEffect::kReturn, kHttpServerError},
    StatusRule{"503", StatusEffect::kReturn, kHttpServerError},
    StatusRule{"504", StatusEffect::kReturn, kHttpServerError},
    StatusRule{"505", StatusEffect::kReturn, kHttpServerError},
};

// ASCII only, and the length never changes, so a position found in the result also indexes the
// original text.
std::string ToLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "transfer-encoding:" and "chunked" after it, whatever the blanks between them: senders differ
// in their spacing.
bool SaysChunked(std::string_view lowerLine) {
    constexpr std::string_view kName = "transfer-encoding:";
    constexpr std::string_view kChunked = "chunked";
    const size_t at = lowerLine.find(kName);
    // Only the first word after the colon counts: "Transfer-Encoding:   chunked" gives true,
    // "Transfer-Encoding: gzip, chunked" gives false, because its first seven characters are
    // "gzip, c".
    return at != std::string_view::npos &&
           TrimLeadingBlanks(lowerLine.substr(at + kName.size()), kSpaceAndTab)
                   .substr(0, kChunked.size()) == kChunked;
}

// The value of a "name: value" line whose name is lowerName, without its surrounding blanks.
std::optional<std::string_view> FieldValue(std::string_view line, std::string_view lower,
                                           std::string_view lowerName) {
    // The name must open the line and be followed directly by ':', so "ETag : x" does not match;
    // lower only locates the name, and the value is cut from line so it keeps its case.
    if (!lower.starts_with(lowerName) || lower.size() <= lowerName.size() ||
        lower[lowerName.size()] != ':') {
        return std::nullopt;
    }
    return TrimTrailingBlanks(TrimLeadingBlanks(line.substr(lowerName.size() + 1), kSpaceAndTab));
}

}  // namespace

// Leading blanks are skipped but trailing ones are not, so the caller trims them; nothing left
// after trimming, or any non-digit, gives nullopt.
std::optional<uint64_t> ParseContentLength(std::string_view text) {
    text = TrimLeadingBlanks(text, kSpaceAndTab);
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        // Checks value * 10 + digit <= kMax without overflowing. With value 922337203685477580,
        // digit 7 gives (kMax - 7) / 10 = 922337203685477580, which passes and yields INT64_MAX;
        // digit 8 gives 922337203685477579, which fails.
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<uint64_t> ParseChunkSizeLine(std::string_view line) {
    line = TrimTrailingBlanks(line);
    // Without a leading digit the line is damage, not a size: reading it as 0 would end a
    // broken body as if it were complete.
    if (line.empty() || HexDigit(line.front()) < 0) {
        return std::nullopt;
    }
    uint64_t size = 0;
    // The first non-hex character ends the size, so a chunk extension is passed over: "1a;name=x"
    // gives 26.
    for (char c : line) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            break;
        }
        // Above max >> 4 the shift would push bits out of the top; the line is refused instead of
        // wrapping.
        if (size > (std::numeric_limits<uint64_t>::max() >> 4)) {
            return std::nullopt;
        }
        size = size << 4 | static_cast<uint64_t>(digit);
    }
    return size;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes ";
    if (value.substr(0, kUnit.size()) != kUnit) {
        return std::nullopt;
    }
    value.remove_prefix(kUnit.size());
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = ParseContentLength(value.substr(0, dash));
    const auto last = ParseContentLength(value.substr(dash + 1, slash - dash - 1));
    const std::string_view totalText = value.substr(slash + 1);
    const auto total =
        totalText == "*" ? std::optional<uint64_t>(0) : ParseContentLength(totalText);
    // The span must be in order and, when the total is known, lie inside it: "bytes 100-99/500"
    // and "bytes 0-500/500" both give nullopt.
    if (!first || !last || !total || *last < *first || (*total != 0 && *last >= *total)) {
        return std::nullopt;
    }
    return ContentRange{*first, *last, *total};
}

HttpResponseHeader::HttpResponseHeader(bool ignoreContentRange)
    : ignoreContentRange_(ignoreContentRange) {}

std::optional<HttpResult> HttpResponseHeader::TakeLine(std::string_view line) {
    if (line.empty()) {
        return End();
    }
    // A skipped 1xx status leaves accepted_ at kNone, so the next line is read as a status line
    // again.
    return accepted_ == Accepted::kNone ? TakeStatusLine(line) : TakeFieldLine(line);
}

HttpResult HttpResponseHeader::End() const {
    return result_;
}

std::optional<HttpResult> HttpResponseHeader::TakeStatusLine(std::string_view line) {
    // Each code is sought anywhere in the line. For "HTTP/1.1 404 Not Found" no earlier entry is
    // found, and "404" returns kHttpNotFound.
    for (const StatusRule& rule : kStatusRules) {
        if (line.find(rule.code) == std::string_view::npos) {
            continue;
        }
        // Set for every match, kSkip and kReturn included: "206" gives 2 * 100 + 0 * 10 + 6 = 206.
        reply_.status =
            (rule.code[0] - '0') * 100 + (rule.code[1] - '0') * 10 + (rule.code[2] - '0');
        switch (rule.effect) {
            case StatusEffect::kSkip:
                return std::nullopt;
            case StatusEffect::kPlain:
                accepted_ = Accepted::kPlain;
                return std::nullopt;
            case StatusEffect::kSuccess:
                accepted_ = Accepted::kSuccess;
                return std::nullopt;
            case StatusEffect::kRedirect:
                accepted_ = Accepted::kRedirect;
                return std::nullopt;
            case StatusEffect::kReturn:
                return rule.result;
        }
    }
    // No known code anywhere in the line; status keeps its earlier value, 0 on a first line.
    return kHttpBadRequest;
}

std::optional<HttpResult> HttpResponseHeader::TakeFieldLine(std::string_view line) {
    // lower has the same length as line, so a position found in lower also cuts the original line
    // in valueAfter.
    const std::string lower = ToLower(line);
    // The value as received, cut at the position where the lower-case name ends.
    const auto valueAfter = [&](size_t at, std::string_view name) {
        return line.substr(at + name.size());
    };
    constexpr std::string_view kContentRange = "content-range: ";
    constexpr std::string_view kContentLength = "content-length: ";
    constexpr std::string_view kFileName = "filename=";
    constexpr std::string_view kContentType = "content-type: ";
    constexpr std::string_view kLocation = "location: ";
    // File name and content type count only after a 200 or a 206.
    const bool success = accepted_ == Accepted::kSuccess;

    // Validators are taken whatever the status, and before the other names; each returns at once.
    if (const auto etag = FieldValue(line, lower, "etag")) {
        reply_.etag = std::string(*etag);
        return std::nullopt;
    }
    if (const auto modified = FieldValue(line, lower, "last-modified")) {
        reply_.lastModified = std::string(*modified);
        return std::nullopt;
    }
    // In this chain one line sets at most one value. Names are found anywhere in the line, and
    // only when ": " follows the colon directly. For an ignored host the Content-Range line is
    // still used up, so it never reaches the checks below.
    if (const size_t at = lower.find(kContentRange); at != std::string::npos) {
        if (!ignoreContentRange_) {
            // Set even when the value does not parse; contentRange then holds nullopt.
            reply_.rangesAccepted = true;
            reply_.contentRange =
                ParseContentRange(TrimTrailingBlanks(valueAfter(at, kContentRange)));
        }
    } else if (const size_t at = lower.find(kContentLength); at != std::string::npos) {
        // Decimal only: a leading 0 or "0x" must not change the number's base.
        if (const auto length =
                ParseContentLength(TrimTrailingBlanks(valueAfter(at, kContentLength)))) {
            // A value that does not parse leaves the earlier one, or 0 when none came.
            reply_.contentLength = *length;
        }
    } else if (SaysChunked(lower)) {
        reply_.chunked = true;
        // Reading goes on to the empty line, where End reports it unless a later file name or
        // content type sets kHttpSuccess.
        result_ = kHttpChunked;
    } else if (const size_t at = lower.find(kFileName); success && at != std::string::npos) {
        std::string name;
        // Every quote is dropped: filename="clip.mp4" in a Content-Disposition line gives
        // clip.mp4.
        for (char c : valueAfter(at, kFileName)) {
            if (c != '"') {
                name += c;
            }
        }
        reply_.fileName = std::string(TrimTrailingBlanks(name));
        result_ = kHttpSuccess;
    } else if (const size_t at = lower.find(kContentType); success && at != std::string::npos) {
        const std::string_view type = valueAfter(at, kContentType);
        // The media type before any parameters, lower-cased: "Video/MP4; codecs=x" gives
        // "video/mp4".
        reply_.contentType = ToLower(TrimBlanks(type.substr(0, type.find(';')), kSpaceAndTab));
        const size_t slash = type.find('/');
        // Without a slash the whole value is taken as the subtype. It is compared as received, so
        // "video/mp4" gives ".mp4".
        const std::string_view subtype =
            slash == std::string_view::npos ? type : type.substr(slash + 1);
        if (subtype == "mp4") {
            reply_.extension = ".mp4";
        } else if (subtype == "x-flv") {
            reply_.extension = ".flv";
        } else {
            reply_.extension.clear();
            platform::TraceRaw("CHTTP: unknown content type\r\n");
        }
        // An unknown type still counts as success; only the extension stays empty.
        result_ = kHttpSuccess;
    } else if (const size_t at = lower.find(kLocation);
               accepted_ == Accepted::kRedirect && at != std::string::npos) {
        reply_.location = std::string(TrimTrailingBlanks(valueAfter(at, kLocation)));
        // Returns without waiting for the empty line, so no line after Location is read.
        return kHttpRedirect;
    }
    return std::nullopt;
}

}  // namespace lumio
