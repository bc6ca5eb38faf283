#include "platform/net_socket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/testing/helper_process.h"

namespace {

using plat::NetEvent;
using plat::NetworkEvents;
using plat::NetSocket;

constexpr uint32_t kBound = 5000;  // upper bound for things that must happen
constexpr uint32_t kQuiet = 50;    // how long we watch for something that must not happen

// A listener on 127.0.0.1:0.
struct Listener {
    NetSocket socket;
    NetEvent event;
    plat::Ipv4Endpoint endpoint;
    Listener() {
        EXPECT_TRUE(socket.Open());
        EXPECT_TRUE(socket.Bind({plat::LoopbackIpv4(), 0}));
        EXPECT_TRUE(socket.Listen());
        EXPECT_TRUE(socket.LocalEndpoint(endpoint));
        EXPECT_TRUE(socket.Select(&event, plat::kNetAccept));
    }
};

// Waits for `event` and enumerates; the notices of one wake-up.
NetworkEvents Notices(NetSocket& s, NetEvent& e, uint32_t timeout = kBound) {
    NetworkEvents ne;
    if (e.Wait(timeout) != 0) return ne;
    EXPECT_TRUE(s.EnumNetworkEvents(&e, ne));
    return ne;
}

// A connected pair: `client` selected for read/write/close after its connect notice, `server` accepted
// and selected the same way.
struct Pair {
    Listener listener;
    NetSocket client, server;
    NetEvent clientEvent, serverEvent;
    Pair() {
        EXPECT_TRUE(client.Open());
        EXPECT_TRUE(client.Select(&clientEvent, plat::kNetConnect | plat::kNetClose));
        const plat::ConnectStatus st = client.Connect(listener.endpoint);
        EXPECT_NE(st, plat::ConnectStatus::Failed);
        if (st == plat::ConnectStatus::Pending) {
            const NetworkEvents ne = Notices(client, clientEvent);
            EXPECT_TRUE(ne.Has(plat::kNetConnect));
            EXPECT_EQ(ne.Error(plat::kNetConnect), 0);
        }
        EXPECT_TRUE(Notices(listener.socket, listener.event).Has(plat::kNetAccept));
        EXPECT_TRUE(listener.socket.Accept(server, nullptr));
        const uint32_t rwc = plat::kNetRead | plat::kNetWrite | plat::kNetClose;
        EXPECT_TRUE(client.Select(&clientEvent, rwc));
        EXPECT_TRUE(server.Select(&serverEvent, rwc));
        // Both ends start with their one write notice; take it so tests see only what they cause.
        EXPECT_TRUE(Notices(client, clientEvent).Has(plat::kNetWrite));
        EXPECT_TRUE(Notices(server, serverEvent).Has(plat::kNetWrite));
    }
};

TEST(NetSocket, ConnectAcceptAndEndpoints) {
    Pair p;
    plat::Ipv4Endpoint local, peer;
    ASSERT_TRUE(p.client.LocalEndpoint(local));
    ASSERT_TRUE(p.server.PeerEndpoint(peer));
    EXPECT_EQ(local.port, peer.port);
    EXPECT_EQ(peer.address, plat::LoopbackIpv4());
    EXPECT_NE(p.listener.endpoint.port, 0);
}

TEST(NetSocket, RefusedConnectIsAConnectNoticeWithItsError) {
    // A bound socket that never listens refuses connections, and keeps its port from being reused.
    NetSocket closedPort;
    ASSERT_TRUE(closedPort.Open());
    ASSERT_TRUE(closedPort.Bind({plat::LoopbackIpv4(), 0}));
    plat::Ipv4Endpoint target;
    ASSERT_TRUE(closedPort.LocalEndpoint(target));

    NetSocket s;
    NetEvent e;
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Select(&e, plat::kNetConnect | plat::kNetClose));
    const plat::ConnectStatus st = s.Connect(target);
    if (st == plat::ConnectStatus::Failed) {
        EXPECT_EQ(s.LastError(), ECONNREFUSED);
        return;
    }
    ASSERT_EQ(st, plat::ConnectStatus::Pending);
    const NetworkEvents ne = Notices(s, e);
    EXPECT_EQ(ne.events, plat::kNetConnect);
    EXPECT_EQ(ne.Error(plat::kNetConnect), ECONNREFUSED);
    // Nothing follows a failed connect.
    EXPECT_EQ(e.Wait(kQuiet), plat::kWaitTimeout);
}

