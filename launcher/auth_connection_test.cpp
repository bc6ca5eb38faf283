// The auth-message client against a loopback server that speaks first, as its server does.
#include "launcher/auth_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "launcher/fake_services.h"
#include "platform/heap.h"
#include "platform/testing/recording_window.h"
#include "platform/testing/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the header by hand, low byte first, so the client is checked against bytes that CMsge did
// not produce. Frame(0x4104, {'o', 0, 'k', 0}) gives 04 41 00 00, then 04 00 00 00, then the four
// body bytes.
Bytes Frame(uint32_t type, const Bytes& body) {
    Bytes f;
    for (uint32_t v : {type, static_cast<uint32_t>(body.size())})
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// One connection at a time on 127.0.0.1: it greets, then reads and writes what the test asks.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_.Open();
        // Port 0 lets the system pick a free port, so the endpoint has to be read back after the
        // bind to learn which port the tests connect to.
        listener_.Bind({plat::LoopbackIpv4(), 0});
        listener_.Listen();
        listener_.LocalEndpoint(local_);
    }
    uint16_t port() const { return local_.port; }

    // Waits up to 10 seconds for a client. The accepted socket is then set to signal arriving
    // bytes and the close, which Read and SeesEnd wait for. Tests call this from a second thread,
    // because the client's Connect blocks until the greeting written after it has arrived.
    bool Accept() {
        listener_.Select(&event_, plat::kNetAccept);
        if (event_.Wait(10000) != 0) return false;
        plat::NetworkEvents seen;
        listener_.EnumNetworkEvents(&event_, seen);
        return listener_.Accept(peer_, nullptr) && peer_.Select(&peerEvent_, plat::kNetRead | plat::kNetClose);
    }
    bool Write(const Bytes& bytes) {
        // A partial send counts as a failure, since nothing here sends the rest.
        return peer_.Send(bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Exactly `size` bytes, or what came before the time-out or the close.
    Bytes Read(std::size_t size) {
        Bytes out;
        while (out.size() < size) {
            uint8_t chunk[8192];
            // Asks for no more than is still missing, so bytes of a following message stay in the
            // socket for the next Read. The receive comes before any wait, as the bytes may
            // already be there.
            const ssize_t got = peer_.Recv(chunk, std::min(sizeof chunk, size - out.size()));
            if (got > 0) {
                out.insert(out.end(), chunk, chunk + got);
                continue;
            }
            // Only a socket with nothing to read yet is worth waiting for; a close, another error
            // or 10 seconds of silence ends the loop. The result is then short, which the callers'
            // size checks catch. The limit applies to each wait, not to the whole read.
            if (got == 0 || got != plat::kIoWouldBlock || peerEvent_.Wait(10000) != 0) break;
            plat::NetworkEvents seen;
            peer_.EnumNetworkEvents(&peerEvent_, seen);
        }
        return out;
    }
    // True once the client's end of the stream has arrived (what came before it is dropped).
    bool SeesEnd() {
        for (;;) {
            uint8_t chunk[256];
            const ssize_t got = peer_.Recv(chunk, sizeof chunk);
            // Zero means the client has finished sending. Shutting its sending side is enough for
            // that, so this can be true while the client still has its socket open.
            if (got == 0) return true;
            if (got > 0) continue;
            if (got != plat::kIoWouldBlock || peerEvent_.Wait(10000) != 0) return false;
            plat::NetworkEvents seen;
            peer_.EnumNetworkEvents(&peerEvent_, seen);
        }
    }
    void Reset() { peer_.Abort(); }
    void Close() { peer_.Close(); }

private:
    plat::NetSocket listener_, peer_;
    plat::NetEvent event_, peerEvent_;
    plat::Ipv4Endpoint local_;
};

// Reads up to the first zero byte, so it suits the status texts and not the posted frames, which
// hold zeros inside. The copy stays the window's to free.
std::string Text(const plat::HostMessage& m) { return reinterpret_cast<const char*>(m.lParam); }

// Each test gets its own window and server. The clients are locals of the test bodies, so they are
// gone before the window they post to.
class AuthClientTest : public ::testing::Test {
protected:
    // Every message's copy is the receiver's to free.
    qtest::RecordingWindow owner{[](intptr_t lParam) { plat::HeapFree(reinterpret_cast<void*>(lParam)); }};
    LoopbackServer server;
};

TEST_F(AuthClientTest, LoginGoesOutAndTheAnswerComesBackToTheOwner) {
    CAuthServer client;
    client.SetOwner(owner.handle());
    client.SetTimeout(10000);
    ASSERT_EQ(client.Start(), 1);
    // The greeting comes from another thread because Connect returns only after the server's first
    // bytes; on one thread the two would wait for each other until the time-out.
    std::thread greet([&] { EXPECT_TRUE(server.Accept() && server.Write(Frame(0x4100, {'h', 0}))); });
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 1);
    greet.join();
    EXPECT_TRUE(client.IsConnected());

    EXPECT_GT(client.Login(u"player", u"secret"), 0);
    CMsge login;
    const Bytes head = server.Read(8);
    ASSERT_EQ(head.size(), 8u);
    uint32_t size = 0;
    ASSERT_TRUE(CMsge::CheckHeader(head.data(), head.size(), &size, CMsge::kMaxBodyBytes));
    Bytes whole = head;
    // CheckHeader's size includes the 8 header bytes already read, so only the remainder is
    // requested.
    const Bytes body = server.Read(size - 8);
    whole.insert(whole.end(), body.begin(), body.end());
    ASSERT_EQ(login.ParseFrame(whole.data(), whole.size()), 1);
    EXPECT_EQ(login.GetType(), kAuthLoginType);
    ASSERT_EQ(login.Parse(), 1);
    EXPECT_EQ(login.GetValue(u"chUserID"), u"player");
    EXPECT_EQ(login.GetValue(u"chUserPW"), u"secret");
    EXPECT_EQ(login.GetValue(u"nProVer"), u"1028");
    EXPECT_EQ(login.GetValue(u"nUserNum"), u"2735");

    // The greeting and the reply, the reply split in two, reach the owner whole, in order.
    const Bytes reply = Frame(0x4104, {'o', 0, 'k', 0});
    // Five bytes are the type and the first byte of the length, so the client has to keep an
    // incomplete header until the rest comes.
    ASSERT_TRUE(server.Write(Bytes(reply.begin(), reply.begin() + 5)));
    ASSERT_TRUE(server.Write(Bytes(reply.begin() + 5, reply.end())));
    std::vector<Bytes> received;
    // Six messages are due by now: worker started, connected, the greeting, login started, login
    // sent and the reply.
    ASSERT_TRUE(owner.WaitFor(6, 10000));
    for (const plat::HostMessage& m : owner.messages())
        if (m.message == kAuthReceivedMessage) {
            const auto* data = reinterpret_cast<const uint8_t*>(m.lParam);
            // The byte count comes from wParam, because a frame contains zeros and its end cannot
            // be found from the terminating one.
            received.emplace_back(data, data + m.wParam);
        }
    EXPECT_EQ(received, (std::vector<Bytes>{Frame(0x4100, {'h', 0}), reply}));

    // The server's close only ends the connection; the worker runs until it is stopped.
    server.Close();
    // The worker notices the close on its own thread, so the test polls. Waiting before Stop lets
    // the close, not the stop, end the connection.
    EXPECT_TRUE(qtest::WaitUntil([&] { return !client.IsConnected(); }, 10000));
    client.Stop();
    // The six from before plus disconnected, the text Stop posts and worker ended.
    ASSERT_TRUE(owner.WaitFor(9, 10000));
    // The worker's own notices come from its thread, so only their order among themselves is fixed.
    std::vector<std::string> status, worker;
    for (const plat::HostMessage& m : owner.messages()) {
        if (m.message != kAuthConnectionStatusMessage && m.message != kAuthLoginStatusMessage) continue;
        const std::string text = Text(m);
        (text == kWorkerStartedText || text == kWorkerEndedText ? worker : status).push_back(text);
    }
    EXPECT_EQ(status, (std::vector<std::string>{kConnectedText, kLoginStartedText, kLoginSentText, kDisconnectedText,
                                                kStopDisconnectText}));
    EXPECT_EQ(worker, (std::vector<std::string>{kWorkerStartedText, kWorkerEndedText}));
}

