#include "peek/page_fetch.h"

#include "core/files/gzip_inflater.h"
#include "core/lang/lang_text.h"

namespace lumio::peek {

bool GunzipPage(std::string_view compressed, std::string& out, std::size_t limit) {
    out.clear();
    if (compressed.size() > limit) {
        return false;
    }
    GzipInflater inflater(GzipInflater::AfterMember::kAnotherMember);
    const auto status = inflater.Feed(compressed, [&](std::string_view piece) {
        if (out.size() + piece.size() > limit) {
            return false;
        }
        out.append(piece);
        return true;
    });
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
