/*
 * Serves in-memory resources over loopback HTTP/1.1, one request per connection, and injects
 * scripted or random faults into the responses. Serve reads the head, Admit records the request
 * and copies the resource's settings under the lock, then the reply is an empty status, a chunked
 * body or a ranged body. One-use drop and stall offsets are taken from the live record by
 * TakeFaults, so each fault hits a single response. The request log, the resource map and the
 * random generator share one mutex; the sent-byte counter is atomic.
 */
#include "support/media_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "support/loopback_server.h"

namespace lumio::test {
namespace {

// Finds a header by its lowercase name in an LF-only head; the leading "\n" skips the request
// line. tolower keeps the length, so offsets found in the lowercased copy index the original. A
// last line with no LF runs to the end of the head.
std::string HeaderValue(const std::string& header, const std::string& name) {
    std::string lower = header;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    const size_t at = lower.find("\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the LF, the name and the colon; for "\nrange: bytes=0-" with "range" the value starts
    // after the blanks.
    size_t start = at + 1 + name.size() + 1;
    while (start < header.size() && header[start] == ' ') {
        ++start;
    }
    const size_t end = header.find('\n', start);
    return header.substr(start, end - start);
}

// The request head with its line ends reduced to LF, or "" when no whole head came.
std::string ReadHeader(LoopbackConnection& connection) {
    LoopbackConnection::Head head = connection.ReadHead();
    if (!head.complete) {
        return {};
    }
    std::erase(head.bytes, '\r');
    return head.bytes;
}

// Reason phrases for the statuses answered here; any other code gets the placeholder "Status".
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Takes the smallest listed offset within [from, to) out of the list (UINT64_MAX: none).
uint64_t TakeOffset(std::vector<uint64_t>& offsets, uint64_t from, uint64_t to) {
    // Only the chosen element is erased, so a duplicated offset stays for a later response. With
    // {500, 100, 900} and [0, 600) the result is 100 and {500, 900} remain.
    auto chosen = offsets.end();
    for (auto it = offsets.begin(); it != offsets.end(); ++it) {
        if (*it >= from && *it < to && (chosen == offsets.end() || *it < *chosen)) {
            chosen = it;
        }
    }
    if (chosen == offsets.end()) {
        return UINT64_MAX;
    }
    const uint64_t offset = *chosen;
    offsets.erase(chosen);
    return offset;
}

// Sends body[from, to) at the given pace, stopping before dropAt; false when broken off.
bool SendBody(LoopbackConnection& connection, const std::string& body, uint64_t from, uint64_t to,
              uint64_t dropAt, uint64_t bytesPerSecond, std::atomic<uint64_t>& sent) {
    const uint64_t stop = std::min(to, dropAt);
    // A paced body goes in pieces of a twentieth of the rate, about 20 writes a second: 4000 B/s
    // gives 200-byte pieces with 50 ms pauses. Unpaced pieces are 64 KiB.
    const uint64_t piece = bytesPerSecond > 0 ? std::max<uint64_t>(bytesPerSecond / 20, 1) : 65536;
    for (uint64_t at = from; at < stop;) {
        const uint64_t n = std::min(piece, stop - at);
        if (!connection.WriteAll(std::string_view(body).substr(at, n))) {
            return false;
        }
        sent += n;
        at += n;
        // A false from Pause also counts as broken off.
        if (bytesPerSecond > 0 &&
            !connection.Pause(std::chrono::milliseconds(n * 1000 / bytesPerSecond))) {
            return false;
        }
    }
    // True only when the whole range went out; a dropAt inside it yields false after the bytes
    // before it.
    return stop == to;
}

// Ignores any Range and sends no Content-Length; the body goes in chunkSize pieces, each with its
// size line in hex.
void SendChunked(LoopbackConnection& connection, const MediaResource& resource,
                 const std::string& extra) {
    const std::string reply =
        "HTTP/1.1 200 OK\r\n" + extra + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    bool ok = connection.WriteAll(reply);
    const std::string& body = resource.body;
    for (uint64_t at = 0; ok && at < body.size(); at += resource.chunkSize) {
        const uint64_t n = std::min<uint64_t>(resource.chunkSize, body.size() - at);
        char line[32];
        std::snprintf(line, sizeof(line), "%llx\r\n", static_cast<unsigned long long>(n));
        ok = connection.WriteAll(line) &&
             connection.WriteAll(std::string_view(body).substr(at, n)) &&
             connection.WriteAll("\r\n");
    }
    // The terminating zero-size chunk is left out after a failed write or when
    // breakChunkedBeforeEnd asks for a truncated body.
    if (ok && !resource.breakChunkedBeforeEnd) {
        connection.WriteAll("0\r\n\r\n");
    }
}

// What one request gets, drawn under the server's lock.
struct Answer {
    MediaResource resource;
    // The request path without its query string, used to find the live record again.
    std::string path;
    int status = 0;  // not 0: an empty answer with this status
    // Compared with dropChance; the default never falls below a chance of at most 1.
    double dropDraw = 1.0;
    // A raw random number reduced modulo the body span to pick a drop point.
    uint64_t dropFraction = 0;
};

}  // namespace

// The server is declared last, so it is constructed after and destroyed before the mutex, map and
// counter that its connection handler uses.
struct MediaServer::State {
    explicit State(uint32_t randomSeed) : random(randomSeed) {}

