#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An HTTP/1.1 media server on 127.0.0.1 (ephemeral port) that serves byte ranges the way a
// real one does and injects the faults a downloader must survive: no range support, chunked
// bodies (optionally broken off), dropped connections at chosen or random body offsets, slow
// or stalled bodies, error statuses and redirects. One request per connection.
//
//     MediaServer server;
//     server.Add("/clip.mp4", bytes).ranges = false;
//     ... download server.Url("/clip.mp4") ...
//
// Destruction closes every connection at once and joins the threads.
namespace lumio::test {

struct MediaResource {
    std::string body;
    int status = 200;      // anything but 200: an empty answer with this status
    std::string location;  // Location header (with a 3xx status)
    bool ranges = true;    // honour Range with 206 and Content-Range
    bool chunked = false;  // Transfer-Encoding: chunked, no length
    size_t chunkSize = 10000;
    bool breakChunkedBeforeEnd = false;  // close before the terminating zero-size chunk
    std::string contentType = "video/mp4";
    std::string fileName;  // a Content-Disposition filename= when not empty
    // A 206 whose Content-Range starts this many bytes before the asked start (0: honest).
    uint64_t rangeStartsEarlierBy = 0;
    // Each listed absolute body offset breaks one response that would send it (then it is
    // used up): the connection closes right before that byte.
    std::vector<uint64_t> dropAtOffsets;
    // Each listed absolute body offset stalls one response that would send it (then it is used
    // up): the connection stays open and silent until the client gives up or the server stops.
    std::vector<uint64_t> stallAtOffsets;
    // Every response that would send this absolute body offset breaks right before it: the
    // server can never deliver the rest (0: headers without any body).
    uint64_t bodyEndsAt = UINT64_MAX;
    // With probability dropChance a response breaks at a random point of its body.
    double dropChance = 0.0;
    // The first failFirst requests are answered with failStatus (e.g. 503) before service.
    int failFirst = 0;
    int failStatus = 503;
    // Body bytes per second of each response (0: as fast as the socket takes them).
    uint64_t bytesPerSecond = 0;
    // Sent as ETag when not empty; an If-Range that names another ETag gets the whole body
    // (200) unless ignoreIfRange, when the range is served whatever the If-Range says.
    std::string etag;
    bool ignoreIfRange = false;
};

struct MediaRequest {
    std::string path;
    std::string range;  // the Range header value, empty when absent
    std::string raw;    // the whole request header, lines ended by LF
};

class MediaServer {
public:
    explicit MediaServer(uint32_t randomSeed = 1);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Adds (or replaces) a resource; adjust the returned record before the first request.
    MediaResource& Add(const std::string& path, std::string body = {});

    uint16_t port() const;
    std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path

    std::vector<MediaRequest> Requests() const;
    // Body bytes written to clients so far.
    uint64_t BodyBytesSent() const;
    // Closes every open connection now (the listener stays).
    void DropAllConnections();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumio::test
