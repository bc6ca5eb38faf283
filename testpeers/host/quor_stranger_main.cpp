// quor-stranger: what anybody who reaches a user's local session server can do to it, for the tests
// that hold it to admitting only the users its sessions invited. It runs its steps against
// 127.0.0.1:PORT, says "ready" once they are under way, keeps its connections for the rest of MS and
// says every packet it receives, then ends.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_options.h"
#include "platform/sync.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/frame_peer.h"
#include "testpeers/messenger/flood_testing.h"

namespace {

constexpr char kProgram[] = "quor-stranger";
constexpr char kHelp[] =
    "usage: quor-stranger PORT MS STEP...\n"
    "Plays a stranger to the local session server at 127.0.0.1:PORT for MS milliseconds: runs the\n"
    "steps, says \"ready\", then says each packet received (\"got CODE ...\") and each close. Steps (keys\n"
    "are 64-bit numbers, decimal or 0x hexadecimal):\n"
    "  join=KEY=USER=NICK         joins KEY as the member USER named NICK, then says a line, changes\n"
    "                             its status and draws\n"
    "  walk=KEY=COUNT=USER=NICK   the same for each of the COUNT keys after KEY\n"
    "  open=KEY=COUNT             opens a room of its own for each of the COUNT keys after KEY\n"
    "  idle=COUNT                 holds COUNT connections that send nothing, opening anew what closes\n"
    "  check=USER                 reports that USER reached this machine, at both addresses\n"
    "  flood-status=KEY=USER=COUNT  joins KEY as USER and sends COUNT status changes and lines\n"
    "  inflate=COUNT              COUNT connections, each sending one hello frame whose compressed\n"
    "                             body (some 16 KiB) declares 16 MiB of zeros\n"
    "  flood=COUNT                COUNT connections writing hello frames as fast as they can, until\n"
    "                             the end\n"
    "  mute=KEY=COUNT             one connection that opens a room of its own for KEY and sends COUNT\n"
    "                             lines there, and never reads what the server answers\n"
    "  burst=COUNT                opens COUNT connections as fast as it can and holds them\n"
    "  hold=HOST=COUNT            COUNT connections from 127.0.0.HOST, each opening a room of a key of\n"
    "                             its own and saying hello every second; what closes is opened anew\n"
    "                             (with a new key) 200 ms later\n"
    "  keep=HOST=COUNT            the same, never opened anew; says \"keep: all COUNT closed\" once\n"
    "                             the server has closed every one\n"
    "  squat                      listens at 127.0.0.1:PORT itself (a user whose server is bound to\n"
    "                             another address leaves that free), says \"squatting\" (or \"squat\n"
    "                             failed\"), then each connection it accepts (\"accepted\") and what\n"
    "                             comes on it, and answers nothing\n"
    "  until=PATH                 ends early once PATH exists\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 when it ran its time, 2 for a bad command line.\n";

constexpr uint64_t kOwnUserKey = 0x0000575700000001ULL;
constexpr char16_t kOwnNick[] = u"stranger";
constexpr char16_t kLine[] = u"a stranger's line";

// A key or count of a step; the steps are checked with IsKey first.
uint64_t Key(const std::string& text) { return plat::ParseBoundedNumber(text, 0, UINT64_MAX, true).value_or(0); }
bool IsKey(const std::string& text) { return plat::ParseBoundedNumber(text, 0, UINT64_MAX, true).has_value(); }

class Stranger {
public:
    explicit Stranger(uint16_t port) : port_(port) { manager_.SetPacketFactory(&CreateServerPacket); }
    ~Stranger() {
        // No accept after the listener goes; one it made before is named by its notice alone.
        listener_.reset();
        while (const CConnectionNotice n = manager_.GetNotice(&events_))
            if (n.kind == kEventOnAccept) connections_.emplace_back(n.connection);
        connections_.clear();
    }

