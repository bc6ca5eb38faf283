// A chat whose partner comes late, through the real programs (quor-host, Quorhost and quor-servers,
// each a process of its own): the messenger holds the invitation (its quor-servers process stopped
// from the inviter's "inviting" line for the row's time, then continued), on either side of the
// inviter's 5 s window and with either user inviting; and a partner's local server that takes the
// inviter's join and never answers it, again with either user inviting. In every row both users'
// chats end established and each hears the other's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/net_socket.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "testpeers/host/session_hosts_fixture.h"
#include "testpeers/messenger/login_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using qtest::HelperProcess;

constexpr int kAlice = 0, kBob = 1;
const uint64_t kUserKeys[] = {qtest::kAliceKey, qtest::kBobKey};

std::string UsersOfTheChat() {
    return qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") + qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") +
           "friends alice bob\n" + qmsg::PassportLine("alice", "pa", qtest::kUserPassports[0]) +
           qmsg::PassportLine("bob", "pb", qtest::kUserPassports[1]);
}

// quor-servers over a user table in `folder`, its control input a FIFO this side holds open (the
// program ends at the end of its input): the process the test stops and continues.
class ServersProcess {
public:
    ServersProcess(const std::string& folder, const std::string& users) {
        const std::string fifo = folder + "/control";
        if (!qtest::WriteFile(folder + "/users.txt", users) ||
            !qtest::WriteFile(folder + "/servers.cfg", "users users.txt\n") || ::mkfifo(fifo.c_str(), 0600) != 0)
            return;
        // Read and write: the open does not wait for a reader, and the program never sees the end.
        control_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        if (control_ < 0) return;
        process_ = std::make_unique<HelperProcess>(HelperProcess::StartProgram(
            "sh", {"-c", "exec \"$0\" \"$1\" <\"$2\"", QUOR_SERVERS_PATH, folder + "/servers.cfg", fifo}));
        const std::regex login("login 127\\.0\\.0\\.1:([0-9]+)\\n");
        std::smatch found;
        std::string out;
        if (qtest::WaitUntil([&] { return std::regex_search(out = process_->Output(), found, login); }, 30000))
            loginPort_ = uint16_t(std::stoi(found[1].str()));
    }
    ~ServersProcess() {
        Continue();
        if (control_ >= 0) ::close(control_);  // the end of its input
        if (process_) process_->Wait(10000);   // and killed past that by its destructor
    }
    ServersProcess(const ServersProcess&) = delete;
    ServersProcess& operator=(const ServersProcess&) = delete;

    uint16_t LoginPort() const { return loginPort_; }
    bool Stop() { return process_ && qtest::StopProcess(process_->pid()); }
    void Continue() {
        if (process_) ::kill(process_->pid(), SIGCONT);
    }
    std::string Output() const { return process_ ? process_->Output() : std::string(); }

private:
    int control_ = -1;
    std::unique_ptr<HelperProcess> process_;
    uint16_t loginPort_ = 0;
};

// Rows that run at once, each with its own servers, users' folders and object namespaces; flag files
// and the chat's lines are named by the row.
class LatePartnerTest : public qtest::SessionHostsTest {
protected:
    struct Pair {
        std::unique_ptr<ServersProcess> servers;
        qtest::HelperProcess* hosts[2] = {nullptr, nullptr};
        int inviter = kAlice;
        std::string name;
        std::string round;             // what names its users' folders and namespaces
        Clock::time_point inviting{};  // when the inviter's host said its session was inviting
        bool continued = false;
    };

    void TearDown() override {
        hosts_.clear();
        for (auto& pair : pairs_) {
            folderRound_ = pair->round;
            StopHostsAndServices();
        }
        pairs_.clear();
        SessionHostsTest::TearDown();
    }

    static std::string Round(std::size_t row) { return "-" + std::to_string(row); }
    static std::string Peer(int user) { return qtest::kUserIds[1 - user]; }
    std::string FlagOf(const Pair& pair, const std::string& what) const { return pair.name + "-" + what; }
    std::string FlagOf(const Pair& pair, int user, const std::string& what) const {
        return FlagOf(pair, std::string(qtest::kUserIds[user]) + "-" + what);
    }
    bool Raised(const std::string& flag) const { return std::filesystem::exists(Flag(flag)); }

