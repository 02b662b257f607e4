/*
 * Serves fixed responses by exact path on a loopback server and builds the page bodies tests put
 * there. Each connection goes through State::Handle: it reads the request head, parses the target,
 * records the request and looks up the route under the mutex, then Answer writes the response
 * outside the lock, applying delays, an optional byte range, the framing and piecewise writes.
 * Routes, requests and the condition variable share one mutex, so Serve, Requests and
 * WaitForRequests may be called while connections are answered. The free functions at the end
 * build gzip bodies, environment overrides and three watch-page layouts.
 */
#include "support/site_server.h"

#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "support/loopback_server.h"

namespace lumio::test {
namespace {

// ASCII-only lowercasing keeps the length unchanged, which Header relies on to use positions found
// in the lowercased copy on raw.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

ReceivedRequest ParseRequest(const std::string& raw) {
    ReceivedRequest request;
    request.raw = raw;
    // The target lies between the first two spaces; with fewer than two spaces only raw is filled
    // in and target and path stay empty.
    const std::size_t firstSpace = raw.find(' ');
    const std::size_t secondSpace =
        firstSpace == std::string::npos ? std::string::npos : raw.find(' ', firstSpace + 1);
    if (secondSpace == std::string::npos) {
        return request;
    }
    request.target = raw.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.path = request.target;
    if (request.target.rfind("http://", 0) == 0) {
        request.absoluteForm = true;
        const std::size_t slash = request.target.find('/', 7);
        request.path = slash == std::string::npos ? "/" : request.target.substr(slash);
    }
    return request;
}

// "bytes=a-b", "bytes= a-" ...; false when there is no usable range.
bool ParseRange(const std::string& value, std::size_t total, std::size_t& first,
                std::size_t& last) {
    const std::size_t equals = value.find('=');
    // An empty body never has a usable range, which also keeps total - 1 below from wrapping.
    if (equals == std::string::npos || total == 0) {
        return false;
    }
    const char* text = value.c_str() + equals + 1;
    char* end = nullptr;
    // strtoull skips leading spaces, so "bytes= 2-5" is read; a missing start number or no dash
    // right after it means no range.
    first = std::strtoull(text, &end, 10);
    if (end == text || *end != '-') {
        return false;
    }
    const char* lastText = end + 1;
    last = std::strtoull(lastText, &end, 10);
    // An open or too-large end is clamped to the last byte: with total 10, "bytes=2-" and
    // "bytes=2-99" both give 2-9, while "bytes=8-3" fails the final check.
    if (end == lastText || last >= total) {
        last = total - 1;
    }
    return first <= last;
}

std::string Chunked(const std::string& body, std::size_t chunkBytes) {
    std::string out;
    char size[32];
    // Each chunk is its size in hex, CRLF, the bytes and CRLF, and a zero-size chunk with a blank
    // line ends the body: 2500 bytes at 1000 give chunks sized 3e8, 3e8 and 1f4.
    for (std::size_t at = 0; at < body.size(); at += chunkBytes) {
        const std::size_t n = std::min(chunkBytes, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(body, at, n);
        out += "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

std::string PercentEncode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits, '-', '_' and '.' pass through; every other byte becomes '%' and the
        // uppercase hex digits of its high and low nibble, so '/' becomes %2F.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

SiteResponse SiteResponse::Page(std::string html) {
    SiteResponse response;
    // Page keeps the default kGzipLength framing, so Answer compresses the body to match this
    // Content-Encoding header.
    response.headers = {"Content-Type: text/html; charset=utf-8", "Content-Encoding: gzip"};
    response.body = std::move(html);
    return response;
}

SiteResponse SiteResponse::ChunkedPage(std::string html, std::size_t chunkBytes) {
    SiteResponse response;
    response.headers = {"Content-Type: text/html; charset=utf-8"};
    response.body = std::move(html);
    response.framing = Framing::kChunked;
    response.pieceBytes = chunkBytes;
    return response;
}

SiteResponse SiteResponse::ErrorPage(int status, std::string reason) {
    // Built on Page, so error pages are gzip-compressed too; the reason goes into title, body and
    // status line unescaped.
    SiteResponse response =
        Page("<html><head><title>" + reason + "</title></head><body>" + reason + "</body></html>");
    response.statusLine = "HTTP/1.1 " + std::to_string(status) + " " + reason;
    return response;
}

SiteResponse SiteResponse::Media(std::string bytes, std::string contentType) {
    SiteResponse response;
    response.headers = {"Content-Type: " + contentType, "Accept-Ranges: bytes"};
    response.body = std::move(bytes);
    response.framing = Framing::kPlainLength;
    response.honourRanges = true;
    return response;
}

SiteResponse SiteResponse::Silent() {
    SiteResponse response;
    response.framing = Framing::kSilent;
    return response;
}

std::string ReceivedRequest::Header(const std::string& name) const {
    const std::string lowerRaw = Lower(raw);
    // The key starts with a newline, so only a header line can match, never the request line; the
    // first matching line wins.
    std::string key(1, '\n');
    key += Lower(name);
    key += ':';
    const std::size_t at = lowerRaw.find(key);
    if (at == std::string::npos) {
        return "";
    }
    std::size_t start = at + key.size();
    // Only spaces are skipped after the colon, and trailing CR and LF are cut from the value.
    while (start < raw.size() && raw[start] == ' ') {
        ++start;
    }
    std::size_t end = raw.find('\n', start);
    if (end == std::string::npos) {
        end = raw.size();
    }
    while (end > start && (raw[end - 1] == '\r' || raw[end - 1] == '\n')) {
        --end;
    }
    return raw.substr(start, end - start);
}

struct SiteServer::State {
    void Handle(LoopbackConnection& connection);
    void Answer(LoopbackConnection& connection, const ReceivedRequest& request,
                const SiteResponse& response);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, SiteResponse> routes;
    std::vector<ReceivedRequest> requests;
    // Declared last, so it is constructed after and destroyed before the routes and requests its
    // handler reads.
    LoopbackServer server{[this](LoopbackConnection& connection) { Handle(connection); }};
};

void SiteServer::State::Handle(LoopbackConnection& connection) {
    // Only the head is read, any request body is left unread, and an empty read ends the
    // connection without an answer.
    const std::string raw = connection.ReadHead().bytes;
    if (raw.empty()) {
        return;
    }
    ReceivedRequest request = ParseRequest(raw);
    SiteResponse response;
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        changed.notify_all();
        // The route is copied under the lock and answered after it is released, so a slow or
        // silent answer never holds the mutex.
        const auto route = routes.find(request.path);
        response =
            route != routes.end() ? route->second : SiteResponse::ErrorPage(404, "Not Found");
    }
    Answer(connection, request, response);
}

void SiteServer::State::Answer(LoopbackConnection& connection, const ReceivedRequest& request,
                               const SiteResponse& response) {
    if (response.framing == SiteResponse::Framing::kSilent) {
        connection.HoldUntilPeerOrStop();
        return;
    }
    if (!connection.Pause(response.delayBeforeHeader)) {
        return;
    }
    std::string statusLine = response.statusLine;
    std::vector<std::string> headers = response.headers;
    std::string body = response.body;
    // The range is cut from the plain body before any compression, so Content-Range counts
    // uncompressed bytes.
    if (response.honourRanges) {
        std::size_t first = 0;
        std::size_t last = 0;
        const std::string range = request.Header("Range");
        if (!range.empty() && ParseRange(range, body.size(), first, last)) {
            headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" +
                              std::to_string(last) + "/" + std::to_string(body.size()));
            body = body.substr(first, last - first + 1);
            statusLine = "HTTP/1.1 206 Partial Content";
        }
    }
    std::string wire;
    switch (response.framing) {
        case SiteResponse::Framing::kGzipLength:
            // Compression happens before the fallthrough, so Content-Length counts the compressed
            // bytes unless contentLengthText replaces it.
            body = GzipBytes(body);
            [[fallthrough]];
        case SiteResponse::Framing::kPlainLength:
            headers.push_back("Content-Length: " + (response.contentLengthText.empty()
                                                        ? std::to_string(body.size())
                                                        : response.contentLengthText));
            wire = body;
            break;
        case SiteResponse::Framing::kChunked:
            headers.push_back("Transfer-Encoding: chunked");
            wire = Chunked(body, response.pieceBytes > 0 ? response.pieceBytes : 1000);
            break;
        // kRaw adds no length or transfer header; only the given headers and the Connection line
        // go out before the body.
        case SiteResponse::Framing::kRaw:
            wire = body;
            break;
        case SiteResponse::Framing::kSilent:
            break;
    }
    std::string head = statusLine + "\r\n";
    for (const std::string& line : headers) {
        head += line + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!connection.WriteAll(head)) {
        return;
    }
    // A chunked body already uses pieceBytes as its chunk size and goes out in one write; other
    // framings with pieceBytes set are split into writes of that size, pausing delayBetweenPieces
    // before each piece after the first.
    const std::size_t piece =
        response.pieceBytes > 0 && response.framing != SiteResponse::Framing::kChunked
            ? response.pieceBytes
            : wire.size();
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        if (at > 0 && !connection.Pause(response.delayBetweenPieces)) {
            return;
        }
        if (!connection.WriteAll(std::string_view(wire).substr(at, piece))) {
            return;
        }
    }
    connection.EndWrites();
    // Let the client read everything before the close.
    connection.HoldUntilPeerOrStop();
}

SiteServer::SiteServer() : state_(std::make_unique<State>()) {}

SiteServer::~SiteServer() = default;

uint16_t SiteServer::port() const {
    return state_->server.port();
}

std::string SiteServer::HostPort(const std::string& hostName) const {
    return hostName + ":" + std::to_string(port());
}

std::string SiteServer::Url(const std::string& path, const std::string& hostName) const {
    return "http://" + HostPort(hostName) + path;
}

void SiteServer::Serve(const std::string& pathAndQuery, SiteResponse response) {
    std::lock_guard lock(state_->mutex);
    // A later call for the same path replaces the earlier response; a connection already being
    // answered keeps its copy.
    state_->routes[pathAndQuery] = std::move(response);
}

std::vector<ReceivedRequest> SiteServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

bool SiteServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout,
                                    [&] { return state_->requests.size() >= count; });
}

