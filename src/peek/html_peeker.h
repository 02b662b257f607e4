#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/proxy_config.h"
#include "core/threads/threadlib.h"
#include "net/http_client.h"
#include "peek/stream_info.h"

namespace lumio {

// Results of PeekHTMLFile.
constexpr int kPeekSucceeded = -7;
constexpr int kPeekFailed = -1;
constexpr int kPeekProxyFailed = -6;
constexpr int kPeekFormatUnavailable = -13;
constexpr int kPeekCertificateFailed = -14;       // the page server's certificate was refused
constexpr int kPeekSecureConnectionFailed = -15;  // no TLS session with the page server
constexpr int kPeekPageNotFound = -16;            // the server has no such page (404, 410)

// Everything one page fetch touches. The fetch thread co-owns it: the thread library can only
// disown a hung thread, never stop it, so an abandoned fetch must never reach into a peeker
// that may already be gone.
struct PageFetch {
    std::string pageAddress;
    ProxyConfig proxy;                      // the settings as the fetch began
    std::shared_ptr<const TlsContext> tls;  // null: the fetch makes its own
    CHTTP http;                             // the one request; Cancel ends it for good
    ThreadLib::Semaphore done{0, 1};        // released when the fetch ends (or is abandoned)
    std::atomic<uint32_t> threadId{0};
    std::atomic<int32_t> cancelRequested{0};
    std::atomic<int32_t> proxyConnected{0};
    std::atomic<int32_t> secureFailure{0};  // kPeekCertificateFailed or ...SecureConnectionFailed
    std::atomic<int32_t> pageMissing{0};    // the server answered 404 or 410
    std::string page;                       // the decoded page text; empty when the fetch failed
};

// The fetch itself, one request through the HTTP client: the page's body (with a length,
// unpacked when it is gzip; chunked as it stands) turned into page text.
void FetchPage(PageFetch& fetch);

// Where a site's page holds its title: the text between marker (found in any case) and end.
struct TitleMarkers {
    std::string_view marker;
    std::string_view end;
};

// The base of the site analysers. PeekHTMLFile fetches the page on its own thread (one GET,
// directly or through the proxy; bodies with a length unpacked when gzip, chunked ones as
// they stand),
// hands the page text to ParsePage and turns what the site parser found into one
// "mediaKey/fileName" string. The four analysis slots do nothing here, so a plain CHTMLPeeker
// always ends with kPeekFailed (or kPeekProxyFailed).
class CHTMLPeeker {
public:
    // A plain peeker: not registered; its destructor stops its fetch.
    CHTMLPeeker();
    // A registered one leaves the registry here, which cancels its fetch under the registry's
    // lock; Cancel touches only this base, so the site part may already be gone.
    virtual ~CHTMLPeeker();
    CHTMLPeeker(const CHTMLPeeker&) = delete;
    CHTMLPeeker& operator=(const CHTMLPeeker&) = delete;

    // Analysis slots. page is the page text; each step may shorten it to what follows the part
    // it consumed. ParseTitle takes the title between the title markers, URL-decoded and its
    // entities fixed; without markers it does nothing.
    virtual void ParseTitle(std::string& page);
    virtual void FindStreamMap(std::string& page);
    virtual void ParseStreamMap(std::string& page, StreamList& list);
    virtual void ParsePage(std::string& page);

    // Fetches and parses pageAddress; on kPeekSucceeded name is mediaKey + "/" + file name.
    int PeekHTMLFile(const std::string& pageAddress, std::string& name);
    // The proxy of the fetch; unset: the process-wide one when the fetch starts.
    std::optional<ProxyConfig> proxy;
    // The TLS context of an https fetch, shared with the download that follows; null: the
    // fetch makes its own.
    std::shared_ptr<const TlsContext> tls;

    // Stops a running page fetch: closes its socket, polls for its end and, after five seconds,
    // abandons the thread (the waiting PeekHTMLFile then returns kPeekFailed). Any thread.
    void Cancel();

    std::string pageAddress;
    std::string mediaKey;
    std::string title;
    int32_t formatTag = 0;
    std::atomic<int32_t> available{1};

    // How long PeekHTMLFile waits for the fetch before cancelling it (20 minutes).
    uint32_t waitLimitMs = 1200000;
    // The fetch that runs on the page-fetch thread; tests replace it to play a hung fetch.
    void (*fetcher)(PageFetch&) = &FetchPage;

    // Registry bookkeeping (guarded by the registry's lock).
    uintptr_t registryKey = 0;
    std::list<CHTMLPeeker*>::iterator registryNode{};
    bool registered = false;

protected:
    // A registered peeker: in the registry from construction to destruction, so STOP and
    // program exit reach its fetch. title: where ParseTitle finds the title (empty markers
    // for a peeker that reads its title otherwise, or none).
    explicit CHTMLPeeker(TitleMarkers title);

private:
    static int HTMLPeekerThreadFunc(void* parameter);
    std::shared_ptr<PageFetch> CurrentFetch() const;

    const bool inRegistry_ = false;
    const TitleMarkers title_{};
    mutable std::mutex fetchMutex_;
    std::shared_ptr<PageFetch> fetch_;
};

}  // namespace lumio