    void Serve(LoopbackConnection& connection);
    Answer Admit(const std::string& header);
    void SendRanged(LoopbackConnection& connection, const std::string& header, const Answer& answer,
                    const std::string& extra);
    // The body offsets at which this response breaks and stalls (UINT64_MAX: none).
    std::pair<uint64_t, uint64_t> TakeFaults(const Answer& answer, uint64_t from, uint64_t to);

    // Guards resources, requests and random.
    std::mutex mutex;
    std::map<std::string, MediaResource> resources;
    std::vector<MediaRequest> requests;
    std::mt19937 random;
    std::atomic<uint64_t> bodyBytesSent{0};
    LoopbackServer server{[this](LoopbackConnection& connection) { Serve(connection); }};
};

MediaServer::MediaServer(uint32_t randomSeed) : state_(std::make_unique<State>(randomSeed)) {}

MediaServer::~MediaServer() = default;

// Resets an existing record to defaults before taking the new body. std::map references stay valid
// as other paths are added.
MediaResource& MediaServer::Add(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    MediaResource& resource = state_->resources[path];
    resource = MediaResource{};
    resource.body = std::move(body);
    return resource;
}

uint16_t MediaServer::port() const {
    return state_->server.port();
}

std::string MediaServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

uint64_t MediaServer::BodyBytesSent() const {
    return state_->bodyBytesSent.load();
}

std::vector<MediaRequest> MediaServer::Requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

void MediaServer::DropAllConnections() {
    state_->server.ShutdownOpenConnections();
}

Answer MediaServer::State::Admit(const std::string& header) {
    // The path lies between the first and second space of the request line.
    const size_t pathStart = header.find(' ') + 1;
    const size_t pathEnd = header.find(' ', pathStart);
    MediaRequest request{header.substr(pathStart, pathEnd - pathStart),
                         HeaderValue(header, "range"), header};
    Answer answer;
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded before lookup, so requests for unknown paths appear in Requests() too.
    requests.push_back(request);
    answer.path = request.path.substr(0, request.path.find('?'));
    auto found = resources.find(answer.path);
    if (found == resources.end()) {
        answer.status = 404;
        return answer;
    }
    // failFirst is counted down on the live record so it spans requests; failStatus takes
    // precedence over the resource's own status.
    if (found->second.failFirst > 0) {
        --found->second.failFirst;
        answer.status = found->second.failStatus;
    }
    answer.resource = found->second;
    // Both draws happen under the lock, so one seed gives the same sequence in admission order.
    answer.dropDraw = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    answer.dropFraction = random();
    if (answer.status == 0 && answer.resource.status != 200) {
        answer.status = answer.resource.status;
    }
    return answer;
}

void MediaServer::State::Serve(LoopbackConnection& connection) {
    const std::string header = ReadHeader(connection);
    if (header.empty()) {
        return;
    }
    const Answer answer = Admit(header);
    const MediaResource& resource = answer.resource;
    // Every nonzero status, including failStatus, gets an empty body plus the resource's Location
    // when one is set.
    if (answer.status != 0) {
        std::string reply =
            "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n";
        if (!resource.location.empty()) {
            reply += "Location: " + resource.location + "\r\n";
        }
        reply += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        connection.WriteAll(reply);
        return;
    }
    std::string extra = "Content-Type: " + resource.contentType + "\r\n";
    if (!resource.etag.empty()) {
        extra += "ETag: " + resource.etag + "\r\n";
    }
    if (!resource.fileName.empty()) {
        extra += "Content-Disposition: attachment; filename=\"" + resource.fileName + "\"\r\n";
    }
    if (resource.chunked) {
        SendChunked(connection, resource, extra);
        return;
    }
    SendRanged(connection, header, answer, extra);
}

// Called only with to > from, so the modulo never divides by zero.
std::pair<uint64_t, uint64_t> MediaServer::State::TakeFaults(const Answer& answer, uint64_t from,
                                                             uint64_t to) {
    std::lock_guard<std::mutex> lock(mutex);
    MediaResource& live = resources[answer.path];
    uint64_t dropAt = TakeOffset(live.dropAtOffsets, from, to);
    const uint64_t stallAt = TakeOffset(live.stallAtOffsets, from, to);
    // A random drop is drawn only when no listed drop offset fell in the range. For [1000, 2000)
    // and a fraction of 123456 it lands at 1456.
    if (dropAt == UINT64_MAX && answer.dropDraw < answer.resource.dropChance) {
        dropAt = from + answer.dropFraction % (to - from);
    }
    // bodyEndsAt is never used up and overrides any later drop point in the range.
    if (answer.resource.bodyEndsAt >= from && answer.resource.bodyEndsAt < to) {
        dropAt = std::min(dropAt, answer.resource.bodyEndsAt);
    }
    return {dropAt, stallAt};
}

void MediaServer::State::SendRanged(LoopbackConnection& connection, const std::string& header,
                                    const Answer& answer, const std::string& extra) {
    const MediaResource& resource = answer.resource;
    const std::string& body = resource.body;
    const uint64_t size = body.size();
    uint64_t from = 0;
    uint64_t to = size;
    bool partial = false;
    const std::string range = HeaderValue(header, "range");
    const std::string ifRange = HeaderValue(header, "if-range");
    // A Range is honoured when If-Range is absent, names the resource's ETag, or is ignored;
    // otherwise the whole body is sent with 200.
    const bool rangeStands = ifRange.empty() || ifRange == resource.etag || resource.ignoreIfRange;
    if (resource.ranges && rangeStands && range.rfind("bytes=", 0) == 0) {
        const size_t dash = range.find('-');
        // "bytes=100-199" gives [100, 200); "bytes=100-" runs to the end of the body.
        from = std::stoull(range.substr(6, dash - 6));
        const std::string last = range.substr(dash + 1);
        if (!last.empty()) {
            to = std::min<uint64_t>(size, std::stoull(last) + 1);
        }
        // An empty body is exempt, so a range on it yields a 206 with no Content-Range.
        if (from >= size && size > 0) {
            connection.WriteAll("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                std::to_string(size) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // Moves the start earlier while keeping it at least 0: asked 100, earlier by 30, served
        // from 70, with Content-Range and Content-Length to match.
        from -= std::min(from, resource.rangeStartsEarlierBy);
        partial = true;
    }
    std::string reply = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    reply += extra;
    if (partial && size > 0) {
        reply += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) +
                 "/" + std::to_string(size) + "\r\n";
    }
    reply += "Content-Length: " + std::to_string(to - from) + "\r\nConnection: close\r\n\r\n";
    // Faults are taken before the head is written, using the already fixed range; an empty range
    // takes none.
    const auto [dropAt, stallAt] =
        to > from ? TakeFaults(answer, from, to) : std::pair{UINT64_MAX, UINT64_MAX};
    connection.WriteAll(reply);
    // A stall at or before the drop point wins: the bytes before it are sent, then the connection
    // stays open and silent. Otherwise the body is sent up to any drop point and the connection
    // closes.
    if (stallAt < dropAt) {
        if (SendBody(connection, body, from, stallAt, UINT64_MAX, resource.bytesPerSecond,
                     bodyBytesSent) ||
            stallAt == from) {
            connection.HoldUntilPeerOrStop();
        }
    } else {
        SendBody(connection, body, from, to, dropAt, resource.bytesPerSecond, bodyBytesSent);
    }
}

}  // namespace lumio::test
