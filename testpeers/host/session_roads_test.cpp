// Where two users' sessions go when the ordinary road is narrowed or broken, through the real
// programs (each user a host on libQuorlink.so with a Quorhost of its own, the loopback login and
// session servers): the invitee's local server bound to one address, with a stranger listening at
// loopback on its port; and a user's service killed while a file or chat session with a friend
// stands, the friend's next use of the session reaching the user's new service.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/link_testing.h"
#include "platform/net_socket.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "service/net/connection_testing.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/host/session_hosts_fixture.h"
#include "testpeers/messenger/flood_testing.h"

namespace {

using qtest::kBobKey;

class SessionRoadsTest : public qtest::SessionHostsTest {
protected:
    void SetUp() override {
        UserHostsTest::SetUp();
        StartServers(AliceAndBob());
    }
};

// The invitee's local server is bound to 127.0.0.2 alone; on its port at 127.0.0.1, where nothing of
// the invitee's listens, a stranger does (any local user may). The messenger tells the inviter the
// invitee's sessions are at 127.0.0.2, so the inviter's chat opens its room on the invitee's server
// there and invites the invitee to it; the invitee's own session goes where its server is bound. The
// stranger gets no join and no line of theirs, and the chat runs on the invitee's local server.
// Bob bound with alice inviting, and alice bound with bob (the higher user key) inviting.
TEST_F(SessionRoadsTest, WithTheLocalServerBoundToOneAddressTheOwnSessionGoesThereAndNotToLoopback) {
    const uint64_t keys[] = {qtest::kAliceKey, kBobKey};
    for (const int inviter : {0, 1}) {
        const int bound = 1 - inviter;
        const std::string me = qtest::kUserIds[inviter], peer = qtest::kUserIds[bound];
        SCOPED_TRACE(peer + " bound");
        folderRound_ = "-" + peer + "-bound";
        const auto flag = [&](const std::string& what) { return what + folderRound_; };
        auto& host = UserHost(inviter, Init(),
                              {Touch(flag("inviter-in")), WaitFile(flag("bound-in")),
                               "wait=friend-online=" + peer + "=20000", "friends", WaitFile(flag("moved")),
                               "chat=" + peer, "watch", "wait=session=3=20000", "say=from-" + me,
                               "wait=said=from-" + peer + "=20000", Touch(flag("met")), WaitFile(flag("done")),
                               "logout"});
        auto& boundHost = UserHost(bound, Join(Init(), {WaitFile(flag("inviter-in"))}),
                                   {Touch(flag("bound-in")), "invited=60000", "watch", "wait=session=3=20000",
                                    "wait=said=from-" + me + "=20000", "say=from-" + peer, WaitFile(flag("done")),
                                    "logout"},
                                   "127.0.0.2");
        const uint16_t boundPort = LocalPortOf(host, peer), inviterPort = LocalPortOf(boundHost, me);
        ASSERT_NE(boundPort, 0);
        ASSERT_NE(inviterPort, 0);
        auto squatter = qtest::HelperProcess::StartProgram(
            QUOR_STRANGER_PATH, {std::to_string(boundPort), "120000", "until=" + Flag(flag("done")), "squat"});
        ASSERT_TRUE(qtest::WaitUntil([&] { return squatter.Output().find("ready\n") != std::string::npos; }, kLongMs))
            << squatter.Output();
        ASSERT_NE(squatter.Output().find("squatting\n"), std::string::npos) << squatter.Output();

        // The messenger's news of the bound user's addresses: its sessions are at 127.0.0.2.
        uint32_t address = 0;
        ASSERT_TRUE(plat::ParseDottedIpv4("127.0.0.2", address));
        const std::string changed = "friend " + peer + " is online (event 0x1010)";
        const int changesBefore = qtest::CountOf(host, changed);
        const uint64_t boundKey = keys[bound];
        login_->SendScripted(me, [address, boundPort, boundKey, peer] {
            auto* presence = new CRealFriendInfoPacket;
            presence->changeMask = qmsg::LoginServer::kMaskStatus | qmsg::LoginServer::kMaskAddresses;
            presence->friendInfo.szLoginID.Assign(plat::Widen(peer));
            presence->friendInfo.userKey = boundKey;
            presence->friendInfo.status = qmsg::LoginServer::kStatusOnline;
            presence->friendInfo.localAddress = presence->friendInfo.virtualAddress = address;
            presence->friendInfo.sessionPort = boundPort;
            return presence;
        });
        ASSERT_TRUE(qtest::WaitUntil([&] { return qtest::CountOf(host, changed) > changesBefore; }, kLongMs))
            << host.Output();
        // The bound user's check reached the inviter from there: the chat goes to its local server.
        const int check = qmsg::ConnectFrom(2, inviterPort);
        ASSERT_GE(check, 0);
        auto* report = new CCheckConnectionPacket;
        report->userKey = boundKey;
        report->virtualAddress = 0;
        EXPECT_TRUE(qmsg::SendBytes(check, qnet::WireOf(report)));
        EXPECT_TRUE(qmsg::ClosedByServer(check, kLongMs));  // the report is taken
        ::close(check);
        Raise(flag("moved"));

        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag(flag("met"))); }, kLongMs))
            << host.Output() << boundHost.Output() << squatter.Output();
        EXPECT_EQ(sessionServer_.ClientCount(), 0);  // held on the bound user's local server
        Raise(flag("done"));
        ExpectDone(host, boundHost.Output());
        ExpectDone(boundHost);
        EXPECT_EQ(squatter.Wait(kLongMs), 0);
        const std::string a = host.Output(), b = boundHost.Output(), s = squatter.Output();
        EXPECT_NE(a.find("says \"from-" + peer + "\""), std::string::npos) << a;
        EXPECT_NE(b.find("says \"from-" + me + "\""), std::string::npos) << b;
        // No join came to the squatter (the bound user's own carried its seat's value), no line, no
        // member change.
        for (const char* theirs : {"got 50", "got 52", "got 55"})
            EXPECT_EQ(s.find(theirs), std::string::npos) << theirs << "\n" << s;
    }
}

