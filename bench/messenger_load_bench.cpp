// Many raw clients logging in at once on the messenger test login server, 50, 200 or 800 of them,
// each user a friend of its four neighbours in a ring: every login hands presence both ways to the
// friends already online. "WithPresence" logs everyone in with the right password and waits for
// every reply, friend list, guild list and presence notice (two for each friendship); the baseline
// "Refused" is the same connections and round trips with a wrong password, so no table state and no
// fan-out. Counters: logins and presence notices per second, and the process's CPU per login (the
// server runs in this process too). The last lines give the cost per login at 800 and at 50 beside
// the one at 200. The process keeps freed heap memory as quor-servers does (--default_heap: the C
// library's default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/process_cpu.h"
#include "bench/program_heap.h"
#include "platform/net_socket.h"
#include "platform/text.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/login_server.h"

namespace {

constexpr int kNeighbours = 2;  // on each side

std::string UserName(int index) {
    std::string name(1, 'u');
    name.append(std::to_string(index));
    return name;
}

qmsg::UserTable Ring(int users) {
    std::string text;
    for (int i = 0; i < users; ++i) text.append(qmsg::UserLine(uint32_t(i + 1), UserName(i), "s", "pw", "U"));
    for (int i = 0; i < users; ++i) {
        for (int d = 1; d <= kNeighbours; ++d) {
            text.append("friends ").append(UserName(i)).append(" ").append(UserName((i + d) % users)).append("\n");
        }
    }
    return *qmsg::UserTable::Parse(text);
}

// Logs every user in (or tries, with a wrong password) and waits for all that the server sends;
// false when anything was missing within 10 s.
bool LogInAll(CConnectionManager& manager, uint16_t port, int users, bool rightPassword, int64_t& presence) {
    plat::Event events;
    std::vector<std::unique_ptr<CPacketConnection>> clients;
    for (int i = 0; i < users; ++i) {
        clients.push_back(std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &events, &manager));
        if (!clients.back()->SetAddress(u"127.0.0.1", port) || !clients.back()->Connect()) return false;
    }
    // Replies, friend lists (one chunk each) and guild lists (or replies alone), and presence both ways
    // for each friendship.
    const int64_t expected = rightPassword ? 3 * users + 2 * users * kNeighbours : users;
    int64_t received = 0;
    presence = 0;
    int idle = 0;
    while (received < expected) {
        const CConnectionNotice n = manager.GetNotice(&events);
        if (!n) {
            if (!events.Wait(100) && ++idle > 100) return false;
            continue;
        }
        if (n.kind == kEventOnConnection) {
            if (n.error != 0 || !n.connection->CompleteConnect(0)) return false;
            const int index = int(std::find_if(clients.begin(), clients.end(),
                                               [&](auto& c) { return c.get() == n.connection; }) -
                                  clients.begin());
            auto* login = new CLoginPacket;
            login->login.loginID.Assign(plat::Widen(UserName(index)));
            login->login.password.Assign(rightPassword ? u"pw" : u"wrong");
            n.connection->Send(login);
            login->Release();
        } else if (n.kind == kEventOnReceive) {
            if (n.connection->PeekReceived()->code == 21) ++presence;
            n.connection->PopReceived();
            ++received;
        } else if (n.kind == kEventOnClose && rightPassword) {
            return false;
        }
    }
    return true;
}

void Run(benchmark::State& state, bool rightPassword) {
    const int users = int(state.range(0));
    CConnectionManager manager;
    manager.SetPacketFactory(&CreateServerPacket);
    qmsg::LoginServer server(Ring(users), plat::LoopbackIpv4(), 1);
    if (!server.Start()) return state.SkipWithError("cannot listen");
    int64_t logins = 0, notices = 0, cpuNs = 0;
    for (auto _ : state) {
        int64_t presence = 0;
        const int64_t cpuStart = qbench::ProcessCpuNs();
        if (!LogInAll(manager, server.Port(), users, rightPassword, presence))
            return state.SkipWithError("incomplete");
        cpuNs += qbench::ProcessCpuNs() - cpuStart;
        logins += users;
        notices += presence;
        state.PauseTiming();
        // The clients are gone; wait until the server has let go of all of them.
        for (int i = 0; i < 1000 && server.ClientCount() != 0; ++i) plat::Event().Wait(5);
        state.ResumeTiming();
    }
    state.counters["logins/s"] = benchmark::Counter(double(logins), benchmark::Counter::kIsRate);
    state.counters["presence/s"] = benchmark::Counter(double(notices), benchmark::Counter::kIsRate);
    if (logins > 0) state.counters["cpu_us_per_login"] = double(cpuNs) / 1e3 / double(logins);
}

void BM_LoginAll_WithPresence(benchmark::State& state) { Run(state, true); }
void BM_LoginAll_Refused(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_LoginAll_WithPresence)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginAll_Refused)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary(const bench::SummaryReporter& runs) {
    for (const char* row : {"BM_LoginAll_WithPresence", "BM_LoginAll_Refused"}) {
        const auto perLogin = [&](int users) { return runs.Seconds(row + ("/" + std::to_string(users))) / users; };
        const double at50 = perLogin(50), at200 = perLogin(200), at800 = perLogin(800);
        if (at200 <= 0) continue;
        std::printf("messenger load: %s, %.0f us per login at 200 clients; at 800 %.2fx that (aim at most 1.3x), at "
                    "50 %.2fx\n",
                    row + 3, at200 * 1e6, at800 / at200, at50 / at200);
    }
}

}  // namespace

QBENCH_MAIN_WITH_PROGRAM_HEAP_AND_SUMMARY(PrintSummary)