int SiteServer::ConnectionCount() const {
    return state_->server.ConnectionCount();
}

std::string GzipBytes(const std::string& bytes) {
    z_stream stream{};
    // Window bits of 16 + MAX_WBITS make zlib write a gzip header and trailer instead of a zlib
    // wrapper.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("GzipBytes: deflateInit2");
    }
    // deflateBound sizes the buffer for the largest possible output, so a single Z_FINISH call is
    // expected to finish; any other status throws after the stream is freed.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("GzipBytes: deflate");
    }
    return out;
}

SiteHosts::SiteHosts(const SiteServer& server)
    : youTubeHost(server.HostPort("127.0.0.1")),
      metaCafeHost(server.HostPort("localhost")),
      dailyMotionDomain(server.HostPort("127.0.0.1")),
      metaCafeMediaHost(server.HostPort("127.0.0.1")) {}

std::vector<std::pair<std::string, std::string>> SiteHosts::Environment() const {
    return {
        {"LUMIO_YOUTUBE_HOST", youTubeHost},
        {"LUMIO_METACAFE_HOST", metaCafeHost},
        {"LUMIO_DAILYMOTION_DOMAIN", dailyMotionDomain},
        {"LUMIO_METACAFE_MEDIA_HOST", metaCafeMediaHost},
    };
}

