/*
 * Carries framed messages over one socket, either by blocking calls with a timeout or through a
 * worker thread that waits for socket notices. In the worker, Work hands each notice to a handler,
 * OnReceive gathers bytes until a frame is whole, and OnMessage posts the frame to the owner
 * window or queues it for TakeQueued. Status texts reach the owner as posted messages too. The
 * worker and the thread that stops it share the socket, and the flags under handOver_ settle which
 * of them closes it.
 */
#include "launcher/auth_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/heap.h"

namespace {

constexpr int kWorkerWaitMs = 100;
constexpr uint32_t kAllNotices = plat::kNetRead | plat::kNetWrite | plat::kNetConnect | plat::kNetClose;

}  // namespace

// Closes without a word to the owner, unlike Disconnect, which posts a status text.
CConnection::~CConnection() {
    connected_ = false;
    socket_.Close();
}

// A host that is not a dotted address is not reported here; Connect later fails with -2 and
// EINVAL.
void CConnection::SetAddress(std::string_view host, uint16_t port) {
    hasAddress_ = plat::ParseDottedIpv4(host, server_.address);
    server_.port = port;
}

void CConnection::Post(uint32_t message, std::string_view text) const {
    PostBytes(message, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The receiver of the message owns the copy once it is posted; it is freed here only when posting
// fails. Without an owner window the message is dropped.
void CConnection::PostBytes(uint32_t message, uintptr_t wParam, const uint8_t* data, std::size_t size) const {
    if (!owner_) return;
    auto* copy = static_cast<uint8_t*>(plat::HeapAlloc(size + 1, true));
    if (!copy) return;
    if (size) std::memcpy(copy, data, size);
    if (!plat::PostMessage(owner_, message, wParam, reinterpret_cast<intptr_t>(copy))) plat::HeapFree(copy);
}

void CConnection::Broken() { Post(kAuthBrokenMessage, kDisconnectedText); }

// Close is added to every wait, so a peer that hangs up ends it early. True therefore means only
// that some notice came, and callers look in `seen` for the one they need.
bool CConnection::WaitFor(uint32_t notice, plat::NetworkEvents& seen) {
    if (!socket_.Select(&wait_, notice | plat::kNetClose)) return false;
    if (wait_.Wait(timeoutMs_) != 0) return false;
    return socket_.EnumNetworkEvents(&wait_, seen);
}

// Returns 0 when connected, also if it already was; -1 when the worker still holds the old socket
// or none can be opened; -2 when the connection is not made; -3 when the server does not speak
// first.
int CConnection::Connect() {
    if (connected_) return 0;
    if (SocketHeldByWorker()) {
        lastError_ = EBUSY;
        return -1;
    }
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (!socket_.Open()) {
            lastError_ = socket_.LastError();
            return -1;
        }
        plat::NetworkEvents seen;
        const plat::ConnectStatus status = hasAddress_ ? socket_.Connect(server_) : plat::ConnectStatus::Failed;
        const bool connectedNow =
            status == plat::ConnectStatus::Connected ||
            (status == plat::ConnectStatus::Pending && WaitFor(plat::kNetConnect, seen) &&
             seen.Has(plat::kNetConnect) && seen.Error(plat::kNetConnect) == 0);
        if (!connectedNow) {
            lastError_ = hasAddress_ ? socket_.LastError() : EINVAL;
            connected_ = false;
            socket_.Close();
            return -2;
        }
        // The server speaks first; until it has, the connection is not ready. Its bytes stay for the
        // first receive.
        seen = {};
        const bool answered = WaitFor(plat::kNetRead, seen);
        // Read is tested before close, so a server that sent its bytes and closed at once still
        // counts as connected.
        if (answered && seen.Has(plat::kNetRead)) {
            connected_ = true;
            Post(kAuthConnectionStatusMessage, kConnectedText);
            return 0;
        }
        const bool reset = answered && seen.Has(plat::kNetClose) && seen.Error(plat::kNetClose) == ECONNRESET;
        lastError_ = answered ? seen.Error(plat::kNetClose) : ETIMEDOUT;
        socket_.Close();
        // Only a reset by the server earns another attempt, on a newly opened socket; a timeout or
        // any other close gives up at once.
        if (!reset) break;
    }
    connected_ = false;
    return -3;
}

int CConnection::Disconnect() {
    connected_ = false;
    // A socket that the worker still holds is left open here, and Work closes it as it ends.
    if (!SocketHeldByWorker()) socket_.Close();
    Post(kAuthConnectionStatusMessage, kDisconnectedText);
    return 1;
}

void CConnection::SetOwner(plat::HostWindowHandle owner) {
    // Set before the disconnect, so the disconnect text goes to the new owner and not to the old
    // one.
    owner_ = owner;
    if (connected_) Disconnect();
}

bool CConnection::WaitWritable() {
    plat::NetworkEvents seen;
    return WaitFor(plat::kNetWrite, seen) && seen.Has(plat::kNetWrite);
}

// A positive result is the size of the last piece, not of the frame: 100 bytes that go out as 60
// and 40 return 40.
int CConnection::Send(const CMsge& message) {
    const uint8_t* frame = message.GetFrame();
    const std::size_t size = message.GetFrameSize();
    std::size_t sent = 0;
    ssize_t last = 0;
    while (sent < size) {
        last = socket_.Send(frame + sent, size - sent);
        // A full send buffer is no failure as long as room appears in time; if the wait fails, the
        // test below ends the send.
        if (last == plat::kIoWouldBlock && WaitWritable()) continue;
        if (last <= 0) {
            Broken();
            return last == 0 ? 0 : -1;
        }
        sent += static_cast<std::size_t>(last);
    }
    return static_cast<int>(last);
}

// Returns 0 when the peer has closed and -1 on an error or timeout. After a notice the read is
// tried again, and its result tells whether data or a close came.
int CConnection::ReceiveSome(uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t got = socket_.Recv(data, size);
        if (got >= 0) return static_cast<int>(got);
        plat::NetworkEvents seen;
        if (got != plat::kIoWouldBlock || !WaitFor(plat::kNetRead, seen)) return -1;
    }
}

