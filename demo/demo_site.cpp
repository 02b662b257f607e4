/*
 * Builds the demo site: the constructor reads each clip from the media folder, serves it on the
 * pages or media server (throttled when bytesPerSecond is above 0), then serves the three watch
 * pages that link to those media. The MetaCafe media host must be set before that site's page is
 * built, because the page embeds it. Announcement then reports the host variables and the page
 * addresses.
 */
#include "demo_site.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumio::demo {
namespace {

constexpr const char* kYouTubePage = "/watch?v=LumioDemo01";
constexpr const char* kDailyMotionPage = "/video/xlumio1";
constexpr const char* kMetaCafePage = "/watch/1001/lumio_demo/";
constexpr const char* kMetaCafeKey = "demo";
// Ten pieces a second keep the pace even without making the pauses too short to honour.
constexpr int kPiecesPerSecond = 10;

// Throws when the file is missing, unreadable or empty, so a bad media folder makes the DemoSite
// constructor fail.
std::string ReadClip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in || bytes.str().empty()) {
        throw std::runtime_error("no demo clip at " + path);
    }
    return bytes.str();
}

}  // namespace

DemoSite::DemoSite(const std::string& mediaFolder, uint64_t bytesPerSecond)
    : mediaFolder_(mediaFolder), hosts_(pages_) {
    // Set first: the MetaCafe page below embeds this host, and its media path carries the same key
    // as the query.
    hosts_.metaCafeMediaHost = media_.HostPort("127.0.0.1");
    ServeMedia(media_, "/media/youtube.mp4", "youtube.mp4", bytesPerSecond);
    // Served by the pages server, since the DailyMotion page links through pages_.Url.
    ServeMedia(pages_, "/media/dailymotion.mp4", "dailymotion.mp4", bytesPerSecond);
    ServeMedia(media_, std::string("/media/metacafe.mp4?__gda__=") + kMetaCafeKey, "metacafe.mp4",
               bytesPerSecond);
    pages_.Serve(kYouTubePage, test::SiteResponse::Page(test::YouTubeWatchPage(
                                   "Lumio Demo Test Card", {{media_.Url("/media/youtube.mp4"),
                                                             "medium", "video/mp4", 18}})));
    pages_.Serve(kDailyMotionPage,
                 test::SiteResponse::Page(test::DailyMotionWatchPage(
                     "Lumio Demo Colour Bars", pages_.Url("/media/dailymotion.mp4"), "", "")));
    pages_.Serve(kMetaCafePage, test::SiteResponse::Page(test::MetaCafeWatchPage(
                                    "Lumio Demo Mandelbrot", hosts_.metaCafeMediaHost,
                                    "/media/metacafe.mp4", "", kMetaCafeKey)));
}

void DemoSite::ServeMedia(test::SiteServer& server, const std::string& path,
                          const std::string& file, uint64_t bytesPerSecond) {
    test::SiteResponse media = test::SiteResponse::Media(ReadClip(mediaFolder_ + "/" + file));
    if (bytesPerSecond > 0) {
        // For example, 250,000 bytes a second gives 25,000-byte pieces every 100 ms; a rate under
        // 10 would divide to 0, so it is raised to 1 byte.
        media.pieceBytes = std::max<std::size_t>(bytesPerSecond / kPiecesPerSecond, 1);
        media.delayBetweenPieces = std::chrono::milliseconds(1000 / kPiecesPerSecond);
    }
    server.Serve(path, std::move(media));
}

std::vector<std::string> DemoSite::Announcement() const {
    std::vector<std::string> lines;
    for (const auto& [name, value] : hosts_.Environment()) {
        lines.push_back(name + "=" + value);
    }
    // Page addresses come after the environment lines, using the host names from hosts_.
    lines.push_back("youtube=http://" + hosts_.youTubeHost + kYouTubePage);
    lines.push_back("dailymotion=http://" + hosts_.dailyMotionDomain + kDailyMotionPage);
    lines.push_back("metacafe=http://" + hosts_.metaCafeHost + kMetaCafePage);
    return lines;
}

}  // namespace lumio::demo