TEST(NetSocket, ReadNoticeIsNotRepeatedUntilRecvAndThenOnlyWhileDataRemains) {
    Pair p;
    ASSERT_EQ(p.server.Send("abcdef", 6), 6);
    NetworkEvents ne = Notices(p.client, p.clientEvent);
    EXPECT_EQ(ne.events, plat::kNetRead);
    // Not read yet: no second notice.
    EXPECT_EQ(p.clientEvent.Wait(kQuiet), plat::kWaitTimeout);

    char buf[8];
    ASSERT_EQ(p.client.Recv(buf, 2), 2);
    EXPECT_EQ(Notices(p.client, p.clientEvent).events, plat::kNetRead);  // data remains
    ASSERT_EQ(p.client.Recv(buf, sizeof buf), 4);
    EXPECT_EQ(p.clientEvent.Wait(kQuiet), plat::kWaitTimeout);           // drained
    EXPECT_EQ(p.client.Recv(buf, sizeof buf), plat::kIoWouldBlock);
}

TEST(NetSocket, WriteNoticeOnlyAfterASendThatWouldBlock) {
    Pair p;
    EXPECT_EQ(p.client.Send("x", 1), 1);
    EXPECT_EQ(p.clientEvent.Wait(kQuiet), plat::kWaitTimeout);  // a send that went through: no notice

    std::vector<char> chunk(64 * 1024, 'z');
    std::size_t queued = 0;
    ssize_t n;
    while ((n = p.client.Send(chunk.data(), chunk.size())) > 0) queued += std::size_t(n);
    ASSERT_EQ(n, plat::kIoWouldBlock);
    EXPECT_EQ(p.clientEvent.Wait(kQuiet), plat::kWaitTimeout);  // still no room

    // The peer drains everything; room comes back and the blocked sender hears of it once.
    std::vector<char> sink(256 * 1024);
    std::size_t drained = 0;
    bool writable = false;
    while (!writable) {
        NetEvent* both[] = {&p.serverEvent, &p.clientEvent};
        const int w = plat::WaitForNetEvents(both, kBound);
        ASSERT_GE(w, 0);
        NetworkEvents ne;
        if (w == 0) {
            ASSERT_TRUE(p.server.EnumNetworkEvents(&p.serverEvent, ne));
            ssize_t r;
            while ((r = p.server.Recv(sink.data(), sink.size())) > 0) drained += std::size_t(r);
        } else {
            ASSERT_TRUE(p.client.EnumNetworkEvents(&p.clientEvent, ne));
            writable = ne.Has(plat::kNetWrite);
        }
    }
    EXPECT_GT(drained, 0u);
    EXPECT_GE(queued + 1, drained);
}

TEST(NetSocket, PeerCloseIsReportedAfterTheDataBeforeIt) {
    Pair p;
    ASSERT_EQ(p.server.Send("tail", 4), 4);
    p.server.Close();

    NetworkEvents ne = Notices(p.client, p.clientEvent);
    EXPECT_EQ(ne.events, plat::kNetRead);  // the data first, not the close
    char buf[16];
    ASSERT_EQ(p.client.Recv(buf, sizeof buf), 4);
    // The zero-byte read is itself the close notice: the event is set before anyone waits again.
    ASSERT_EQ(p.client.Recv(buf, sizeof buf), 0);
    ASSERT_EQ(p.clientEvent.Wait(0), 0);
    ASSERT_TRUE(p.client.EnumNetworkEvents(&p.clientEvent, ne));
    EXPECT_EQ(ne.events, plat::kNetClose);
    EXPECT_EQ(ne.Error(plat::kNetClose), 0);
    // Once only, and the closed socket does not keep the waiter spinning.
    EXPECT_EQ(p.clientEvent.Wait(kQuiet), plat::kWaitTimeout);
}

