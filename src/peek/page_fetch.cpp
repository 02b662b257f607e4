/*
 * Holds the steps of the page fetch that touch no socket. IsGzipPage decides from the magic bytes
 * or a Content-Encoding header line whether a body with a length is gzip, GunzipPage inflates it
 * within a byte limit, and DecodePageText turns the bytes into the page text the parsers read.
 */
#include "peek/page_fetch.h"

#include "core/files/gzip_inflater.h"
#include "core/lang/lang_text.h"
#include "core/lang/text_trim.h"
#include "peek/text_search.h"

namespace lumio::peek {

bool IsGzipPage(std::string_view header, std::string_view body) {
    if (body.size() >= 2 && body[0] == '\x1f' && body[1] == '\x8b') {
        return true;
    }
    constexpr std::string_view kEncoding = "content-encoding:";
    for (std::size_t start = 0; start < header.size();) {
        // A last line without CR LF runs to the header's end; start then lands past the size,
        // which ends the loop.
        const std::size_t end = std::min(header.find("\r\n", start), header.size());
        const std::string line = AsciiLower(header.substr(start, end - start));
        if (line.starts_with(kEncoding) &&
            TrimBlanks(std::string_view(line).substr(kEncoding.size()), kSpaceAndTab)
                .starts_with("gzip")) {
            return true;
        }
        start = end + 2;
    }
    return false;
}

bool GunzipPage(std::string_view compressed, std::string& out, std::size_t limit) {
    out.clear();
    if (compressed.size() > limit) {
        return false;
    }
    GzipInflater inflater(GzipInflater::AfterMember::kAnotherMember);
    const auto status = inflater.Feed(compressed, [&](std::string_view piece) {
        // The limit is checked before appending, so out never holds more than limit bytes.
        if (out.size() + piece.size() > limit) {
            return false;
        }
        out.append(piece);
        return true;
    });
    // Any status other than kEnded clears the partial output, so a false return never leaves half
    // a page behind.
    if (status != GzipInflater::Status::kEnded) {
        out.clear();
        return false;
    }
    return true;
}

std::string DecodePageText(std::string_view body) {
    return SanitizeUtf8(body.substr(0, body.find('\0')));
}

}  // namespace lumio::peek