TEST_F(AuthClientTest, HostileLengthEndsTheConnectionInsteadOfWaitingForever) {
    // In queue mode the greeting is not posted, so the owner gets only three messages here: worker
    // started, connected and, at index 2, the broken notice.
    CAsyncConnection client(true);
    client.SetOwner(owner.handle());
    client.SetAddress("127.0.0.1", server.port());
    ASSERT_EQ(client.Start(), 1);
    std::thread greet([&] { EXPECT_TRUE(server.Accept() && server.Write(Frame(1, {'a', 0}))); });
    ASSERT_EQ(client.Connect(), 0);
    greet.join();
    Bytes hostile = Frame(2, {});
    // Bytes 4 and 5 are the low half of the length. 65535 is above the 4096 limit, so the header
    // alone decides, without any of the claimed body arriving.
    hostile[4] = hostile[5] = 0xFF;  // 65535 bytes claimed
    ASSERT_TRUE(server.Write(hostile));
    ASSERT_TRUE(owner.WaitFor(3, 10000));
    EXPECT_EQ(owner.messages()[2].message, kAuthBrokenMessage);
    const auto queued = client.TakeQueued();
    ASSERT_EQ(queued.size(), 1u) << "the greeting, queued";
    // A queued entry has 8 bytes in front of the message: 0x8100, whose low bytes 00 81 are
    // checked below, and the size. The 10-byte greeting is thus kept as 18 bytes.
    EXPECT_EQ(Bytes(queued[0].begin() + 8, queued[0].end()), Frame(1, {'a', 0}));
    EXPECT_EQ(queued[0][0], 0x00);
    EXPECT_EQ(queued[0][1], 0x81);
    client.Stop();
}