    // The row's servers and both users' hosts: the inviter asks for a chat once the test raises
    // "go"; the invitee takes the invitation; each says a line once established and waits for the
    // other's. `bind[user]` is where the user's local session server listens.
    Pair& StartPair(const std::string& name, int inviter,
                    const std::vector<std::string>& bind = {"127.0.0.1", "127.0.0.1"}) {
        Pair& pair = *pairs_.emplace_back(std::make_unique<Pair>());
        pair.name = name;
        pair.inviter = inviter;
        pair.round = Round(pairs_.size() - 1);
        const std::string folder = root() + "/servers" + pair.round;
        std::filesystem::create_directory(folder);
        pair.servers = std::make_unique<ServersProcess>(folder, UsersOfTheChat());
        EXPECT_NE(pair.servers->LoginPort(), 0) << pair.servers->Output();
        folderRound_ = pair.round;
        loginPort_ = pair.servers->LoginPort();
        for (int user : {kAlice, kBob}) {
            const std::string me = qtest::kUserIds[user], peer = Peer(user);
            std::vector<std::string> steps = {"wait=friend-online=" + peer + "=30000", "friends",
                                              Touch(FlagOf(pair, user, "ready"))};
            if (user == inviter)
                steps.insert(steps.end(), {WaitFile(FlagOf(pair, "go")), "chat=" + peer, "watch"});
            else
                steps.insert(steps.end(), {"invited=60000", "watch"});
            steps.insert(steps.end(), {"wait=session=3=40000", "say=" + pair.name + "-" + me,
                                       "wait=said=" + pair.name + "-" + peer + "=30000",
                                       Touch(FlagOf(pair, user, "heard")), WaitFile(FlagOf(pair, "done")), "logout"});
            pair.hosts[user] = &UserHost(user, Init(), steps, bind[user]);
        }
        return pair;
    }

    // Both ready, and the inviter's chat sure to go to the invitee's local server: the invitee's
    // check has reached the inviter.
    void WaitReady(Pair& pair) {
        for (int user : {kAlice, kBob})
            ASSERT_TRUE(qtest::WaitUntil([&] { return Raised(FlagOf(pair, user, "ready")); }, kLongMs))
                << Outputs(pair);
        const int invitee = 1 - pair.inviter;
        ReportReached(LocalPortOf(*pair.hosts[invitee], qtest::kUserIds[pair.inviter]), kUserKeys[invitee]);
    }

    bool SaysInviting(const Pair& pair) const {
        return pair.hosts[pair.inviter]->Output().find("session 1001 changed, status 2 inviting") != std::string::npos;
    }

    // Both established, each heard the other's line.
    void ExpectMet(Pair& pair) {
        SCOPED_TRACE(pair.name);
        const bool heard = qtest::WaitUntil(
            [&] { return Raised(FlagOf(pair, kAlice, "heard")) && Raised(FlagOf(pair, kBob, "heard")); }, kLongMs);
        EXPECT_TRUE(heard) << Outputs(pair);
        Raise(FlagOf(pair, "done"));
        for (int user : {kAlice, kBob}) {
            ExpectDone(*pair.hosts[user], Outputs(pair));
            const std::string out = pair.hosts[user]->Output();
            EXPECT_NE(out.find("says \"" + pair.name + "-" + Peer(user) + "\""), std::string::npos) << out;
        }
    }

    // Whether anybody joined the pair's session server (quor-servers logs each client of it).
    static bool UsedTheSessionServer(const Pair& pair) {
        return pair.servers->Output().find("log: session #1 from") != std::string::npos;
    }

    std::string Outputs(const Pair& pair) const {
        std::string all = "--- " + pair.name + "\n";
        for (int user : {kAlice, kBob}) all += pair.hosts[user]->Output();
        return all + pair.servers->Output();
    }

    std::vector<std::unique_ptr<Pair>> pairs_;
};

// The messenger holds the invitation for each row's time (0: not at all), counted from the inviter's
// "inviting" line: the inviter's 5 s window ends just after or just before it comes, or long before.
// Where they meet is checked far from the window's end only: 100 ms either side of it is a matter of
// how busy the machine is.
class LateInvitationTest : public LatePartnerTest {
protected:
    enum class Road { kLocalServer, kSessionServer, kEither };

