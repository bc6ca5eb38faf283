// The auth-message connections over the platform's TCP sockets. CConnection connects (waiting for
// the server's first bytes), sends and receives whole messages on the caller's thread; every wait is
// bounded by its time-out. CAsyncConnection adds a worker thread that reads what arrives and hands
// each whole message to its owner window (message 0x8100), or keeps it in a queue.
//
// Status goes to the owner window as messages whose lParam is a process-heap copy of a text (or of
// the message's bytes) with a terminating zero, which the receiver frees with plat::HeapFree.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/auth_message.h"
#include "platform/host_window.h"
#include "platform/net_socket.h"
#include "platform/sync.h"
#include "platform/thread.h"

inline constexpr uint32_t kAuthLoginStatusMessage = 0xA001;
inline constexpr uint32_t kAuthConnectionStatusMessage = 0xA004;
inline constexpr uint32_t kAuthErrorMessage = 0xA103;
inline constexpr uint32_t kAuthSendFailedMessage = 0xA104;
inline constexpr uint32_t kAuthReceivedMessage = 0x8100;
inline constexpr uint32_t kAuthBrokenMessage = 0x8101;

inline constexpr char kConnectedText[] = "Connected to server";
inline constexpr char kDisconnectedText[] = "Disconnected from server";
inline constexpr char kStopDisconnectText[] = "CAsyncConnection::Stop Disconnect called";
inline constexpr char kWorkerStartedText[] = "비동기 쓰레드가 시작되었습니다";
inline constexpr char kWorkerEndedText[] = "비동기 쓰레드가 종료되었습니다";
inline constexpr char kWorkerFailedText[] = "비동기 쓰레드를 생성할 수 없습니다";

class CConnection {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 10000;
    // Resets by the server while waiting for its first bytes, before Connect gives up.
    static constexpr int kConnectAttempts = 3;

    CConnection() = default;
    virtual ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // A dotted IPv4 address; any other text leaves no address, so Connect fails.
    void SetAddress(std::string_view host, uint16_t port);
    void SetTimeout(uint32_t ms) { timeoutMs_ = ms; }
    // 0 connected; -1 no socket, -2 the connect failed, -3 the server sent nothing (or kept
    // resetting) before the time-out.
    int Connect();
    // Always 1; tells the owner.
    int Disconnect();
    // Disconnects first when connected.
    void SetOwner(plat::HostWindowHandle owner);
    bool IsConnected() const { return connected_; }
    int LastError() const { return lastError_; }

    // The byte count of the last send once the whole frame is out; 0 or -1 (and 0x8101 to the owner)
    // when the connection broke.
    int Send(const CMsge& message);
    // One whole message into the `capacity` bytes at `buffer`: its size, or 0 / -1 (and 0x8101) when
    // the connection broke, timed out or sent a message that cannot be one; -1 without reading when
    // the room cannot hold a header.
    int ReceiveMessage(uint8_t* buffer, std::size_t capacity);
    // One whole raw message into `message`: its size, or 0 / -1 as above.
    int ReceiveRaw(CMsge& message);

protected:
    void Post(uint32_t message, std::string_view text) const;
    void PostBytes(uint32_t message, uintptr_t wParam, const uint8_t* data, std::size_t size) const;
    void Broken();  // the connection broke: tells the owner
    // Waits for room to send; the base class selects the socket for it, a worker's class waits for
    // its worker's notice.
    virtual bool WaitWritable();
    // True while a worker that outlived its stop still reads the socket: it closes the socket when
    // it ends, and until then nothing here closes or reopens it (its number could go to another
    // file under the worker).
    virtual bool SocketHeldByWorker() { return false; }
    // Up to `size` bytes, waiting for them up to the time-out: the count, 0 when the peer closed, -1.
    int ReceiveSome(uint8_t* data, std::size_t size);
    bool WaitFor(uint32_t notice, plat::NetworkEvents& seen);

    plat::HostWindowHandle owner_ = 0;
    std::atomic<bool> connected_{false};  // the worker changes it
    plat::Ipv4Endpoint server_;
    bool hasAddress_ = false;
    plat::NetSocket socket_;
    plat::NetEvent wait_;  // the caller's waits
    int lastError_ = 0;
    uint32_t timeoutMs_ = kDefaultTimeoutMs;
};

// The worker's notices to their handlers: 0x10 connect, 0x01 read, 0x20 close, 0x02 write.
class CNetworkMessageMap {
public:
    virtual ~CNetworkMessageMap() = default;
    // True ends the worker.
    bool OnNetworkEvent(uint32_t notice);
    virtual bool OnReceive() = 0;
    virtual bool OnWrite() = 0;
    virtual bool OnConnect() = 0;
    virtual bool OnClose() = 0;
};

class CAsyncConnection : public CConnection, public CNetworkMessageMap {
public:
    // Keeps whole messages in the queue instead of posting them.
    explicit CAsyncConnection(bool queueMode = false) : queueMode_(queueMode) {}
    ~CAsyncConnection() override;

    static constexpr int kStopWaitMs = 10000;

    // 1 running (also when it already was); -1 when the worker could not start.
    int Start();
    // Ends the worker and the connection. A worker that is still busy after `SetStopWait`'s time
    // (kStopWaitMs) keeps the socket until it ends: the peer is told at once (the sending side is
    // shut), the worker closes the socket.
    void Stop();
    void SetStopWait(int ms) { stopWaitMs_ = ms; }
    // The whole messages kept in queue mode, each [0x8100][size][bytes], oldest first.
    std::vector<std::vector<uint8_t>> TakeQueued();

    virtual bool OnMessage(const uint8_t* data, uint32_t size);
    bool OnReceive() override;
    bool OnWrite() override;
    bool OnConnect() override;
    bool OnClose() override;

protected:
    bool WaitWritable() override;
    bool SocketHeldByWorker() override;

private:
    void Work(const plat::StopToken& stop);
    // After a stop that the worker outlived: a worker still running closes the socket itself (its
    // sending side is shut here); one that has ended meanwhile leaves it to the caller.
    void HandSocketToWorker();

    bool queueMode_;
    int stopWaitMs_ = kStopWaitMs;
    std::atomic<bool> running_{false};
    plat::NetEvent network_;
    // Written by the worker and by Stop, which goes on when the worker outlives its wait.
    std::atomic<bool> selected_{false};
    plat::Event writable_;
    std::mutex queueLock_;
    std::deque<std::vector<uint8_t>> queue_;
    // What has arrived of the next message; each connection has its own.
    std::vector<uint8_t> received_;
    std::mutex handOver_;  // the socket between Stop and a worker that outlived it
    bool workerEnded_ = false;
    bool workerClosesSocket_ = false;
    // Last: destroyed first, so the worker has ended before the members it uses go.
    plat::Thread worker_;
};