// A worker still busy in a message handler when Stop gives up waiting for it keeps reading its
// socket: Stop used to close it under the worker, whose next read could then take another file's
// number. Now the peer hears of the stop at once, the socket stays the worker's (no reconnect
// meanwhile), and the worker closes it as it ends.
TEST_F(AuthClientTest, AStopThatTheWorkerOutlivesLeavesTheSocketToTheWorker) {
    // OnMessage runs on the worker, so waiting in it keeps the worker busy for as long as the test
    // wants. The 30-second bound lets the worker go on even if `release` is never set.
    class HeldInHandler : public CAsyncConnection {
    public:
        HeldInHandler() : CAsyncConnection(true) {}
        bool OnMessage(const uint8_t* data, uint32_t size) override {
            entered.Set();
            release.Wait(30000);
            return CAsyncConnection::OnMessage(data, size);
        }
        bool SocketOpen() const { return socket_.IsOpen(); }
        plat::Event entered, release;
    } client;
    client.SetOwner(owner.handle());
    client.SetAddress("127.0.0.1", server.port());
    // 50 ms is far shorter than the handler's hold, so Stop gives up while the worker is still
    // inside OnMessage.
    client.SetStopWait(50);
    ASSERT_EQ(client.Start(), 1);
    std::thread greet([&] { EXPECT_TRUE(server.Accept() && server.Write(Frame(1, {'a', 0}))); });
    ASSERT_EQ(client.Connect(), 0);
    greet.join();
    // Without this wait Stop could come before the worker is in its handler, and the worker would
    // end in time.
    ASSERT_TRUE(client.entered.Wait(10000)) << "the worker took the greeting into its handler";

    client.Stop();
    EXPECT_TRUE(client.SocketOpen()) << "closed under the worker that still reads it";
    EXPECT_TRUE(server.SeesEnd()) << "the peer was told of the stop";
    EXPECT_EQ(client.Connect(), -1) << "no new connection on the socket the worker holds";
    EXPECT_FALSE(client.IsConnected());

    client.release.Set();
    // The worker's ended text is the fifth message; waiting for it puts the socket check below
    // after the worker's close.
    ASSERT_TRUE(owner.WaitFor(5, 10000));
    EXPECT_EQ(Text(owner.messages().back()), kWorkerEndedText);
    EXPECT_FALSE(client.SocketOpen()) << "the worker closes the socket as it ends";
    EXPECT_EQ(client.TakeQueued().size(), 1u);
}