    CPacketConnection& Open() {
        auto c = std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &events_, &manager_);
        c->SetAddress(u"127.0.0.1", port_);
        c->Connect();
        connections_.push_back(std::move(c));
        return *connections_.back();
    }
    static void Send(CPacketConnection& c, CSPacket* p) {
        c.Send(p);
        p->Release();
    }
    static CZTSessionMemberInfo Member(uint64_t user, const std::u16string& nick, uint32_t status = 10) {
        CZTSessionMemberInfo m;
        m.userKey = user;
        m.szNickName.Assign(nick);
        m.status = status;
        return m;
    }
    static void Join(CPacketConnection& c, uint64_t key, const CZTSessionMemberInfo& member) {
        auto* join = new CRequestSessionPacket;
        join->sessionKey = key;
        join->member = member;
        Send(c, join);
    }
    // What a member in the room would send: a line, a status change, a drawing.
    static void Speak(CPacketConnection& c, const CZTSessionMemberInfo& member, uint32_t status) {
        auto* line = new CChatMessagePacket;
        line->message.szSenderName.Assign(member.szNickName.view());
        line->message.text = kLine;
        Send(c, line);
        auto* change = new CSessionControlPacket;
        change->kind = 2;
        change->member = member;
        change->member.status = status;
        Send(c, change);
        auto* board = new CWhiteBoardMsgPacket;
        board->messageValue = 7;
        board->data = {1, 2, 3};
        Send(c, board);
    }
    // Takes the port at loopback for itself; its connections are said as the others are.
    bool Squat() {
        listener_ = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, &events_, &manager_);
        return listener_->SetAddress(u"127.0.0.1", port_) && listener_->Listen(plat::LoopbackIpv4());
    }
    void HoldIdle(std::size_t count) { idleWanted_ = count; }
    void EndOnFile(std::string path) { endFile_ = std::move(path); }

    // Takes what arrives until `until`, saying it; the idle connections are kept at their count.
    void Listen(std::chrono::steady_clock::time_point until) {
        while (std::chrono::steady_clock::now() < until) {
            if (!endFile_.empty() && std::filesystem::exists(endFile_)) return;
            events_.Wait(50);
            while (const CConnectionNotice n = manager_.GetNotice(&events_)) Take(n);
            Reap();
            while (idle_ < idleWanted_) {
                Open().SetConnectionId(kIdleId);
                ++idle_;
            }
        }
    }

private:
    static constexpr uint32_t kIdleId = 1;

    void Take(const CConnectionNotice& n) {
        CPacketConnection& c = *n.connection;
        if (n.kind == kEventOnAccept) {
            connections_.emplace_back(n.connection);
            qtest::Say("accepted");
        } else if (n.kind == kEventOnConnection) {
            c.CompleteConnect(n.error);
            if (n.error != 0) Close(c);
        } else if (n.kind == kEventOnClose) {
            if (c.GetConnectionId() != kIdleId) qtest::Say("closed");
            Close(c);
        } else if (n.kind == kEventOnReceive) {
            while (CSPacket* p = c.PeekReceived()) {
                Say(*p);
                c.PopReceived();
            }
        }
    }
    void Close(CPacketConnection& c) {
        if (c.GetConnectionId() == kIdleId && idle_ > 0) --idle_;
        c.SetConnectionId(kClosedId);
    }
    void Reap() {
        std::erase_if(connections_, [](const std::unique_ptr<CPacketConnection>& c) {
            return c->GetConnectionId() == kClosedId;
        });
    }
    static void Say(CSPacket& p) {
        std::string line = "got " + std::to_string(p.code);
        if (auto* join = dynamic_cast<CRequestSessionPacket*>(&p)) {
            line += " key " + std::to_string(join->sessionKey) + " member " + plat::Narrow(join->member.szNickName.view());
        } else if (auto* reply = dynamic_cast<CReplySessionRequestPacket*>(&p)) {
            line += " result " + std::to_string(reply->result) + " members";
            for (const CZTSessionMemberInfo& m : reply->members) line += " " + plat::Narrow(m.szNickName.view());
        } else if (auto* control = dynamic_cast<CSessionControlPacket*>(&p)) {
            line += " kind " + std::to_string(control->kind) + " member " + plat::Narrow(control->member.szNickName.view());
        } else if (auto* chat = dynamic_cast<CChatMessagePacket*>(&p)) {
            line += " from " + plat::Narrow(chat->message.szSenderName.view()) + ": " +
                    plat::Narrow(chat->message.text.view());
        }
        qtest::Say(line);
    }

    static constexpr uint32_t kClosedId = 2;
    const uint16_t port_;
    CConnectionManager manager_;
    plat::Event events_;
    std::vector<std::unique_ptr<CPacketConnection>> connections_;
    std::unique_ptr<CPacketConnection> listener_;  // the squat's
    std::size_t idleWanted_ = 0, idle_ = 0;
    std::string endFile_;
};