// The limit of unacknowledged data reads back from the socket, and a peer that acknowledges what it
// is sent, but sends nothing and reads nothing, keeps the connection well past it.
TEST(NetSocket, AQuietPeerThatAcknowledgesOutlivesTheUnacknowledgedLimit) {
    constexpr uint32_t kLimitMs = 200;
    Pair p;
    ASSERT_TRUE(p.client.SetUnacknowledgedLimit(kLimitMs));
    uint32_t limit = 0;
    ASSERT_TRUE(p.client.UnacknowledgedLimit(limit));
    EXPECT_EQ(limit, kLimitMs);
    NetSocket datagram;
    ASSERT_TRUE(datagram.Open(plat::SocketKind::Datagram));
    EXPECT_FALSE(datagram.SetUnacknowledgedLimit(kLimitMs));
    // Five limits of a byte every 50 ms, each acknowledged by the peer's system.
    for (uint32_t spent = 0; spent < 5 * kLimitMs; spent += 50) {
        ASSERT_EQ(p.client.Send("x", 1), 1);
        const NetworkEvents ne = Notices(p.client, p.clientEvent, 50);
        ASSERT_FALSE(ne.Has(plat::kNetClose)) << ne.Error(plat::kNetClose);
    }
    char buf[64];
    EXPECT_EQ(p.server.Recv(buf, sizeof buf), ssize_t(5 * kLimitMs / 50));
}

// A road that stops carrying packets, which loopback can be made only in a network of the helper's
// own: data past the limit unacknowledged ends the connection as a close notice with the timed-out
// error, instead of after the system's retries of many minutes.
TEST(NetSocket, DataUnacknowledgedPastTheLimitEndsTheConnection) {
    auto helper = qtest::HelperProcess::Start("net_namespace", {"unacknowledged", "300"});
    const std::optional<int> exited = helper.Wait(30000);
    ASSERT_TRUE(exited) << helper.Output();
    if (*exited == 77) GTEST_SKIP() << helper.Output();
    EXPECT_EQ(*exited, 0) << helper.Output();
    EXPECT_EQ(helper.Output(), "closed " + std::to_string(plat::kNetErrorTimedOut) + "\n");
}

// A server that closed its connections first and stopped listening takes its port back at once
// (those connections wait out their close on it), while a port that is listened on stays taken.
TEST(NetSocket, AListenerTakesBackThePortOfItsClosedConnectionsButNotALiveListenersPort) {
    plat::Ipv4Endpoint endpoint;
    {
        Pair p;
        endpoint = p.listener.endpoint;
        p.server.Close();  // the server's side closes first: its end waits out the close
        ASSERT_TRUE(Notices(p.client, p.clientEvent).Has(plat::kNetClose));
        p.client.Close();
    }
    NetSocket again;
    ASSERT_TRUE(again.Open());
    ASSERT_TRUE(again.Bind(endpoint)) << again.LastError();
    ASSERT_TRUE(again.Listen());
    NetSocket second;
    ASSERT_TRUE(second.Open());
    EXPECT_FALSE(second.Bind(endpoint) && second.Listen());
    EXPECT_EQ(second.LastError(), EADDRINUSE);
}