// A user's Quorhost is killed while its session with a friend stands on the session server, so the
// friend's session is left with nobody but its own user (it sees the partner leave). The user logs in
// again, to a new service, and the friend uses the session again: it goes back to the user, invites
// the new service and what it carries arrives. Rows, at once and each with its own servers: alice
// sends bob files and his service dies in the middle of the first; the same with bob sending to
// alice; and a chat alice asked for, her service killed after both said a line, bob asking for the
// chat again and saying another line.
class KilledPartnerTest : public qtest::SessionHostsTest {
protected:
    static constexpr uint32_t kNoPeerRoutingRegion = 200;  // every session on the session server

    struct Row {
        std::string name;
        int survivor = 0, victim = 1;
        bool chat = false;
        qmsg::SessionServer sessionServer;
        std::unique_ptr<qmsg::LoginServer> login;
        qtest::HelperProcess* hosts[2] = {nullptr, nullptr};
        uint32_t killedPid = 0;
    };

    void TearDown() override {
        hosts_.clear();
        for (auto& row : rows_) {
            folderRound_ = "-" + row->name;
            StopHostsAndServices();
        }
        rows_.clear();  // its servers, after the hosts and services that used them
        SessionHostsTest::TearDown();
    }

    std::string FlagOf(const Row& row, const std::string& what) const { return row.name + "-" + what; }
    bool Raised(const Row& row, const std::string& what) const {
        return std::filesystem::exists(Flag(FlagOf(row, what)));
    }
    std::string Outputs(const Row& row) const {
        return "--- " + row.name + "\n" + row.hosts[0]->Output() + row.hosts[1]->Output();
    }