    void RunRows(int inviter) {
        const struct {
            double delay;  // seconds
            Road road;
        } rows[] = {{0, Road::kLocalServer}, {4.9, Road::kEither}, {5.1, Road::kEither}, {9.9, Road::kSessionServer}};
        for (const auto& row : rows) {
            char name[32];
            std::snprintf(name, sizeof name, "late%.1f", row.delay);
            StartPair(name, inviter);
        }
        for (auto& pair : pairs_) WaitReady(*pair);
        if (HasFatalFailure()) return;
        for (std::size_t row = 0; row < pairs_.size(); ++row) {
            if (rows[row].delay > 0) {
                ASSERT_TRUE(pairs_[row]->servers->Stop());
            }
            pairs_[row]->continued = rows[row].delay == 0;
            Raise(FlagOf(*pairs_[row], "go"));
        }
        // Each row's servers go on once its time since the line has passed.
        const bool allContinued = qtest::WaitUntil(
            [&] {
                bool all = true;
                for (std::size_t row = 0; row < pairs_.size(); ++row) {
                    Pair& pair = *pairs_[row];
                    if (pair.continued) continue;
                    all = false;
                    if (pair.inviting == Clock::time_point{}) {
                        if (SaysInviting(pair)) pair.inviting = Clock::now();
                        continue;
                    }
                    if (Clock::now() - pair.inviting >= std::chrono::duration<double>(rows[row].delay)) {
                        pair.servers->Continue();
                        pair.continued = true;
                    }
                }
                return all;
            },
            kLongMs);
        for (auto& pair : pairs_) {
            pair->servers->Continue();
            EXPECT_TRUE(pair->continued) << Outputs(*pair);
        }
        ASSERT_TRUE(allContinued);
        for (std::size_t row = 0; row < pairs_.size(); ++row) {
            ExpectMet(*pairs_[row]);
            if (rows[row].road != Road::kEither) {
                EXPECT_EQ(UsedTheSessionServer(*pairs_[row]), rows[row].road == Road::kSessionServer)
                    << Outputs(*pairs_[row]);
            }
        }
    }
};

class LateInvitationFromTheLowerKeyTest : public LateInvitationTest {};
class LateInvitationFromTheHigherKeyTest : public LateInvitationTest {};

TEST_F(LateInvitationFromTheLowerKeyTest, BothMeetWhicheverSideOfTheWindowItComes) { RunRows(kAlice); }
TEST_F(LateInvitationFromTheHigherKeyTest, BothMeetWhicheverSideOfTheWindowItComes) { RunRows(kBob); }

// The inviter asks for a chat on the invitee's local server, which takes the connection and never
// answers the join: a listener on the invitee's announced port that says nothing (its own server
// listens elsewhere), or the invitee's Quorhost stopped until the inviter's chat invites it from the
// session server. The join waits one invite window and goes there; the invitee follows the
// invitation. Alice (the lower user key) and bob each invite.
TEST_F(LatePartnerTest, AJoinNobodyAnswersGoesToTheSessionServerAndBothMeetThere) {
    enum class Silence { kListener, kStoppedService };
    const struct {
        const char* name;
        int inviter;
        Silence silence;
    } rows[] = {{"silent-listener", kAlice, Silence::kListener},
                {"stopped-service", kAlice, Silence::kStoppedService},
                {"silent-listener-bob-invites", kBob, Silence::kListener},
                {"stopped-service-bob-invites", kBob, Silence::kStoppedService}};
    for (const auto& row : rows) {
        std::vector<std::string> bind = {"127.0.0.1", "127.0.0.1"};
        if (row.silence == Silence::kListener) bind[1 - row.inviter] = "127.0.0.2";
        StartPair(row.name, row.inviter, bind);
    }
    for (auto& pair : pairs_) WaitReady(*pair);
    if (HasFatalFailure()) return;
    std::vector<std::unique_ptr<plat::NetSocket>> listeners;
    std::vector<pid_t> stopped(pairs_.size(), 0);  // a stopped invitee's service, until it goes on
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        Pair& pair = *pairs_[i];
        const int invitee = 1 - pair.inviter;
        if (rows[i].silence == Silence::kListener) {
            auto& silent = *listeners.emplace_back(std::make_unique<plat::NetSocket>());
            const uint16_t port = LocalPortOf(*pair.hosts[pair.inviter], Peer(pair.inviter));
            ASSERT_TRUE(silent.Open() && silent.Bind({plat::LoopbackIpv4(), port}) && silent.Listen());
            continue;
        }
        folderRound_ = pair.round;
        const auto service = ServiceOf(invitee);
        ASSERT_TRUE(service);
        stopped[i] = pid_t(service->servicePid());
        ASSERT_TRUE(qtest::StopProcess(stopped[i]));
    }
    for (auto& pair : pairs_) Raise(FlagOf(*pair, "go"));
    // Each stopped invitee goes on once it is invited from the session server, while it could answer nothing.
    const bool invited = qtest::WaitUntil(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                if (stopped[i] == 0) continue;
                if (!SaysInviting(*pairs_[i])) {
                    all = false;
                    continue;
                }
                ::kill(stopped[i], SIGCONT);
                stopped[i] = 0;
            }
            return all;
        },
        kLongMs);
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (stopped[i] != 0) ::kill(stopped[i], SIGCONT);
        EXPECT_EQ(stopped[i], 0) << Outputs(*pairs_[i]);
    }
    EXPECT_TRUE(invited);
    for (auto& pair : pairs_) {
        ExpectMet(*pair);
        EXPECT_TRUE(UsedTheSessionServer(*pair)) << Outputs(*pair);
    }
}

}  // namespace