TEST(NetSocket, CloseTable) {
    struct Case {
        const char* name;
        bool reset;  // abortive close (RST) instead of an orderly one
        int error;
    };
    for (const Case c : {Case{"orderly", false, 0}, Case{"reset", true, ECONNRESET}}) {
        SCOPED_TRACE(c.name);
        Pair p;
        if (c.reset) p.server.Abort();
        else p.server.Close();
        const NetworkEvents ne = Notices(p.client, p.clientEvent);
        EXPECT_EQ(ne.events, plat::kNetClose);
        EXPECT_EQ(ne.Error(plat::kNetClose), c.error);
        EXPECT_EQ(p.clientEvent.Wait(kQuiet), plat::kWaitTimeout);
        char b;
        EXPECT_LE(p.client.Recv(&b, 1), 0);
    }
}

TEST(NetSocket, ExplicitSetResetAndWaitingOnMany) {
    std::vector<std::unique_ptr<NetEvent>> events;
    std::vector<NetEvent*> raw;
    for (std::size_t i = 0; i < plat::kMaxWaitEvents; ++i) {
        events.push_back(std::make_unique<NetEvent>());
        raw.push_back(events.back().get());
    }
    EXPECT_EQ(plat::WaitForNetEvents(raw, 0), plat::kWaitTimeout);
    raw[40]->Set();
    raw[63]->Set();
    EXPECT_EQ(plat::WaitForNetEvents(raw, 0), 40);  // the lowest signalled index
    EXPECT_EQ(plat::WaitForNetEvents(raw, 0), 40);  // manual reset: still signalled
    raw[40]->Reset();
    EXPECT_EQ(plat::WaitForNetEvents(raw, 0), 63);
    raw[63]->Reset();

    // A wake-up from another thread ends a wait that has no time-out.
    std::thread waker([&] { raw[0]->Set(); });
    EXPECT_EQ(plat::WaitForNetEvents(raw, plat::kInfiniteWait), 0);
    waker.join();

    // Refused at once rather than waited on: too many events, none, a null one.
    NetEvent extra;
    raw.push_back(&extra);
    EXPECT_EQ(plat::WaitForNetEvents(raw, kBound), plat::kWaitFailed);
    EXPECT_EQ(plat::WaitForNetEvents({}, kBound), plat::kWaitFailed);
    NetEvent* none[] = {nullptr};
    EXPECT_EQ(plat::WaitForNetEvents(none, kBound), plat::kWaitFailed);
}

// True once `s` has data waiting, looked at without touching its notices.
bool WaitUntilReadable(NetSocket& s) {
    pollfd p{s.Handle(), POLLIN, 0};
    return ::poll(&p, 1, int(kBound)) == 1;
}

TEST(NetSocket, OneWaitCoversSocketsAndTheWakeUpEvent) {
    // The shape a pool worker uses: its control event first, then a socket per slot.
    Pair a, b;
    NetEvent control;
    NetEvent* list[] = {&control, &a.clientEvent, &b.clientEvent};
    EXPECT_EQ(plat::WaitForNetEvents(list, kQuiet), plat::kWaitTimeout);
    ASSERT_EQ(b.server.Send("!", 1), 1);
    EXPECT_EQ(plat::WaitForNetEvents(list, kBound), 2);
    NetworkEvents ne;
    ASSERT_TRUE(b.client.EnumNetworkEvents(&b.clientEvent, ne));
    EXPECT_EQ(ne.events, plat::kNetRead);
    control.Set();
    EXPECT_EQ(plat::WaitForNetEvents(list, kBound), 0);

    // A signalled event in front does not hide a socket's news behind it: the same wait records it.
    ASSERT_EQ(a.server.Send("?", 1), 1);
    ASSERT_TRUE(WaitUntilReadable(a.client));
    EXPECT_FALSE(a.clientEvent.IsSignalled());
    EXPECT_EQ(plat::WaitForNetEvents(list, kBound), 0);
    EXPECT_TRUE(a.clientEvent.IsSignalled());
}

