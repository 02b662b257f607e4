#pragma once

#include "peek/html_peeker.h"

namespace lumio {

// Reads a DailyMotion watch page: the title tag and the best of the three quality addresses
// (720p, 480p, 360p) that follow the page's first "sdurl", as "address;formatTag".
class CDailyMotionHTMLPeeker : public CHTMLPeeker {
public:
    CDailyMotionHTMLPeeker();

    void FindStreamMap(std::string& page) override;
    void ParsePage(std::string& page) override;
};

}  // namespace lumio
