#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "core/threadlib.h"
#include "net/socket_connection.h"
#include "peek/stream_info.h"

namespace lumio {

// Results of PeekHTMLFile.
constexpr int kPeekSucceeded = -7;
constexpr int kPeekFailed = -1;
constexpr int kPeekProxyFailed = -6;
constexpr int kPeekFormatUnavailable = -13;

// The base of the site analysers. It owns the page fetch (a thread that sends one GET, reads,
// decompresses and decodes the page and hands it to ParsePage) and turns what the site parser
// found into one "mediaKey/fileName" string. The four analysis slots do nothing here, so a
// plain CHTMLPeeker always ends with kPeekFailed (or kPeekProxyFailed).
class CHTMLPeeker {
public:
    CHTMLPeeker();
    virtual ~CHTMLPeeker();
    CHTMLPeeker(const CHTMLPeeker&) = delete;
    CHTMLPeeker& operator=(const CHTMLPeeker&) = delete;

    // Analysis slots. page is the page text; each step may shorten it to what follows the part
    // it consumed.
    virtual void ParseTitle(std::string& page);
    virtual void FindStreamMap(std::string& page);
    virtual void ParseStreamMap(std::string& page, StreamList& list);
    virtual void ParsePage(std::string& page);

    // Fetches and parses pageAddress; on kPeekSucceeded name is mediaKey + "/" + file name.
    int PeekHTMLFile(const std::string& pageAddress, std::string& name);

    // Stops a running page fetch: closes its socket, polls for its end and, after five
    // seconds, kills the thread as the last resort.
    void Cancel();

    std::atomic<uint32_t> threadId{0};
    SocketConnection connection;
    ThreadLib::Semaphore done{0, 1};
    std::string pageAddress;
    std::string mediaKey;
    std::string title;
    int32_t formatTag = 0;
    std::atomic<int32_t> cancelRequested{0};
    std::atomic<int32_t> proxyConnected{0};
    std::atomic<int32_t> available{1};
    uintptr_t registryKey = 0;
    std::list<CHTMLPeeker*>::iterator registryNode{};
    bool registered = false;
    // How long PeekHTMLFile waits for the fetch before cancelling it (20 minutes).
    uint32_t waitLimitMs = 1200000;

protected:
    // Site classes register themselves on construction and leave (cancelling under the
    // registry's lock) on destruction.
    void Register();
    void Unregister();

private:
    static int HTMLPeekerThreadFunc(void* parameter);
    void FetchAndParse();
};

}  // namespace lumio