TEST(NetSocket, GatheredSendArrivesInOrder) {
    Pair p;
    const plat::SendPiece pieces[] = {{"ab", 2}, {"", 0}, {"cde", 3}, {"f", 1}};
    ASSERT_EQ(p.client.SendGather(pieces), 6);
    std::string got;
    while (got.size() < 6) {
        ASSERT_TRUE(Notices(p.server, p.serverEvent).Has(plat::kNetRead));
        char buf[16];
        const ssize_t n = p.server.Recv(buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, std::size_t(n));
    }
    EXPECT_EQ(got, "abcdef");
    std::vector<plat::SendPiece> tooMany(plat::kMaxSendPieces + 1, plat::SendPiece{"x", 1});
    EXPECT_EQ(p.client.SendGather(tooMany), plat::kIoFailed);
}

// True once thread `tid` is asleep in the kernel (state S in /proc), within the bound.
bool WaitUntilAsleep(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(path);
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(NetSocket, SelectingWhileAnotherThreadWaitsTakesEffectInThatWait) {
    // The waiter polls for the close alone while data is already there; the new selection adds
    // reads, and that data must end the same wait.
    Pair p;
    ASSERT_TRUE(p.client.Select(&p.clientEvent, plat::kNetClose));
    ASSERT_EQ(p.server.Send("!", 1), 1);
    std::atomic<pid_t> tid{0};
    std::atomic<int> woke{-3};
    std::thread waiter([&] {
        tid = pid_t(::syscall(SYS_gettid));
        NetEvent* list[] = {&p.clientEvent};
        woke = plat::WaitForNetEvents(list, kBound);
    });
    while (tid.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(WaitUntilAsleep(tid.load()));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.client.Select(&p.clientEvent, plat::kNetRead | plat::kNetClose));
    waiter.join();
    EXPECT_EQ(woke.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBound / 2));
    NetworkEvents ne;
    ASSERT_TRUE(p.client.EnumNetworkEvents(&p.clientEvent, ne));
    EXPECT_EQ(ne.events, plat::kNetRead);
}

TEST(NetSocket, FailedAcceptLeavesTheConnectionWaiting) {
    Listener l;
    NetSocket client;
    ASSERT_TRUE(client.Open());
    ASSERT_NE(client.Connect(l.endpoint), plat::ConnectStatus::Failed);
    ASSERT_TRUE(Notices(l.socket, l.event).Has(plat::kNetAccept));
    plat::FailNextAccepts(1);
    NetSocket server;
    EXPECT_FALSE(l.socket.Accept(server, nullptr));
    EXPECT_EQ(l.socket.LastError(), plat::kNetErrorNoResources);
    // Still waiting, so the notice comes again and the next accept takes it.
    ASSERT_TRUE(Notices(l.socket, l.event).Has(plat::kNetAccept));
    plat::Ipv4Endpoint peer;
    ASSERT_TRUE(l.socket.Accept(server, &peer));
    EXPECT_EQ(peer.address, plat::LoopbackIpv4());
    EXPECT_FALSE(l.socket.Accept(server, nullptr));
    EXPECT_EQ(l.socket.LastError(), plat::kNetErrorWouldBlock);
}

// Two UDP sockets on loopback, each selected for reads and writes.
struct DatagramPair {
    NetSocket a, b;
    NetEvent aEvent, bEvent;
    plat::Ipv4Endpoint aAt, bAt;
    DatagramPair() {
        for (auto [s, e, at] : {std::tuple{&a, &aEvent, &aAt}, std::tuple{&b, &bEvent, &bAt}}) {
            EXPECT_TRUE(s->Open(plat::SocketKind::Datagram));
            EXPECT_TRUE(s->IsDatagram());
            EXPECT_TRUE(s->Bind({plat::LoopbackIpv4(), 0}));
            EXPECT_TRUE(s->LocalEndpoint(*at));
            EXPECT_TRUE(s->Select(e, plat::kNetRead | plat::kNetWrite));
            EXPECT_TRUE(Notices(*s, *e).Has(plat::kNetWrite));  // room from the start
        }
    }
};

