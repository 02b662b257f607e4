#pragma once

#include <string>

namespace lumio {

// Percent-decoding of addresses and titles found in page text. One left-to-right pass: a
// decoded character is never read again, so "%2541" becomes "%41".
//
// An escape %XY (both cases of hexadecimal digits) is decoded only when its byte is a control
// character (below 0x1F, or 0x7F), one of the unsafe characters %"<>#{}|\^~[]` or one of the
// reserved characters $&+,./:;=?@-_!*()'. Otherwise, when another escape follows at once, the
// two bytes are read as UTF-8 and the first character they give (U+FFFD for bytes that do not
// start a character) replaces both escapes; so "%C3%A9" becomes "é" and "%41%42" becomes "A".
// Anything else, malformed escapes included, stays as it is.
class CURLString {
public:
    virtual ~CURLString() = default;

    std::string Decode(std::string text) const;
};

}  // namespace lumio
