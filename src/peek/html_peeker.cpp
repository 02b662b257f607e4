#include "peek/html_peeker.h"

#include <chrono>
#include <thread>

#include "net/html_entities.h"
#include "net/tls_session.h"
#include "net/url_string.h"
#include "peek/peeker_registry.h"
#include "peek/text_search.h"
#include "peek/video_file_name.h"

namespace lumio {
namespace {

constexpr uint32_t kFetchStackKiB = 2048;
constexpr const char* kFetchThreadName = "HTMLPeekerThreadFunc in PeekHTMLFile";
constexpr auto kCancelPollStep = std::chrono::milliseconds(50);
constexpr int kCancelPolls = 100;  // five seconds in all

// Ends the fetch whichever way the thread function leaves it.
class FetchEndSignal {
public:
    explicit FetchEndSignal(PageFetch& fetch) : fetch_(fetch) {}
    ~FetchEndSignal() {
        fetch_.threadId = 0;
        fetch_.done.Release();
    }
    FetchEndSignal(const FetchEndSignal&) = delete;
    FetchEndSignal& operator=(const FetchEndSignal&) = delete;

private:
    PageFetch& fetch_;
};

// What the new thread is handed; it owns this, and through it one share of the fetch.
struct FetchStart {
    std::shared_ptr<PageFetch> fetch;
    void (*fetcher)(PageFetch&);
};

}  // namespace

CHTMLPeeker::CHTMLPeeker() = default;

CHTMLPeeker::CHTMLPeeker(TitleMarkers title) : inRegistry_(true), title_(title) {
    PeekerRegistry::Instance().Add(*this);
}

CHTMLPeeker::~CHTMLPeeker() {
    if (inRegistry_) {
        PeekerRegistry::Instance().Remove(*this);
    } else {
        Cancel();
    }
}

void CHTMLPeeker::ParseTitle(std::string& page) {
    std::string found;
    if (!title_.marker.empty() && peek::TakeBetween(page, title_.marker, title_.end, found)) {
        title = FixEntities(CURLString().Decode(std::move(found)));
    }
}
void CHTMLPeeker::FindStreamMap(std::string&) {}
void CHTMLPeeker::ParseStreamMap(std::string&, StreamList&) {}
void CHTMLPeeker::ParsePage(std::string&) {}

std::shared_ptr<PageFetch> CHTMLPeeker::CurrentFetch() const {
    std::lock_guard lock(fetchMutex_);
    return fetch_;
}

int CHTMLPeeker::PeekHTMLFile(const std::string& address, std::string& name) {
    pageAddress = address;
    auto fetch = std::make_shared<PageFetch>();
    fetch->pageAddress = address;
    fetch->proxy = proxy ? *proxy : GetProxyConfig();
    fetch->tls = tls;
    {
        std::lock_guard lock(fetchMutex_);
        fetch_ = fetch;
    }

    auto* start = new FetchStart{fetch, fetcher};
    const uint32_t id =
        ThreadLib::CreateThread(&CHTMLPeeker::HTMLPeekerThreadFunc, start, kFetchStackKiB);
    if (id == 0) {
        delete start;
        return kPeekFailed;
    }
    ThreadLib::SetThreadName(id, kFetchThreadName);
    fetch->threadId = id;
    if (!ThreadLib::StartThread(id)) {
        // The thread never ran its function: what it was given stays allocated rather than
        // risk freeing it twice.
        fetch->threadId = 0;
        ThreadLib::TerminateThread(id);
        return kPeekFailed;
    }

    if (!fetch->done.Wait(waitLimitMs)) {
        // The flag alone would leave a fetch blocked in a long receive hanging: close its
        // socket as Cancel does, which ends (or abandons) the thread and releases done.
        Cancel();
        fetch->done.Wait();
        return kPeekFailed;
    }
    if (fetch->cancelRequested == 0 && !fetch->page.empty()) {
        ParsePage(fetch->page);
    }

    if (fetch->proxy.Enabled() && fetch->proxyConnected == 0) {
        return kPeekProxyFailed;
    }
    if (fetch->secureFailure != 0) {
        return fetch->secureFailure;
    }
    if (fetch->pageMissing != 0) {
        return kPeekPageNotFound;
    }
    if (available == 0) {
        return kPeekFormatUnavailable;
    }
    if (mediaKey.empty() || title.empty()) {
        return kPeekFailed;
    }
    name = mediaKey + "/" + BuildVideoFileName(title, formatTag);
    return kPeekSucceeded;
}

void CHTMLPeeker::Cancel() {
    const std::shared_ptr<PageFetch> fetch = CurrentFetch();
    if (!fetch) {
        return;
    }
    // The flag is set even before the thread id is known, so a Cancel that lands while the
    // thread is being created still stops the fetch at its first test.
    fetch->cancelRequested = 1;
    fetch->http.CancelForGood();
    const uint32_t id = fetch->threadId.load();
    if (id == 0) {
        return;
    }
    for (int poll = 0; poll < kCancelPolls && fetch->threadId.load() == id; ++poll) {
        std::this_thread::sleep_for(kCancelPollStep);
    }
    if (fetch->threadId.load() != id) {
        return;
    }
    // Last resort: the thread ignored the closed socket. It is disowned; whenever it wakes it
    // finds only its own share of the fetch.
    ThreadLib::SuspendThread(id);
    ThreadLib::TerminateThread(id);
    fetch->threadId = 0;
    fetch->done.Release();
}

int CHTMLPeeker::HTMLPeekerThreadFunc(void* parameter) {
    const std::unique_ptr<FetchStart> start(static_cast<FetchStart*>(parameter));
    FetchEndSignal endSignal(*start->fetch);
    start->fetcher(*start->fetch);
    ReleaseThreadTlsState();  // before the end signal: the process may exit right after it
    return 0;
}

}  // namespace lumio