TEST(NetSocket, DatagramsKeepTheirBoundariesAndTheirSender) {
    DatagramPair p;
    ASSERT_EQ(p.a.SendTo("first", 5, p.bAt), 5);
    ASSERT_EQ(p.a.SendTo("", 0, p.bAt), 0);
    ASSERT_EQ(p.a.SendTo("third one", 9, p.bAt), 9);

    std::vector<std::string> got;
    while (got.size() < 3) {
        const NetworkEvents ne = Notices(p.b, p.bEvent);
        ASSERT_TRUE(ne.Has(plat::kNetRead));
        EXPECT_EQ(ne.Error(plat::kNetRead), 0);
        char buf[64];
        plat::Ipv4Endpoint from;
        ssize_t n;
        while ((n = p.b.RecvFrom(buf, sizeof buf, &from)) >= 0) {
            got.emplace_back(buf, std::size_t(n));
            EXPECT_EQ(from.address, p.aAt.address);
            EXPECT_EQ(from.port, p.aAt.port);
        }
        ASSERT_EQ(n, plat::kIoWouldBlock);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first", "", "third one"}));
    // An empty datagram is not a close, and nothing more is reported.
    EXPECT_EQ(p.bEvent.Wait(kQuiet), plat::kWaitTimeout);

    // A datagram longer than the buffer is cut to it.
    ASSERT_EQ(p.b.SendTo("0123456789", 10, p.aAt), 10);
    ASSERT_TRUE(Notices(p.a, p.aEvent).Has(plat::kNetRead));
    char small[4];
    EXPECT_EQ(p.a.RecvFrom(small, sizeof small, nullptr), 4);
    EXPECT_EQ(std::string(small, 4), "0123");
}

TEST(NetSocket, ConnectedDatagramSocketSendsToItsPeer) {
    DatagramPair p;
    NetSocket c;
    NetEvent e;
    ASSERT_TRUE(c.Open(plat::SocketKind::Datagram));
    ASSERT_TRUE(c.Select(&e, plat::kNetConnect | plat::kNetClose));
    ASSERT_EQ(c.Connect(p.aAt), plat::ConnectStatus::Connected);
    // Completing at once still tells the owner.
    const NetworkEvents ne = Notices(c, e);
    EXPECT_EQ(ne.events, plat::kNetConnect);
    EXPECT_EQ(ne.Error(plat::kNetConnect), 0);
    ASSERT_EQ(c.Send("hi", 2), 2);
    ASSERT_TRUE(Notices(p.a, p.aEvent).Has(plat::kNetRead));
    char buf[8];
    EXPECT_EQ(p.a.RecvFrom(buf, sizeof buf, nullptr), 2);
}

TEST(NetSocket, EnumeratingAClosedSocketFails) {
    NetSocket s;
    NetworkEvents ne;
    EXPECT_FALSE(s.EnumNetworkEvents(nullptr, ne));
    EXPECT_EQ(s.Send("x", 1), plat::kIoFailed);
    EXPECT_EQ(s.Connect({plat::LoopbackIpv4(), 1}), plat::ConnectStatus::Failed);
}

TEST(NetSocket, DottedAddresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* back;
    };
    for (const Case c : {Case{"127.0.0.1", true, "127.0.0.1"}, Case{"10.1.200.255", true, "10.1.200.255"},
                         Case{"255.255.255.255", true, "255.255.255.255"}, Case{"1.2.3", false, ""},
                         Case{"1.2.3.256", false, ""}, Case{"host.example", false, ""}, Case{"", false, ""},
                         Case{"1.2.3.4 ", false, ""}}) {
        SCOPED_TRACE(c.text);
        uint32_t a = 0;
        EXPECT_EQ(plat::ParseDottedIpv4(c.text, a), c.ok);
        if (c.ok) { EXPECT_EQ(plat::FormatIpv4(a), c.back); }
    }
    EXPECT_EQ(plat::FormatIpv4(plat::LoopbackIpv4()), "127.0.0.1");
}

}  // namespace