// Connections of plain sockets, for what the packet connections would not do: write without
// reading, or faster than the server takes. Held until the end; the flooding threads stop then.
class RawPeers {
public:
    explicit RawPeers(uint16_t port) : port_(port) {}
    ~RawPeers() {
        stop_ = true;
        for (auto& t : writers_) t.join();
        for (int fd : fds_) ::close(fd);
    }
    // A connection that has written `bytes`; false when it could not connect or write.
    bool Hold(const std::vector<uint8_t>& bytes) {
        const int fd = qmsg::ConnectFrom(1, port_);
        if (fd < 0) return false;
        const std::lock_guard hold(mu_);
        fds_.push_back(fd);
        return bytes.empty() || qmsg::SendBytes(fd, bytes);
    }
    // A connection that writes `bytes` whatever the server answers, without reading it: once (and
    // says so), or `again` and again until the end. The socket's 5 s write bound lets a write that the server
    // does not take end, so that the writer sees the end.
    void Write(std::vector<uint8_t> bytes, bool again) {
        writers_.emplace_back([this, bytes = std::move(bytes), again] {
            const int fd = qmsg::ConnectFrom(1, port_);
            if (fd < 0) return;
            std::size_t at = 0;
            while (!stop_ && (again || at < bytes.size())) {
                const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
                if (n > 0) at += std::size_t(n);
                if (again && at == bytes.size()) at = 0;
            }
            if (!again) qtest::Say("mute wrote " + std::to_string(at) + " of " + std::to_string(bytes.size()) + " bytes");
            const std::lock_guard hold(mu_);
            fds_.push_back(fd);  // open until the end, as the server left it
        });
    }

private:
    const uint16_t port_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<int> fds_;  // under mu_
    std::vector<std::thread> writers_;
};

// The wire image of `p`, which it takes.
std::vector<uint8_t> FrameOf(CSPacket* p) {
    p->AddRef();  // a second holder frames it
    std::vector<uint8_t> frame(p->GetFrameBuffer(), p->GetFrameBuffer() + p->GetFrameLength());
    p->Release();
    p->Release();
    return frame;
}