    // The survivor sends the victim a big file, then, once the victim's new service is online, the
    // next; the victim takes the first until its service dies, logs in again and takes the next whole.
    void StartFileRow(Row& row, const std::string& big, const std::string& next) {
        const std::string victim = qtest::kUserIds[row.victim], inbox = Flag(FlagOf(row, "inbox"));
        std::filesystem::create_directory(inbox);
        // While slowed, the session server holds each packet it sends 50 ms: the cut comes well before the end.
        row.sessionServer.SetFault(qmsg::ServerFault{qmsg::ServerFault::kDelay, 50, 0});
        Start(row,
              {"send-file=" + victim + "=" + big, "watch", "wait=session-members=2=30000",
               "wait=session-members=1=60000", "wait=friend-offline=" + victim + "=60000",
               WaitFile(FlagOf(row, "back")), "wait=friend-online=" + victim + "=60000",
               "send-file=" + victim + "=" + next, "wait=file=2=3=60000"},
              {"session=1001", "wait=session=3=20000", "watch", "download-dir=" + inbox, "accept-file=1=20000"},
              {"session=1001", "wait=session=3=60000", "watch", "download-dir=" + inbox, "accept-file=2=60000",
               "wait=file=2=6=60000"});
    }
    // The victim asks for the chat; each says a line and hears the other's. The victim's new service
    // is invited to the chat the survivor asks for again, and hears the survivor's next line.
    void StartChatRow(Row& row) {
        const std::string survivor = qtest::kUserIds[row.survivor], victim = qtest::kUserIds[row.victim];
        row.chat = true;
        Start(row,
              {"invited=60000", "watch", "wait=session=3=30000", "wait=said=first-" + victim + "=30000",
               "say=first-" + survivor, "wait=session-members=1=60000", "wait=friend-offline=" + victim + "=60000",
               WaitFile(FlagOf(row, "back")), "wait=friend-online=" + victim + "=60000", "chat=" + victim,
               "wait=session-members=2=60000", WaitFile(FlagOf(row, "watching")), "say=again-" + survivor},
              {"chat=" + survivor, "watch", "wait=session=3=30000", "say=first-" + victim,
               "wait=said=first-" + survivor + "=30000", Touch(FlagOf(row, "chatted"))},
              {"session=1001", "wait=session=3=60000", "watch", Touch(FlagOf(row, "watching")),
               "wait=said=again-" + survivor + "=60000"});
    }
    // The row's servers and hosts: the victim's steps before its service dies, and after it logged
    // in again. The user who asks first (the victim of a chat row, else the survivor) is online
    // before the other logs in, and waits to see the other come online.
    void Start(Row& row, const std::vector<std::string>& survivorSteps, const std::vector<std::string>& beforeKill,
               const std::vector<std::string>& afterLogin) {
        ASSERT_TRUE(StartServersOn(AliceAndBob(), row.sessionServer, row.login));
        loginPort_ = row.login->Port();
        folderRound_ = "-" + row.name;
        const int asker = row.chat ? row.victim : row.survivor;
        std::vector<std::string> steps[2];
        steps[row.survivor] = survivorSteps;
        steps[row.victim] = Join(Join(Join(beforeKill, {"wait=offline=60000"}), PassportLogin(row.victim)),
                                 Join({Touch(FlagOf(row, "back"))}, afterLogin));
        steps[row.victim].push_back(Touch(FlagOf(row, "received")));
        steps[asker].insert(steps[asker].begin(), {Touch(FlagOf(row, "asker-in")),
                                                   "wait=friend-online=" + Peer(asker) + "=30000"});
        const std::vector<std::string> noPeerRouting = {"locale=512=" + std::to_string(kNoPeerRoutingRegion)};
        for (const int user : {asker, 1 - asker}) {
            std::vector<std::string> before = Join(Init(), noPeerRouting);
            if (user != asker) before.push_back(WaitFile(FlagOf(row, "asker-in")));
            row.hosts[user] = &UserHost(user, before, Join(steps[user], {WaitFile(FlagOf(row, "done")), "logout"}));
        }
    }
    static std::string Peer(int user) { return qtest::kUserIds[1 - user]; }
    // Whether the row's victim is due to be killed: its first file partly there, or its chat lines said.
    bool DueToDie(Row& row) {
        if (row.chat) return Raised(row, "chatted");
        std::error_code error;
        return std::filesystem::file_size(Flag(FlagOf(row, "inbox")) + "/album.bin", error) > 500 * 1000 && !error;
    }
    void Kill(Row& row) {
        folderRound_ = "-" + row.name;
        auto killed = ServiceOf(row.victim, UserDomain(row.victim, kNoPeerRoutingRegion));
        ASSERT_TRUE(killed) << Outputs(row);
        row.killedPid = killed->servicePid();
        ASSERT_EQ(::kill(pid_t(row.killedPid), SIGKILL), 0);
        row.sessionServer.SetFault({});
    }

