#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A small web server on 127.0.0.1 (ephemeral port) that stands in for the three video sites:
// watch pages (gzip with Content-Length, chunked, or plain), error pages, media bodies with
// byte ranges, slow and silent peers. Requests in absolute form ("GET http://host/path") are
// served as a proxy would serve them, so the server can also play the proxy, or sit behind a
// real one. Each connection carries one request and is closed after the answer.
//
//     SiteServer site;
//     site.Serve("/watch?v=abc", SiteResponse::Page(YouTubeWatchPage(...)));
//     SiteHostOverride hosts(site);   // LUMIO_*_HOST now point at the server
//     ... fetch "http://" + hosts.youTubeHost + "/watch?v=abc" ...
namespace lumio::test {

struct SiteResponse {
    enum class Framing {
        kGzipLength,   // gzip body with Content-Length, as the sites send pages
        kPlainLength,  // body as it stands with Content-Length
        kChunked,      // body as it stands, chunked
        kRaw,          // the header lines as given, then the body bytes as they stand
        kSilent,       // reads the request and never answers; holds until the client goes
    };

    std::string statusLine = "HTTP/1.1 200 OK";
    std::vector<std::string> headers;  // extra header lines, without line ends
    std::string body;
    Framing framing = Framing::kGzipLength;
    std::string contentLengthText;  // replaces the decimal Content-Length value when set
    std::chrono::milliseconds delayBeforeHeader{0};
    std::size_t pieceBytes = 0;  // > 0: the body goes out in pieces of this size ...
    std::chrono::milliseconds delayBetweenPieces{0};  // ... with this pause between them
    bool honourRanges = false;  // media: answer "Range: bytes=a-b" with 206 and that slice

    static SiteResponse Page(std::string html);
    static SiteResponse ChunkedPage(std::string html, std::size_t chunkBytes = 1000);
    static SiteResponse ErrorPage(int status, std::string reason);
    static SiteResponse Media(std::string bytes, std::string contentType = "video/mp4");
    static SiteResponse Silent();
};

struct ReceivedRequest {
    std::string raw;     // the request bytes up to and including the blank line
    std::string target;  // the request target as sent
    std::string path;    // origin form of the target (absolute form reduced to its path)
    bool absoluteForm = false;
    std::string Header(const std::string& name) const;  // value of the first such line, or ""
};

class SiteServer {
public:
    SiteServer();
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    uint16_t port() const;
    std::string HostPort(const std::string& hostName = "127.0.0.1") const;
    std::string Url(const std::string& path, const std::string& hostName = "127.0.0.1") const;

    // What a request for pathAndQuery (exact match, query included) gets. Unknown paths get a
    // gzip 404 page.
    void Serve(const std::string& pathAndQuery, SiteResponse response);

    std::vector<ReceivedRequest> Requests() const;
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    int ConnectionCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Gzip (RFC 1952) of bytes, as a site compresses its pages.
std::string GzipBytes(const std::string& bytes);

// Where the site host settings point to play the sites on the server, each site under its own
// name so addresses classify as they would in the wild: YouTube at 127.0.0.1:port, MetaCafe at
// localhost:port, DailyMotion as the domain "127.0.0.1:port" (its addresses carry no "/watch").
// The MetaCafe media host is 127.0.0.1:port as well, so media addresses found on a MetaCafe
// page are served by the same server.
struct SiteHosts {
    explicit SiteHosts(const SiteServer& server);

    // The environment variables and the values that name these hosts.
    std::vector<std::pair<std::string, std::string>> Environment() const;

    std::string youTubeHost;
    std::string metaCafeHost;
    std::string dailyMotionDomain;
    std::string metaCafeMediaHost;
};

// Points the site host settings at the server for the object's lifetime. Earlier values are
// restored.
class SiteHostOverride : public SiteHosts {
public:
    explicit SiteHostOverride(const SiteServer& server);
    ~SiteHostOverride();
    SiteHostOverride(const SiteHostOverride&) = delete;
    SiteHostOverride& operator=(const SiteHostOverride&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Watch pages of the three sites, in the layout the parsers read.
struct YouTubeStream {
    std::string url;  // plain media address
    std::string quality;
    std::string type;
    int itag;
};
std::string YouTubeWatchPage(const std::string& title, const std::vector<YouTubeStream>& streams);
std::string DailyMotionWatchPage(const std::string& title, const std::string& hd720Url,
                                 const std::string& hqUrl, const std::string& sdUrl);
// mediaHost must match LUMIO_METACAFE_MEDIA_HOST; an empty hdPath gives a one-address page.
std::string MetaCafeWatchPage(const std::string& title, const std::string& mediaHost,
                              const std::string& sdPath, const std::string& hdPath,
                              const std::string& key);

}  // namespace lumio::test