// Rooms of its own held on plain sockets from one address, alive with hellos, by a thread that looks
// at them every 20 ms until the end.
class RoomHolder {
public:
    RoomHolder(uint16_t port, uint8_t host, std::size_t count, bool reopen)
        : port_(port), host_(host), reopen_(reopen), slots_(count) {
        for (Slot& slot : slots_) Open(slot);
        thread_ = std::thread([this] { Run(); });
    }
    ~RoomHolder() {
        stop_ = true;
        thread_.join();
        for (Slot& slot : slots_)
            if (slot.fd >= 0) ::close(slot.fd);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Slot {
        int fd = -1;
        Clock::time_point closedAt{};
    };
    void Open(Slot& slot) {
        slot.fd = qmsg::ConnectFrom(host_, port_);
        if (slot.fd < 0) return;
        auto* join = new CRequestSessionPacket;
        join->sessionKey = (uint64_t(host_) << 40) | ++keys_;
        join->member.userKey = kOwnUserKey;
        join->member.szNickName.Assign(kOwnNick);
        if (!qmsg::SendBytes(slot.fd, FrameOf(join))) Close(slot);
    }
    void Close(Slot& slot) {
        ::close(slot.fd);
        slot.fd = -1;
        slot.closedAt = Clock::now();
    }
    void Run() {
        const std::vector<uint8_t> hello = FrameOf(new CHelloPacket);
        auto helloDue = Clock::now() + std::chrono::seconds(1);
        bool told = false;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const bool helloNow = Clock::now() >= helloDue;
            if (helloNow) helloDue = Clock::now() + std::chrono::seconds(1);
            std::size_t open = 0;
            for (Slot& slot : slots_) {
                if (slot.fd >= 0) {
                    char buffer[4096];
                    ssize_t n;
                    while ((n = ::recv(slot.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                    }
                    const bool gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                    if (gone || (helloNow && !qmsg::SendBytes(slot.fd, hello))) Close(slot);
                } else if (reopen_ && Clock::now() - slot.closedAt > std::chrono::milliseconds(200)) {
                    Open(slot);
                }
                open += slot.fd >= 0 ? 1 : 0;
            }
            if (!reopen_ && open == 0 && !told) {
                qtest::Say("keep: all " + std::to_string(slots_.size()) + " closed");
                told = true;
            }
        }
    }

    const uint16_t port_;
    const uint8_t host_;
    const bool reopen_;
    std::vector<Slot> slots_;
    uint64_t keys_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs one step; false for a step it does not know.
// What a connection sends before its connect is done waits in its queue.
bool Run(Stranger& s, RawPeers& raw, std::vector<std::unique_ptr<RoomHolder>>& holders, uint16_t port,
         const std::vector<std::string>& p) {
    if ((p[0] == "hold" || p[0] == "keep") && p.size() == 3 && Key(p[1]) >= 1 && Key(p[1]) <= 254) {
        holders.push_back(std::make_unique<RoomHolder>(port, uint8_t(Key(p[1])), std::size_t(Key(p[2])), p[0] == "hold"));
        return true;
    }
    if (p[0] == "join" && p.size() == 4) {
        const auto member = Stranger::Member(Key(p[2]), plat::Widen(p[3]));
        CPacketConnection& c = s.Open();
        Stranger::Join(c, Key(p[1]), member);
        Stranger::Speak(c, member, 13);
        return true;
    }
    if (p[0] == "walk" && p.size() == 5) {
        const auto member = Stranger::Member(Key(p[3]), plat::Widen(p[4]));
        for (uint64_t i = 1; i <= Key(p[2]); ++i) {
            CPacketConnection& c = s.Open();
            Stranger::Join(c, Key(p[1]) + i, member);
            Stranger::Speak(c, member, 13);
        }
        return true;
    }
    if (p[0] == "open" && p.size() == 3) {
        for (uint64_t i = 1; i <= Key(p[2]); ++i) Stranger::Join(s.Open(), Key(p[1]) + i, Stranger::Member(kOwnUserKey, kOwnNick));
        return true;
    }
    if (p[0] == "idle" && p.size() == 2) {
        s.HoldIdle(std::size_t(Key(p[1])));
        return true;
    }
    if (p[0] == "squat" && p.size() == 1) {
        qtest::Say(s.Squat() ? "squatting" : "squat failed");
        return true;
    }
    if (p[0] == "until" && p.size() == 2) {
        s.EndOnFile(p[1]);
        return true;
    }
    if (p[0] == "check" && p.size() == 2) {
        for (uint8_t kind : {uint8_t(0), uint8_t(1)}) {
            auto* report = new CCheckConnectionPacket;
            report->userKey = Key(p[1]);
            report->virtualAddress = kind;
            Stranger::Send(s.Open(), report);
        }
        return true;
    }
    if (p[0] == "flood-status" && p.size() == 4) {
        const auto member = Stranger::Member(Key(p[2]), u"stranger");
        CPacketConnection& c = s.Open();
        Stranger::Join(c, Key(p[1]), member);
        for (uint64_t i = 0; i < Key(p[3]); ++i) Stranger::Speak(c, member, i % 2 ? 10 : 14);
        return true;
    }
    if (p[0] == "inflate" && p.size() == 2) {
        const std::vector<uint8_t> frame = qpeer::InflatingFrameBytes(CHelloPacket().code, kMaxSmartPlainLength);
        int sent = 0;
        for (uint64_t i = 0; i < Key(p[1]); ++i) sent += raw.Hold(frame) ? 1 : 0;
        qtest::Say("inflate sent " + std::to_string(sent));
        return true;
    }
    if (p[0] == "flood" && p.size() == 2) {
        const std::vector<uint8_t> hello = FrameOf(new CHelloPacket);
        std::vector<uint8_t> burst;
        while (burst.size() + hello.size() <= 65536) burst.insert(burst.end(), hello.begin(), hello.end());
        for (uint64_t i = 0; i < Key(p[1]); ++i) raw.Write(burst, true);
        return true;
    }
    if (p[0] == "mute" && p.size() == 3) {
        const auto member = Stranger::Member(kOwnUserKey, kOwnNick);
        auto* join = new CRequestSessionPacket;
        join->sessionKey = Key(p[1]);
        join->member = member;
        std::vector<uint8_t> bytes = FrameOf(join);
        auto* line = new CChatMessagePacket;
        line->message.szSenderName.Assign(member.szNickName.view());
        line->message.text = kLine;
        const std::vector<uint8_t> frame = FrameOf(line);
        for (uint64_t i = 0; i < Key(p[2]); ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
        raw.Write(std::move(bytes), false);
        return true;
    }
    if (p[0] == "burst" && p.size() == 2) {
        int held = 0;
        for (uint64_t i = 0; i < Key(p[1]); ++i) held += raw.Hold({}) ? 1 : 0;
        qtest::Say("burst held " + std::to_string(held));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    if (argc < 4) return plat::ProgramFailure(kProgram, "a port, a time and at least one step (see --help)", plat::kExitUsage);
    const auto port = plat::ParseBoundedNumber(argv[1], 1, 0xFFFF);
    const auto ms = plat::ParseBoundedNumber(argv[2], 1, 600000);
    if (!port || !ms) return plat::ProgramFailure(kProgram, "PORT 1 to 65535 and MS 1 to 600000", plat::kExitUsage);
    CConnectionManager::GetInstance().InitWinsock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
    Stranger stranger{uint16_t(*port)};
    RawPeers raw{uint16_t(*port)};
    std::vector<std::unique_ptr<RoomHolder>> holders;
    for (int i = 3; i < argc; ++i) {
        const std::vector<std::string> p = qtest::Split(argv[i], '=');
        bool numbers = true;
        // Every value is a number but the nickname, the last of join and walk.
        const std::size_t named = (p[0] == "join" || p[0] == "walk") ? p.size() - 1 : p[0] == "until" ? 1 : p.size();
        for (std::size_t v = 1; v < named; ++v) numbers = numbers && IsKey(p[v]);
        if (!numbers || !Run(stranger, raw, holders, uint16_t(*port), p))
            return plat::ProgramFailure(kProgram, std::string("step ") + argv[i] + ": not a step (see --help)", plat::kExitUsage);
    }
    qtest::Say("ready");
    stranger.Listen(until);
    qtest::Say("done");
    return 0;
}