    std::vector<std::unique_ptr<Row>> rows_;
};

TEST_F(KilledPartnerTest, AFriendsNewServiceIsTakenBackToTheSessionItsOldOneLeft) {
    const std::string big = Flag("album.bin"), next = Flag("next.bin");
    const std::string nextBytes = Pattern(300 * 1000 + 1, 3);
    ASSERT_TRUE(qtest::WriteFile(big, Pattern(4 * 1000 * 1000)));
    ASSERT_TRUE(qtest::WriteFile(next, nextBytes));
    const struct {
        const char* name;
        int survivor;
        bool chat;
    } rows[] = {{"file-to-bob", 0, false}, {"file-to-alice", 1, false}, {"chat-with-alice", 1, true}};
    for (const auto& spec : rows) {
        Row& row = *rows_.emplace_back(std::make_unique<Row>());
        row.name = spec.name;
        row.survivor = spec.survivor;
        row.victim = 1 - spec.survivor;
        if (spec.chat) {
            StartChatRow(row);
        } else {
            StartFileRow(row, big, next);
        }
        if (HasFatalFailure()) return;
    }
    std::vector<bool> killed(rows_.size(), false);
    const bool allKilled = qtest::WaitUntil(
        [&] {
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                if (killed[i] || !DueToDie(*rows_[i])) continue;
                Kill(*rows_[i]);
                killed[i] = true;
            }
            return std::find(killed.begin(), killed.end(), false) == killed.end();
        },
        kLongMs);
    for (std::size_t i = 0; i < rows_.size(); ++i) EXPECT_TRUE(killed[i]) << Outputs(*rows_[i]);
    ASSERT_TRUE(allKilled);
    for (auto& owned : rows_) {
        Row& row = *owned;
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(qtest::WaitUntil([&] { return Raised(row, "received"); }, 2 * kLongMs)) << Outputs(row);
        folderRound_ = "-" + row.name;
        auto fresh = ServiceOf(row.victim, UserDomain(row.victim, kNoPeerRoutingRegion));
        ASSERT_TRUE(fresh);
        EXPECT_NE(fresh->servicePid(), row.killedPid);
        Raise(FlagOf(row, "done"));
        ExpectDone(*row.hosts[row.survivor], Outputs(row));
        ExpectDone(*row.hosts[row.victim]);
        const std::string survivor = row.hosts[row.survivor]->Output(), victim = row.hosts[row.victim]->Output();
        const std::string victimId = qtest::kUserIds[row.victim];
        EXPECT_NE(survivor.find("session 1001: " + victimId + " left (event 0xa007)"), std::string::npos) << survivor;
        // The new service knew no session but the one the survivor's invited it to.
        if (row.chat) {
            EXPECT_NE(survivor.find("session 1001 (existing)"), std::string::npos) << survivor;
            EXPECT_NE(victim.find("says \"again-" + std::string(qtest::kUserIds[row.survivor]) + "\""),
                      std::string::npos)
                << victim;
        } else {
            EXPECT_TRUE(qtest::ReadFile(Flag(FlagOf(row, "inbox")) + "/next.bin") == nextBytes);  // whole, unchanged
        }
    }
}

}  // namespace
