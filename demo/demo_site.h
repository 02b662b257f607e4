#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/site_server.h"

namespace lumio::demo {

// A watch page of each of the three sites with its media, on two servers on 127.0.0.1: one
// for the pages (and DailyMotion's media, which come from the site's own domain and so over
// one connection), one for the YouTube and MetaCafe media. The media folder holds youtube.mp4,
// dailymotion.mp4 and metacafe.mp4. Each media response goes out at bytesPerSecond (0: as fast as
// the socket takes it), so that a download over several connections shows its progress.
class DemoSite {
public:
    DemoSite(const std::string& mediaFolder, uint64_t bytesPerSecond);

    // "NAME=VALUE" lines: the site host variables that point the program here, then the
    // address of each watch page (youtube=..., dailymotion=..., metacafe=...).
    std::vector<std::string> Announcement() const;

private:
    void ServeMedia(test::SiteServer& server, const std::string& path, const std::string& file,
                    uint64_t bytesPerSecond);

    std::string mediaFolder_;
    test::SiteServer pages_;
    test::SiteServer media_;
    test::SiteHosts hosts_;
};

}  // namespace lumio::demo