int CConnection::ReceiveMessage(uint8_t* buffer, std::size_t capacity) {
    // Room for less than a header can take no message: nothing is read.
    if (!buffer || capacity < CMsge::kHeaderBytes) return -1;
    std::size_t have = 0;
    // Starts as the header's size; CheckHeader then raises it to the whole frame's size. No read
    // asks for more than this frame, so bytes of the next one stay in the socket.
    uint32_t whole = CMsge::kHeaderBytes;
    while (have < whole) {
        const int got = ReceiveSome(buffer + have, whole - have);
        if (got <= 0) {
            Broken();
            return got;
        }
        have += static_cast<std::size_t>(got);
        // A length beyond the protocol's, or the caller's room, can never become a message.
        if (have == CMsge::kHeaderBytes &&
            !CMsge::CheckHeader(buffer, have, &whole, static_cast<uint32_t>(std::min<std::size_t>(
                                                           capacity - CMsge::kHeaderBytes, CMsge::kMaxBodyBytes)))) {
            Broken();
            return -1;
        }
    }
    return static_cast<int>(have);
}

int CConnection::ReceiveRaw(CMsge& message) {
    message.Reset();
    std::vector<uint8_t> frame(CMsge::kHeaderBytes + CMsge::kMaxBodyBytes);
    const int got = ReceiveMessage(frame.data(), frame.size());
    if (got <= 0) return got;
    return message.ParseRawFrame(frame.data(), static_cast<std::size_t>(got)) ? got : -1;
}

CAsyncConnection::~CAsyncConnection() {
    // The worker runs on this object's members, so it is told to end and is given up to 10 seconds
    // to do so.
    running_ = false;
    worker_.RequestStop();
    worker_.Join(10000);
}

int CAsyncConnection::Start() {
    if (running_) return 1;
    {
        std::lock_guard hold(handOver_);
        workerEnded_ = false;
    }
    // Set before the thread starts, because Work tests it at once and would otherwise leave its
    // loop straight away.
    running_ = true;
    if (!worker_.Start([this](const plat::StopToken& stop) { Work(stop); })) {
        running_ = false;
        Post(kAuthErrorMessage, kWorkerFailedText);
        return -1;
    }
    return 1;
}

void CAsyncConnection::Stop() {
    // The worker ends before the socket it waits on is closed; one that does not end in time closes
    // it itself.
    running_ = false;
    worker_.RequestStop();
    const bool joined = worker_.Join(stopWaitMs_);
    // Makes the next worker select its notices again, as a later connection has a new socket.
    selected_ = false;
    // Must come before Disconnect, which closes the socket unless the worker has been given that
    // task.
    if (!joined) HandSocketToWorker();
    Disconnect();
    Post(kAuthConnectionStatusMessage, kStopDisconnectText);
}

void CAsyncConnection::HandSocketToWorker() {
    // Under the lock the worker closes under, so the socket is still its own while it is shut.
    std::lock_guard hold(handOver_);
    // The worker may have ended after the join timed out. It can then no longer close the socket,
    // so the flag stays false and Disconnect does it.
    workerClosesSocket_ = !workerEnded_;
    if (workerClosesSocket_) socket_.ShutdownSend();
}

bool CAsyncConnection::SocketHeldByWorker() {
    std::lock_guard hold(handOver_);
    return workerClosesSocket_;
}

