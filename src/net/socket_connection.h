#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The thin socket layer every network exchange runs on: one IPv4 TCP connection per record
// and a handful of free operations. Waits are bounded by whole-second time-outs chosen by the
// caller (-1: no limit). A thread blocked in SockConnect, SockSend, SockProbe, SockReceive,
// SockReceiveAll or SockReadLine is woken at once when another thread calls SockClose on the
// same record; the blocked call then fails (returns 0/false).
//
// Every operation returns 0 (false) on failure and records the reason in lastError:
// an errno value, ETIMEDOUT for an elapsed time-out, ECANCELED for a wait ended by SockClose,
// or one of the codes below.
namespace lumio {

constexpr int32_t kSockErrorUnresolved = 1;     // the host name could not be resolved
constexpr int32_t kSockErrorNotConnected = 2;   // the record is not connected
constexpr int32_t kSockErrorCertificate = 3;    // the peer's certificate was not accepted
constexpr int32_t kSockErrorSecureChannel = 4;  // no TLS session could be set up or kept up
constexpr int32_t kSockErrorWouldBlock = 5;     // kept for completeness; connect waits instead

constexpr int kSockNoTimeout = -1;

class TlsContext;

namespace detail {
class SocketChannel;
struct SocketAccess;
}  // namespace detail

// A plain connection record, embedded by value in its owner. One thread uses it at a time,
// except that any thread may call SockClose to interrupt that thread. Not copyable.
class SocketConnection {
public:
    SocketConnection();
    ~SocketConnection();  // closes the socket if one is open
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    sockaddr_in address{};              // the peer (port in network byte order)
    std::atomic<int32_t> connected{0};  // 1 after a successful connect
    int32_t lastError = 0;              // see above; written by the working thread only

    // True while the record holds a socket (after SockCreate, until SockClose).
    bool HasSocket() const;

private:
    friend struct detail::SocketAccess;

    // The socket lives in a shared channel so that a SockClose from another thread never
    // closes a descriptor that a blocked call is still using: it only interrupts the channel,
    // and the descriptor is closed when the last user lets go.
    mutable std::mutex mutex_;
    std::shared_ptr<detail::SocketChannel> channel_;
};

// Closes any socket the record holds, resets it (address zero with family AF_INET, connected 0,
// lastError 0) and opens a new TCP socket. False when no socket could be made.
bool SockCreate(SocketConnection& rec);

// Resolves host (a dotted IPv4 address is used as it is, without the resolver; otherwise the
// first IPv4 address of the name) and connects to host:port. Creates the socket when the
// record has none. Waits as long as the system lets the connect run, or until SockClose.
// Unresolvable host: false with lastError kSockErrorUnresolved.
bool SockConnect(SocketConnection& rec, const std::string& host, uint16_t port);

// As SockConnect, but fails (lastError ECANCELED) when the record holds no socket instead of
// making one. For owners whose cancel closes the socket from another thread: a close that
// lands between their own SockCreate and the connect is then not lost.
bool SockConnectExisting(SocketConnection& rec, const std::string& host, uint16_t port);

// Sets up TLS on a connected record for host (the name the peer's certificate must carry, also
// sent as SNI; a dotted address must be in the certificate as an IP address). The whole
// handshake is bounded by timeoutSeconds (-1: no limit) and ends at once on SockClose. From
// then on SockSend, SockReceive and the calls built on them carry TLS records. On failure the
// record is closed, so nothing can go out in the clear on it, and lastError holds
// kSockErrorCertificate (chain or host name not accepted), kSockErrorSecureChannel (no common
// protocol, not a TLS peer, peer closed, bytes already received before the hello), ETIMEDOUT,
// ECANCELED or kSockErrorNotConnected.
// Without a context the connection makes one of its own (and reads the trust store for it).
// With the server's port (not 0; the target's, also through a tunnel) the handshake resumes the
// context's session with that host and port when it holds one (TlsContext).
bool SockStartTls(int timeoutSeconds, SocketConnection& rec, const std::string& host,
                  const TlsContext* context = nullptr, uint16_t port = 0);

// Waits until writable, then one send of the buffer. Returns the count sent (possibly less
// than length; 0 on failure). Not connected: 0 with lastError kSockErrorNotConnected.
int SockSend(int timeoutSeconds, SocketConnection& rec, const void* data, size_t length);

// Waits until writable and sends zero bytes. Its result decides nothing.
int SockProbe(int timeoutSeconds, SocketConnection& rec);

// Waits until readable, then one receive of at most size bytes. Returns the count received,
// 0 when the peer closed, on time-out or on failure. Bytes a SockReadLine received past its
// line come first, without a wait. With waitForData false it does not wait: -1 when nothing
// can be received now.
int SockReceive(int timeoutSeconds, SocketConnection& rec, void* buffer, size_t size,
                bool waitForData = true);

// True while the record is connected and its bytes on the wire are the bytes its owner reads:
// plain TCP. Only then may they be spliced; a record that decrypts them in user space says
// false, and SockSpliceToPipe refuses it.
bool SockCanSplice(const SocketConnection& rec);

// Waits until readable, then moves at most size bytes from the socket into the pipe whose
// write end is pipeFd, without copying them into user space. Bytes a SockReadLine received
// past its line are written into the pipe first (then the call returns their count). Returns the
// count moved, 0 when the peer closed, on time-out or on failure (EINVAL when the record cannot be
// spliced). With waitForData false it does not wait: -1 when nothing can move now (nothing has
// arrived, or the pipe is full).
int SockSpliceToPipe(int timeoutSeconds, SocketConnection& rec, int pipeFd, size_t size,
                     bool waitForData = true);

// Receives exactly size bytes (each receive with the time-out). Size 0: true at once; null
// buffer: false. False when the peer closed or a receive failed before all bytes arrived.
bool SockReceiveAll(size_t size, void* buffer, SocketConnection& rec, int timeoutSeconds);

// Reads one line up to and including the line feed, receiving a block at a time; bytes that
// arrive after the line feed are kept on the connection for the next SockReadLine, SockReceive
// or SockSpliceToPipe. A time-out of 0 means no limit here (each receive waits at most the
// time-out). At most limit bytes are stored, the line feed included, followed by a
// terminating zero, so buffer must hold limit + 1 bytes. Returns the count stored; 0 when a
// read failed (also when the peer closed before the line feed), and 0 with lastError EMSGSIZE
// once limit bytes have arrived without a line feed: a line that never ends is not waited out.
int SockReadLine(SocketConnection& rec, char* buffer, int limit, int timeoutSeconds);

// Closes the record's socket: connected := 0, and a call blocked on it in another thread
// returns at once. Returns 0, or -1 when the record holds no socket. Safe from any thread.
int SockClose(SocketConnection& rec);

}  // namespace lumio