SiteHostOverride::SiteHostOverride(const SiteServer& server) : SiteHosts(server) {
    // Each variable's earlier value is saved before it is overwritten, an absent one as nullopt,
    // so the destructor can restore or remove it.
    for (const auto& [name, value] : Environment()) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

SiteHostOverride::~SiteHostOverride() {
    for (const auto& [name, value] : saved_) {
        // Variables that were absent before are removed rather than left set.
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

std::string YouTubeWatchPage(const std::string& title, const std::vector<YouTubeStream>& streams) {
    std::string map;
    // Each stream becomes one comma-separated entry of key=value pairs with url and type
    // percent-encoded; the whole list is percent-encoded again in the page, so a '/' in a url ends
    // up as %252F.
    for (const YouTubeStream& stream : streams) {
        if (!map.empty()) {
            map += ',';
        }
        map += "url=" + PercentEncode(stream.url) + "&quality=" + stream.quality +
               "&fallback_host=tc.v1.cache1.example&type=" + PercentEncode(stream.type) +
               "&itag=" + std::to_string(stream.itag);
    }
    return "<!DOCTYPE html>\n<html><head>\n<meta name=\"title\" content=\"" + title +
           "\">\n<meta name=\"description\" content=\"a video\">\n</head><body>\n"
           "<embed type=\"application/x-shockwave-flash\" flashvars=\"fexp=1&amp;"
           "url_encoded_fmt_stream_map=" +
           PercentEncode(map) + "&amp;watermark=none\">\n</body></html>\n";
}

std::string DailyMotionWatchPage(const std::string& title, const std::string& hd720Url,
                                 const std::string& hqUrl, const std::string& sdUrl) {
    return "<html><head><title>Dailymotion - " + title +
           "</title></head><body>\n<script>var info = {\"sdURL\":\"" + sdUrl + "\",\"hqURL\":\"" +
           hqUrl + "\",\"hd720URL\":\"" + hd720Url +
           "\",\"allowStageVideo\":true};</script>\n</body></html>\n";
}

std::string MetaCafeWatchPage(const std::string& title, const std::string& mediaHost,
                              const std::string& sdPath, const std::string& hdPath,
                              const std::string& key) {
    const auto address = [&](const std::string& path) {
        std::string escaped;  // the page writes "/" as an escaped "\/"
        for (char c : path) {
            // Other characters are copied as they are, so "/a/b.mp4" becomes "%5C%2Fa%5C%2Fb.mp4".
            escaped += c == '/' ? std::string("%5C%2F") : std::string(1, c);
        }
        return "mediaURL%22%3A%22http%3A%5C%2F%5C%2F" + mediaHost + escaped +
               "%22%2C%22key%22%3A%22" + key;
    };
    std::string data = "%7B%22MP4%22%3A%7B%22" + address(sdPath);
    // The second address block is added only for a non-empty hdPath; the closing sequence below
    // ends the data either way.
    if (!hdPath.empty()) {
        data += "%22%7D%2C%22highDefinition%22%3A%7B%22" + address(hdPath);
    }
    data += "%22%7D%7D%7D";
    return "<html><head><title>" + title +
           " - Video</title></head><body>\n<embed flashVars=\"mediaData=" + data +
           "&amp;postRollContentURL=none\">\n</body></html>\n";
}

}  // namespace lumio::test