// Copies and clears under one lock, so a frame queued meanwhile is neither lost nor taken twice.
std::vector<std::vector<uint8_t>> CAsyncConnection::TakeQueued() {
    std::lock_guard hold(queueLock_);
    std::vector<std::vector<uint8_t>> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

void CAsyncConnection::Work(const plat::StopToken& stop) {
    Post(kAuthConnectionStatusMessage, kWorkerStartedText);
    while (running_ && !stop.StopRequested()) {
        // Waits for connected_, which Connect sets only after its own waits on the socket are
        // over.
        if (connected_ && !selected_) {
            if (!socket_.Select(&network_, kAllNotices)) {
                Disconnect();
                break;
            }
            selected_ = true;
        }
        if (!selected_) {
            stop.WaitFor(kWorkerWaitMs);
            continue;
        }
        // Waits in short slices so that a stop request is noticed even when the socket is quiet.
        if (network_.Wait(kWorkerWaitMs) != 0) continue;
        plat::NetworkEvents seen;
        if (!socket_.EnumNetworkEvents(&network_, seen)) break;
        bool end = false;
        // The order matters: data that came along with a close is read before the close is
        // handled. A notice that carries an error is passed over, and a handler that returns true
        // ends the worker.
        for (uint32_t notice : {plat::kNetConnect, plat::kNetRead, plat::kNetWrite, plat::kNetClose})
            if (!end && seen.Has(notice) && seen.Error(notice) == 0) end = OnNetworkEvent(notice);
        if (end) break;
    }
    {
        // Ending and closing happen under the lock that HandSocketToWorker takes, so a stopping
        // thread sees either a live worker that will close the socket or an ended one that will
        // not.
        std::lock_guard hold(handOver_);
        workerEnded_ = true;
        if (workerClosesSocket_) socket_.Close();
        workerClosesSocket_ = false;
    }
    Post(kAuthConnectionStatusMessage, kWorkerEndedText);
}

bool CNetworkMessageMap::OnNetworkEvent(uint32_t notice) {
    switch (notice) {
    case plat::kNetConnect: return OnConnect();
    case plat::kNetRead: return OnReceive();
    case plat::kNetClose: return OnClose();
    case plat::kNetWrite: return OnWrite();
    default: return false;
    }
}

bool CAsyncConnection::OnConnect() {
    connected_ = true;
    return false;
}

bool CAsyncConnection::OnClose() {
    connected_ = false;
    return false;
}

bool CAsyncConnection::OnWrite() {
    writable_.Set();
    return false;
}

// While the worker runs, the socket's notices go to it, so a sender waits for the event that
// OnWrite sets. Without a worker the sender selects the notice itself.
bool CAsyncConnection::WaitWritable() {
    if (!running_) return CConnection::WaitWritable();
    return writable_.Wait(static_cast<int>(timeoutMs_));
}

bool CAsyncConnection::OnReceive() {
    uint8_t chunk[CMsge::kHeaderBytes + CMsge::kMaxBodyBytes];
    const ssize_t got = socket_.Recv(chunk, sizeof chunk);
    if (got == plat::kIoWouldBlock) return false;
    if (got <= 0) {
        Broken();
        return true;
    }
    // One read may bring part of a frame or several frames; whatever is not yet whole stays in
    // received_ for the next notice.
    received_.insert(received_.end(), chunk, chunk + got);
    uint32_t size = 0;
    while (received_.size() >= CMsge::kHeaderBytes) {
        if (!CMsge::CheckHeader(received_.data(), received_.size(), &size, CMsge::kMaxBodyBytes)) {
            // A length no message may have: the stream can never be read on from here.
            received_.clear();
            Broken();
            return true;
        }
        if (!CMsge::IsComplete(received_.data(), received_.size(), &size)) break;
        OnMessage(received_.data(), size);
        // Erased only after OnMessage, whose data pointer leads into this buffer; both of its
        // modes take a copy.
        received_.erase(received_.begin(), received_.begin() + size);
    }
    return false;
}

bool CAsyncConnection::OnMessage(const uint8_t* data, uint32_t size) {
    if (!queueMode_) {
        PostBytes(kAuthReceivedMessage, size, data, size);
        return true;
    }
    // A queued entry is the message number, the frame size and then the frame, both numbers in
    // four bytes with the lowest first: a size of 300 is stored as 2C 01 00 00.
    std::vector<uint8_t> node(8 + size);
    for (int i = 0; i < 4; ++i) {
        node[i] = static_cast<uint8_t>(kAuthReceivedMessage >> (8 * i));
        node[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    std::memcpy(node.data() + 8, data, size);
    std::lock_guard hold(queueLock_);
    queue_.push_back(std::move(node));
    return true;
}