TEST_F(AuthClientTest, ConnectFailuresAreReported) {
    CConnection silent;
    silent.SetTimeout(300);
    silent.SetAddress("127.0.0.1", server.port());
    // The server accepts but writes nothing, so the connection itself succeeds and the 300 ms run
    // out waiting for first bytes.
    std::thread accept([&] { server.Accept(); });
    EXPECT_EQ(silent.Connect(), -3) << "the server never spoke";
    accept.join();

    CConnection nowhere;
    nowhere.SetAddress("not an address", 1);
    EXPECT_EQ(nowhere.Connect(), -2);
    CAuthServer client;
    // This Connect reports 1 or 0, unlike the base class, where 0 is success.
    EXPECT_EQ(client.Connect("not an address", 1), 0);
}

// Start is never called, so no worker takes the greeting and it is still in the socket for
// ReceiveRaw.
TEST_F(AuthClientTest, SynchronousReceiveAndSessionRequest) {
    CAuthServer client;
    client.SetTimeout(10000);
    std::thread greet([&] { EXPECT_TRUE(server.Accept() && server.Write(Frame(5, {1, 2, 3, 4}))); });
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 1);
    greet.join();
    CMsge raw;
    // The result counts the header, 8 + 4 = 12, while the raw message's frame afterwards holds
    // just the 4 body bytes.
    ASSERT_EQ(client.ReceiveRaw(raw), 12);
    EXPECT_EQ(Bytes(raw.GetFrame(), raw.GetFrame() + raw.GetFrameSize()), (Bytes{1, 2, 3, 4}));

    // The name's field runs from byte 16 to 82, which is 66 bytes or 33 units; a name of 33 would
    // leave no room for a closing zero.
    EXPECT_EQ(client.SendSessionRequest(std::u16string(33, u'x'), 1), 0);
    ASSERT_GT(client.SendSessionRequest(u"room", 0x01020304), 0);
    const Bytes sent = server.Read(8 + kAuthSessionRequestBytes);
    ASSERT_EQ(sent.size(), 86u);
    // The 78-byte body begins with the same type and length as the frame header, so these eight
    // bytes appear twice.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 16), (Bytes{0, 0, 1, 0, 78, 0, 0, 0, 0, 0, 1, 0, 78, 0, 0, 0}));
    EXPECT_EQ(Bytes(sent.begin() + 16, sent.begin() + 26), (Bytes{'r', 0, 'o', 0, 'o', 0, 'm', 0, 0, 0}));
    EXPECT_EQ(Bytes(sent.begin() + 82, sent.end()), (Bytes{4, 3, 2, 1}));

    uint8_t tiny[4], small[16];
    // One 28-byte message serves both calls: the first returns before reading, and the second has
    // room for the header but not for the whole.
    ASSERT_TRUE(server.Write(Frame(6, Bytes(20, 'z'))));
    EXPECT_EQ(client.ReceiveMessage(tiny, sizeof tiny), -1) << "no room for a header: nothing is read into it";
    EXPECT_EQ(client.ReceiveMessage(small, sizeof small), -1) << "a message larger than the caller's room";
}

TEST_F(AuthClientTest, ClientSockSendsTheSessionRequestAndEndsItsDialogWhenTheServerGoes) {
    qlaunch::CallLog log;
    qlaunch::FakeMessages messages(log);
    std::vector<int> ended;
    CClientSock sock(messages, [&](int result) { ended.push_back(result); });
    sock.SetServer("127.0.0.1", server.port());
    std::thread greet([&] { EXPECT_TRUE(server.Accept() && server.Write(Frame(1, {'a', 0}))); });
    EXPECT_EQ(sock.Start(u"room", 7), 1);
    greet.join();
    EXPECT_EQ(server.Read(86).size(), 86u);
    // The test calls the socket's notices itself; OnClose after a successful OnConnect must show
    // the message once and end the dialog once.
    sock.OnConnect(0);
    EXPECT_TRUE(sock.connected());
    sock.OnClose();
    EXPECT_FALSE(sock.connected());
    EXPECT_EQ(log, (qlaunch::CallLog{"Message Halvorn: Fail to connect server"}));
    EXPECT_EQ(ended, (std::vector<int>{IDCANCEL}));
    sock.server().Stop();

    CClientSock nowhere(messages, {});
    // A hundred digits are no dotted IPv4 address, so the connect fails without any network
    // traffic.
    nowhere.SetServer(std::string(100, '1'), 1);
    EXPECT_EQ(nowhere.Start(u"room", 7), 0) << "a failed connect is no start";
    nowhere.server().Stop();
}

}  // namespace
