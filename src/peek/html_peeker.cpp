#include "peek/html_peeker.h"

#include <chrono>
#include <thread>

#include "core/proxy_config.h"
#include "peek/page_fetch.h"
#include "peek/peeker_registry.h"
#include "peek/video_file_name.h"

namespace lumio {
namespace {

constexpr uint32_t kFetchStackKiB = 2048;
constexpr const char* kFetchThreadName = "HTMLPeekerThreadFunc in PeekHTMLFile";
constexpr auto kCancelPollStep = std::chrono::milliseconds(50);
constexpr int kCancelPolls = 100;  // five seconds in all
constexpr auto kUnwindWait = std::chrono::seconds(2);

bool WaitForThreadEnd(const std::atomic<uint32_t>& threadId, uint32_t id,
                      std::chrono::milliseconds step, int polls) {
    for (int i = 0; i < polls; ++i) {
        if (threadId.load() != id) {
            return true;
        }
        std::this_thread::sleep_for(step);
    }
    return threadId.load() != id;
}

// Ends the fetch whichever way the thread leaves (returning, or unwinding when it is killed):
// the thread is no longer running, and a waiting PeekHTMLFile may return.
class FetchEndSignal {
public:
    explicit FetchEndSignal(CHTMLPeeker& peeker) : peeker_(peeker) {}
    ~FetchEndSignal() {
        peeker_.threadId = 0;
        peeker_.done.Release();
    }
    FetchEndSignal(const FetchEndSignal&) = delete;
    FetchEndSignal& operator=(const FetchEndSignal&) = delete;

private:
    CHTMLPeeker& peeker_;
};

}  // namespace

CHTMLPeeker::CHTMLPeeker() = default;

CHTMLPeeker::~CHTMLPeeker() {
    // A plain peeker is not registered; never leave its fetch running on a freed object.
    Cancel();
}

void CHTMLPeeker::ParseTitle(std::string&) {}
void CHTMLPeeker::FindStreamMap(std::string&) {}
void CHTMLPeeker::ParseStreamMap(std::string&, StreamList&) {}
void CHTMLPeeker::ParsePage(std::string&) {}

void CHTMLPeeker::Register() {
    PeekerRegistry::Instance().Add(*this);
}

void CHTMLPeeker::Unregister() {
    PeekerRegistry::Instance().Remove(*this);
}

int CHTMLPeeker::PeekHTMLFile(const std::string& address, std::string& name) {
    pageAddress = address;
    cancelRequested = 0;
    proxyConnected = 0;

    const uint32_t id =
        ThreadLib::CreateThread(&CHTMLPeeker::HTMLPeekerThreadFunc, this, kFetchStackKiB);
    if (id == 0) {
        return kPeekFailed;
    }
    ThreadLib::SetThreadName(id, kFetchThreadName);
    threadId = id;
    if (!ThreadLib::StartThread(id)) {
        threadId = 0;
        ThreadLib::TerminateThread(id);
        return kPeekFailed;
    }

    if (!done.Wait(waitLimitMs)) {
        // The flag alone would leave a fetch blocked in a long receive hanging: close its
        // socket as Cancel does, then wait for the thread's end.
        Cancel();
        done.Wait();
        return kPeekFailed;
    }

    if (GetProxyConfig().useProxy == 1 && proxyConnected == 0) {
        return kPeekProxyFailed;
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
    const uint32_t id = threadId.load();
    if (id == 0) {
        return;
    }
    cancelRequested = 1;
    SockClose(connection);
    if (WaitForThreadEnd(threadId, id, kCancelPollStep, kCancelPolls)) {
        return;
    }
    // Last resort: the thread ignored the closed socket. It unwinds at its next blocking wait;
    // give it a moment to do so before the waiting PeekHTMLFile may free this object.
    ThreadLib::SuspendThread(id);
    ThreadLib::TerminateThread(id);
    if (!WaitForThreadEnd(threadId, id, kCancelPollStep,
                          static_cast<int>(kUnwindWait / kCancelPollStep))) {
        threadId = 0;
        done.Release();
    }
}

int CHTMLPeeker::HTMLPeekerThreadFunc(void* parameter) {
    auto* peeker = static_cast<CHTMLPeeker*>(parameter);
    FetchEndSignal endSignal(*peeker);
    peeker->FetchAndParse();
    return 0;
}

}  // namespace lumio
