#pragma once

#include <string>
#include <string_view>

#include "peek/html_peeker.h"

namespace lumio {

// Reads a MetaCafe watch page: the title and one or two media addresses, left in the media key
// as "first,second" (high definition present) or "address," (only one). A page without the
// media block still succeeds with the lone key ",".
class CMetaCafeHTMLPeeker : public CHTMLPeeker {
public:
    CMetaCafeHTMLPeeker();

    void ParsePage(std::string& page) override;
};

// The page's escaped media address made plain: its key part becomes the "?__gda__=" query.
std::string RewriteMetaCafeAddress(std::string_view encoded);

}  // namespace lumio
