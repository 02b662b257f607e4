/*
 * Resolves a reference against a base address and can then limit the result to web addresses.
 * Parse splits both texts into UriParts. A reference with a scheme only loses its dot segments. A
 * relative reference goes through ResolveRelative, which takes each part from the reference or the
 * base and builds the path with Merge and RemoveDotSegments. Recompose joins the parts into one
 * string, and ResolveRedirectTarget parses that string again to check its scheme and host.
 */
#include "net/url_reference.h"

#include <algorithm>
#include <cctype>

namespace lumio {

namespace {

// The five parts of RFC 3986, appendix B; an absent part differs from an empty one.
struct UriParts {
    // An optional is unset when its delimiter (':', "//", '?', '#') is absent, and an empty string
    // when the delimiter is present with nothing after it; path is always present, possibly empty.
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme before the first ':', when that ':' comes before any '/', '?' or '#' and what
// precedes it is a scheme by the grammar (a letter, then letters, digits, '+', '-', '.').
std::optional<std::string> TakeScheme(std::string_view& text) {
    // No colon, a leading colon or a first character that is not a letter means no scheme, and
    // text is left untouched.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(text[0])) {
        return std::nullopt;
    }
    const std::string_view name = text.substr(0, colon);
    // Parse has already cut off '?' and '#', and '/' is not a scheme character, so a colon after a
    // '/' fails here: "a/b:c" has no scheme, while "Mailto:x" gives "mailto".
    if (!std::all_of(name.begin(), name.end(), IsSchemeChar)) {
        return std::nullopt;
    }
    std::string scheme(text.substr(0, colon));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Only a found scheme consumes text, up to and including its colon.
    text.remove_prefix(colon + 1);
    return scheme;
}

UriParts Parse(std::string_view text) {
    UriParts parts;
    // The fragment is split off at the first '#' before the query is looked for, so "h?a#b?c" has
    // query "a" and fragment "b?c".
    if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const size_t question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    parts.scheme = TakeScheme(text);
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const size_t slash = text.find('/');
        parts.authority = std::string(text.substr(0, slash));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    parts.path = std::string(text);
    return parts;
}

// Section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
    std::string output;
    // Removes the output's last "/segment", or the whole output when it holds no '/'.
    const auto dropLastSegment = [&output] {
        const size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    // Each pass removes one leading piece of input. For "/a/b/../c", "/a" and "/b" are moved to
    // output, then "/../c" becomes "/c" and drops "/b", then "/c" is moved, giving "/a/c".
    while (!input.empty()) {
        if (input.substr(0, 3) == "../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == "./") {
            input.remove_prefix(2);
        } else if (input.substr(0, 3) == "/./") {
            // Removing only two characters leaves "/rest", so the slash starts the next segment;
            // the ".." cases below do the same.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.substr(0, 4) == "/../") {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            // A lone "." or ".." remains only after leading "../" or "./" pieces, and it adds
            // nothing.
            input = {};
        } else {
            // Moves the first segment, with its leading '/' if it has one, into output. Starting
            // the search at 1 skips that leading slash.
            const size_t next = input.find('/', 1);
            output += input.substr(0, next);
            input = next == std::string_view::npos ? std::string_view() : input.substr(next);
        }
    }
    return output;
}

// Section 5.2.3.
std::string Merge(const UriParts& base, std::string_view path) {
    std::string merged;
    if (base.authority && base.path.empty()) {
        merged.push_back('/');
    } else if (const size_t slash = base.path.rfind('/'); slash != std::string::npos) {
        merged.assign(base.path, 0, slash + 1);
    }
    merged.append(path);
    return merged;
}

// Section 5.3.
std::string Recompose(const UriParts& parts) {
    std::string out;
    if (parts.scheme) {
        out += *parts.scheme + ":";
    }
    if (parts.authority) {
        out += "//" + *parts.authority;
    } else if (parts.path.substr(0, 2) == "//") {
        // Would read back as an authority: "/." keeps it the path it is (as "http:/.//x" was).
        out += "/.";
    }
    out += parts.path;
    if (parts.query) {
        out += "?" + *parts.query;
    }
    if (parts.fragment) {
        out += "#" + *parts.fragment;
    }
    return out;
}

// Section 5.2.2 for a reference without a scheme.
UriParts ResolveRelative(const UriParts& base, const UriParts& reference) {
    // The scheme always comes from base and the fragment always from reference, even when it is
    // absent, so a base's fragment never carries over.
    UriParts target;
    target.scheme = base.scheme;
    target.fragment = reference.fragment;
    if (reference.authority) {
        target.authority = reference.authority;
        target.path = RemoveDotSegments(reference.path);
        target.query = reference.query;
        return target;
    }
    target.authority = base.authority;
    if (reference.path.empty()) {
        target.path = RemoveDotSegments(base.path);  // a base as it came, never normalised
        target.query = reference.query ? reference.query : base.query;
        return target;
    }
    target.path = RemoveDotSegments(reference.path.front() == '/' ? reference.path
                                                                  : Merge(base, reference.path));
    target.query = reference.query;
    return target;
}

}  // namespace

std::optional<std::string> ResolveReference(std::string_view base, std::string_view reference) {
    UriParts parts = Parse(reference);
    // A reference with its own scheme needs no base, so base is not parsed and may hold anything.
    if (parts.scheme) {
        parts.path = RemoveDotSegments(parts.path);
        return Recompose(parts);
    }
    const UriParts baseParts = Parse(base);
    // A base without a scheme cannot anchor a relative reference.
    if (!baseParts.scheme) {
        return std::nullopt;
    }
    return Recompose(ResolveRelative(baseParts, parts));
}

std::optional<std::string> ResolveRedirectTarget(std::string_view base, std::string_view location) {
    auto target = ResolveReference(base, location);
    if (!target) {
        return std::nullopt;
    }
    // The result is parsed again so the scheme and host checks see the resolved address, not the
    // reference.
    const UriParts parts = Parse(*target);
    const bool web = parts.scheme == "http" || parts.scheme == "https";
    // The host is what the authority holds after any user information and before the port.
    std::string_view host = parts.authority ? std::string_view(*parts.authority) : "";
    // The last '@' ends the user information and the first ':' after it starts the port:
    // "u:p@h:8080" gives "h".
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    host = host.substr(0, host.find(':'));
    if (!web || host.empty()) {
        return std::nullopt;
    }
    return target;
}

}  // namespace lumio
