// The requests of a logged-in user against raw clients: each answered as the service expects, the
// profile and friendship changes told to the friends, notes delivered or kept, friend requests
// relayed and answered by the asked user only, the filtered-word file in chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/net_socket.h"
#include "platform/path.h"
#include "platform/testing/temp_root.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

// A user key carries the table's user number in its high 32 bits: bob is number 2 in Table(), so
// his key is 0x200000000. A bare small number such as 99 is therefore the key of no user here.
constexpr uint64_t kAlice = uint64_t(1) << 32, kBob = uint64_t(2) << 32, kCarol = uint64_t(3) << 32;

// Only alice and bob start as friends, which the fixture counts on when it waits for their
// presence packets. Carol is in no guild and has no friend, so she can be the stranger of the
// friend request test. The guild's 131073 is 0x20001, the form in which the guild case checks it.
// A line that does not parse would leave nothing to dereference.
UserTable Table() {
    return *UserTable::Parse(UserLine(1, "alice", "s1", "pw", "Alice") + UserLine(2, "bob", "s2", "pw", "Bob") +
                             UserLine(3, "carol", "s3", "pw", "Carol") + UserLine(4, "dave", "s4", "pw", "Dave") +
                             "friends alice bob\nguild 77 131073 Knights alice bob dave\n");
}

// Two full chunks and 5 bytes make the server send three chunks, the last one short. The i / 251
// term keeps the bytes from simply repeating every 256: byte 0 is 0, while byte 256 is 1792 + 1
// cut to eight bits, which is 1.
std::string WordFile() {
    std::string bytes(2 * kServerDataChunk + 5, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

LoginOptions Options(const std::string& root) {
    LoginOptions o;
    o.wordsPath = root + "/rwdata2.bin";
    o.reportAnswer = 1;
    return o;
}

// The order of the members matters, since they are initialised as declared: the root must exist
// before the word file is written into it, and both before the server gets the path. They are
// destroyed in reverse, so the clients go before the server and the server before its files.
struct LoginRequestTest : RawClientFixture {
    qtest::ScopedIsolation isolation;
    // An initialiser cannot assert, so the result is kept and the constructor checks it.
    bool wrote = qtest::WriteFile(isolation.root() + "/rwdata2.bin", WordFile());
    // With no presence board given, the server uses its own. Port 4321 is the session port it
    // announces, which the guild case looks for again.
    LoginServer server{Table(), plat::LoopbackIpv4(), 4321, nullptr, Options(isolation.root())};
    std::unique_ptr<RawClient> alice, bob;

    LoginRequestTest() {
        EXPECT_TRUE(wrote);
        EXPECT_TRUE(server.Start());
        // Bob must log in second: his login is what tells alice that he is online and tells him
        // that she is. Both packets are read here, as they would otherwise turn up as the first
        // packet of a test that calls Next().
        alice = LoggedIn("alice");
        bob = LoggedIn("bob");
        EXPECT_TRUE(alice->Expect<CRealFriendInfoPacket>());  // bob online
        EXPECT_TRUE(bob->Expect<CRealFriendInfoPacket>());    // and alice
    }
    // Reads the login reply, the friend list and the guild list in the order OnLogin sends them.
    // What follows them, such as friends' presence or kept notes, is left for the caller to read.
    // The guild list is due even for a user in no guild, so this works for carol too.
    std::unique_ptr<RawClient> LoggedIn(std::string_view id) {
        auto c = ConnectTo(server.Port());
        c->Send(LoginPacket(id, "pw", 0x0100007f, 6000));
        auto reply = c->Expect<CLoginReplyPacket>();
        EXPECT_TRUE(reply && reply->result == 0) << id;
        EXPECT_FALSE(c->ExpectFriendList().empty()) << id;
        EXPECT_TRUE(c->Expect<CGuildListPacket>()) << id;
        return c;
    }
    // What `c` receives next is the answer to a user query: nothing came before it.
    static void ExpectNothingBefore(RawClient& c, const char* name) {
        // The query goes out behind all that `c` has sent, so an answer to an earlier packet would
        // arrive ahead of this one's. That shows silence without waiting for a timeout. The value
        // 0xabc tells this answer from that of a user info request made by a test.
        auto* ask = new CGetUserInfoPacket;
        ask->requestValue = 0xabc;
        c.Send(ask);
        auto next = c.Next();
        auto* answer = dynamic_cast<CGetUserInfoPacket*>(next.get());
        // A code of -1 in the message means that no packet came at all, as opposed to a wrong one.
        EXPECT_TRUE(answer && answer->requestValue == 0xabc) << name << ": got " << (next ? int(next->code) : -1);
    }
};

// The cases share one connection and one login and run in the order listed, so what an earlier one
// changes stays in force: alice keeps status 11, her new nickname and her category for the cases
// after it. Moving or removing a case can change what a later one meets.
TEST_F(LoginRequestTest, EachRequestIsAnsweredAsTheServiceExpects) {
    const struct {
        const char* name;
        std::function<CSPacket*()> request;
        std::function<void(CSPacket*)> check;  // the answer, or null when none is due
    } cases[] = {
        {"profile",
         [] {
             auto* p = new CChangeUserInfoPacket;
             // The three bits add up to the 0xE expected in the answer. Bob later sees only 0x2
             // and 0x4, so 0x8 is the nickname's bit.
             p->changeMask = 0x2 | 0x4 | 0x8;
             p->status = 11;
             // The field names mislead here: the request's nickname carries the status text, which
             // comes back as Word, and its secondText carries the new nickname, which comes back
             // as szNickName.
             p->nickname = u"away for lunch";
             p->secondText = u"Ally";
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CUserInfoChangedPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->changeMask, 0xEu);
             EXPECT_EQ(p->user.status, 11u);
             EXPECT_EQ(p->user.Word.view(), u"away for lunch");
             EXPECT_EQ(p->user.szNickName.view(), u"Ally");
             EXPECT_EQ(p->user.userKey, kAlice);
             EXPECT_EQ(p->user.sessionPort, 6000);
         }},
        {"refresh notice", [] {
             auto* p = new CChangeUserInfoPacket;
             // Bit 0x1 alone changes none of the three values above, so alice gets no answer and
             // bob gets no second presence packet.
             p->changeMask = 0x1;
             return p;
         },
         nullptr},
        {"settings",
         [] {
             auto* p = new CConfigPacket;
             // Each bit selects the flag of the same index: 0x5 is bits 0 and 2, so flags[0] and
             // flags[2] count and flags[1] does not. The check below looks at the two selected
             // flags only.
             p->validMask = 0x5;
             p->flags[0] = 1;
             p->flags[1] = 9;  // not selected
             p->flags[2] = 3;
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CConfigPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->validMask, 0x5u);
             EXPECT_EQ(p->flags[0], 1);
             EXPECT_EQ(p->flags[2], 3);
         }},
        {"block a virtual friend",
         [] {
             auto* p = new CVirtualFriendInfoPacket;
             p->changeKind = 1;
             p->friendInfo.key.oidFriend = kBob;
             p->friendInfo.statusFlags = 1;
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CVirtualFriendInfoPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->changeKind, 1u);
             EXPECT_EQ(p->friendInfo.key.oidFriend, kBob);
             EXPECT_EQ(p->friendInfo.statusFlags, 1u);
         }},
        {"add a category",
         [] {
             auto* p = new CCategoryInfoPacket;
             p->kind = 1;
             p->category.name = u"Work";
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CCategoryInfoPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->kind, 1u);
             // The request left the code unset, so the number is the server's: alice's first
             // category becomes 1.
             EXPECT_EQ(p->category.categoryCode, 1u);
             EXPECT_EQ(p->category.name.view(), u"Work");
         }},
        {"file into no category",
         [] {
             auto* p = new CCategoryInfoPacket;
             p->kind = 4;
             // Alice has only category 1, made by the case before, so code 9 names none and
             // nothing comes back.
             p->category.categoryCode = 9;
             return p;
         },
         nullptr},
        {"user info",
         [] {
             auto* p = new CGetUserInfoPacket;
             p->loginID = u"bob";
             p->requestValue = 5;
             p->requestFlag = 1;
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CGetUserInfoPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->requestValue, 5u);
             EXPECT_EQ(p->requestFlag, 1u);
             EXPECT_EQ(p->found, 1);
             EXPECT_EQ(p->user.userKey, kBob);
             EXPECT_EQ(p->user.szNickName.view(), u"Bob");
             // The fixture logged bob in, so the answer shows him online; dave in the next case
             // never logged in.
             EXPECT_EQ(p->user.status, LoginServer::kStatusOnline);
         }},
        {"user info of an offline user",
         [] {
             auto* p = new CGetUserInfoPacket;
             p->loginID = u"dave";
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CGetUserInfoPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->user.userKey, uint64_t(4) << 32);
             EXPECT_EQ(p->user.status, LoginServer::kStatusOffline);
         }},
        {"user info of nobody",
         [] {
             auto* p = new CGetUserInfoPacket;
             p->loginID = u"zed";
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CGetUserInfoPacket*>(a);
             ASSERT_TRUE(p);
             // found is 1 even for an id that nobody has. The zero userKey is what tells the
             // client so, and the id asked for comes back in loginID.
             EXPECT_EQ(p->found, 1);
             EXPECT_EQ(p->user.userKey, 0u);
             EXPECT_EQ(p->loginID.view(), u"zed");
         }},
        {"find users",
         [] {
             auto* p = new CFindUserPacket;
             p->userKey = kAlice;
             p->maximumResults = 100;
             // The value sent as queryKind returns as searchSerial, which lets a client match
             // results to its search.
             p->query.queryKind = 77;
             p->query.searchText = u"ar";  // carol, and dave's nickname "Dave" does not match
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CFindUserReplyPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->searchSerial, 77u);
             EXPECT_EQ(p->userKey, kAlice);
             ASSERT_EQ(p->results.size(), 1u);
             EXPECT_EQ(p->results[0].userKey, kCarol);
             EXPECT_EQ(p->results[0].firstText.view(), u"carol");
             EXPECT_EQ(p->results[0].secondText.view(), u"Carol");
         }},
        {"news", [] { return new CRequestNewsPacket; },
         [](CSPacket* a) {
             // A news request is answered with a CAttendanceEventPacket, not with a packet of its
             // own kind.
             auto* p = dynamic_cast<CAttendanceEventPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->gameCode, 0x10000u);
             EXPECT_EQ(p->result, 1u);
         }},
        {"dump announced",
         [] {
             auto* p = new CExceptionDataPacket;
             p->fileName = u"crash-1.dmp";
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CExceptionDataPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->kind, 1);
             EXPECT_EQ(p->fileName.view(), u"crash-1.dmp");
         }},
        {"dump uploaded",
         [] {
             auto* p = new CExceptionDataPacket;
             // Kind 3 brings the content itself and ends the exchange, so unlike the announcement
             // before it, it gets no answer.
             p->kind = 3;
             p->content = {1, 2, 3};
             return p;
         },
         nullptr},
        {"log announced",
         [] {
             auto* p = new CLogReportPacket;
             p->logNumber = 3;
             p->fileName = u"service.log";
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CLogReportPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->kind, 1);
             EXPECT_EQ(p->logNumber, 3);
             EXPECT_EQ(p->fileName.view(), u"service.log");
         }},
        {"another data kind", [] {
             auto* p = new CDataListPacket;
             // Data kind 1 is the word file, which has its own test below; kind 2 is left
             // unanswered.
             p->dataKind = 2;
             return p;
         },
         nullptr},
        {"guild online information",
         [] {
             auto* p = new CGuildOnlineInfoPacket;
             p->presence.guildKey = 77;
             return p;
         },
         [](CSPacket* a) {
             auto* p = dynamic_cast<CGuildOnlineInfoPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->presence.guildKey, 77u);
             // 0x20001 is the 131073 of the guild line in Table(), and value3 below is the session
             // port the fixture gave the server.
             EXPECT_EQ(p->presence.trailingValue, 0x20001u);
             EXPECT_EQ(p->presence.value2, 2u);  // alice and bob; dave is offline
             EXPECT_EQ(p->presence.value3, 4321);
         }},
        // Taken and logged: no answer is the service's to wait for.
        {"report", [] { return new CReportPacket; }, nullptr},
        {"extended note", [] { return new CNoteExPacket; }, nullptr},
        {"note box", [] { return new CNoteBoxInfoPacket; }, nullptr},
        {"statistics",
         [] {
             auto* p = new CStatisticsPacket;
             p->kind = 8;
             p->gameCode = 0x10000;
             return p;
         },
         nullptr},
        {"system information",
         [] {
             auto* p = new CUserSysInfoPacket;
             p->gameCode = 0x10002;
             return p;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        alice->Send(c.request());
        if (c.check) {
            // Exactly one packet is read. If none comes, the check gets null, its dynamic_cast
            // gives null as well, and its first ASSERT fails.
            HeldPacket answer = alice->Next();
            c.check(answer.get());
            // An ASSERT inside a check only returns from that lambda. Without this test the loop
            // would run on with the packets out of step and blame later cases for the failure.
            if (::testing::Test::HasFatalFailure()) FAIL() << c.name;
        } else {
            ExpectNothingBefore(*alice, c.name);
        }
        // Silence must not come from a dropped connection: the server closes a client whose packet
        // it does not accept.
        EXPECT_FALSE(alice->Closed()) << c.name;
    }
    const std::vector<std::string> logged = server.Logged();
    // Packets taken without an answer still leave a line: the login id, the packet code and, for
    // some, decimal values. 0x10000 is written as 65536 and 0x10002 as 65538.
    for (const char* line : {"alice 35", "alice 36", "alice 26", "alice 202 kind 8 game 65536", "alice 203 game 65538"})
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
    // Bob, a friend, saw the status and the status text change, not the nickname.
    auto seen = bob->Expect<CRealFriendInfoPacket>();
    ASSERT_TRUE(seen);
    // Alice asked for 0xE; her friend is told 0x6, the same mask without the nickname bit.
    EXPECT_EQ(seen->changeMask, 0x4u | 0x2u);
    EXPECT_EQ(seen->friendInfo.userKey, kAlice);
    EXPECT_EQ(seen->friendInfo.status, 11u);
    EXPECT_EQ(seen->friendInfo.Word.view(), u"away for lunch");
    // The one presence packet was all that bob was due: alice's settings, categories and blocking
    // are not told to friends.
    ExpectNothingBefore(*bob, "bob");
}

TEST_F(LoginRequestTest, ACustomNotificationGoesUnchangedToTheUserItsKeyNames) {
    // firstValue64 names the receiver; the other fields get distinct values so that a changed or
    // swapped one shows at the far end.
    auto notify = [](uint64_t to, std::u16string_view text) {
        auto* p = new CCustomNotifyPacket;
        p->notification.notifyType = 5;
        p->notification.firstValue64 = to;
        p->notification.senderGameCode = 0x20001;
        p->notification.senderNickName.Assign(u"Hero");
        p->notification.text.Assign(text);
        p->notification.finalValue = 9;
        return p;
    };
    alice->Send(notify(kBob, u"to bob"));
    auto got = bob->Expect<CCustomNotifyPacket>();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->notification.notifyType, 5u);
    EXPECT_EQ(got->notification.firstValue64, kBob);
    EXPECT_EQ(got->notification.senderGameCode, 0x20001u);
    EXPECT_EQ(got->notification.senderNickName.view(), u"Hero");
    EXPECT_EQ(got->notification.text.view(), u"to bob");
    EXPECT_EQ(got->notification.finalValue, 9u);
    // To a user offline, or to nobody the table knows: it goes nowhere, and is logged so.
    alice->Send(notify(kCarol, u"to carol"));
    alice->Send(notify(99, u"to nobody"));
    // Sent last on the same connection, so that its arrival as bob's next notification shows that
    // neither of the two before it was handed to him.
    alice->Send(notify(kBob, u"again"));
    auto next = bob->Expect<CCustomNotifyPacket>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->notification.text.view(), u"again");
    ExpectNothingBefore(*alice, "alice");
    const std::vector<std::string> logged = server.Logged();
    // The log line names where the notification went, not its text. Bob's count is 2 for "to bob"
    // and "again", and the 2 to nobody are the ones for carol, who is offline, and for key 99.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "alice 42 to bob"), 2);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "alice 42 to nobody"), 2);
}

TEST_F(LoginRequestTest, ANoteGoesToWhoIsOnlineIsKeptForWhoIsNotAndNamesWhoIsUnknown) {
    auto* note = new CNoteInfoPacket;
    note->requestValue = 9;
    note->gameCode = 0x10002;
    note->note.message = u"hello";
    note->note.sender = CZTCharacter(0x10002, u"mallory", u"", 0);  // forged: the server names alice
    // One receiver for each outcome: bob is online, dave is in the table but offline, and zed is
    // unknown.
    for (const char16_t* to : {u"bob", u"dave", u"zed"}) note->note.recipients.push_back(CZTCharacter(0, to, u"", 0));
    alice->Send(note);

    auto reply = alice->Expect<CNoteReplyPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->replyValue, 9u);
    EXPECT_EQ(reply->result, LoginServer::kNoteUnknownUser);
    // Only zed is listed. Dave's note is kept for him, so being offline does not count as a
    // failure to the sender.
    ASSERT_EQ(reply->recipients.size(), 1u);
    EXPECT_EQ(reply->recipients[0].name.view(), u"zed");
    EXPECT_EQ(reply->recipients[0].result, LoginServer::kNoteUnknownUser);

    auto got = bob->Expect<CNoteInfoPacket>();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->note.message.view(), u"hello");
    EXPECT_EQ(got->note.sender.characterId.view(), u"alice");
    // Only the sender's id is replaced by the server; the game code is the one alice's client
    // gave.
    EXPECT_EQ(got->note.sender.gameCode, 0x10002u);
    EXPECT_EQ(got->gameCode, 0x10002u);

    // Kept notes go out last in a login, after the three packets LoggedIn reads, so the note is
    // still there for the next Expect.
    auto dave = LoggedIn("dave");
    auto late = dave->Expect<CNoteInfoPacket>();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->note.message.view(), u"hello");
    EXPECT_EQ(late->requestValue, 9);
}

TEST_F(LoginRequestTest, AFriendRequestIsRelayedNamedAndOnlyTheAskedUserAnswersIt) {
    // Carol has no friends yet, so her login sends alice and bob nothing that would disturb the
    // checks below.
    auto carol = LoggedIn("carol");
    // The requester's name is left out on purpose: the server has to fill it in from the login.
    auto ask = [&](RawClient& from, const char16_t* to) {
        auto* p = new CRequestNewFriendPacket;
        p->loginID = to;
        p->requesterValues[0] = 0x10002;
        p->message = u"add me";
        p->flag = 1;
        from.Send(p);
    };
    auto answer = [](RawClient& from, uint32_t value, uint32_t yes) {
        auto* p = new CConfirmNewFriendPacket;
        p->requestValue = value;
        p->answer = yes;
        from.Send(p);
    };
    ask(*alice, u"carol");
    auto asked = carol->Expect<CRequestNewFriendPacket>();
    ASSERT_TRUE(asked);
    // The server numbers the request, and the answer refers to it by that number. Zero is what an
    // unnumbered request would carry.
    EXPECT_NE(asked->requestValue, 0u);
    EXPECT_EQ(asked->requesterName.view(), u"alice");
    EXPECT_EQ(asked->targetName.view(), u"carol");
    EXPECT_EQ(asked->requesterValues[0], 0x10002u);
    EXPECT_EQ(asked->message.view(), u"add me");
    EXPECT_EQ(asked->flag, 1);

    answer(*bob, asked->requestValue, 1);  // not bob's to answer
    ExpectNothingBefore(*alice, "answered by another");
    answer(*carol, asked->requestValue, 0);  // refused
    ExpectNothingBefore(*alice, "refused");
    // The refusal used the request up, so a later yes to the same number must not make them
    // friends.
    answer(*carol, asked->requestValue, 1);  // already answered
    ExpectNothingBefore(*alice, "answered twice");

    // None of the three reaches anyone: bob is a friend already, alice is asking herself, and dave
    // is offline.
    ask(*alice, u"bob");  // already a friend
    ask(*alice, u"alice");
    ask(*alice, u"dave");  // offline
    ExpectNothingBefore(*bob, "to a friend");

    ask(*alice, u"carol");
    auto again = carol->Expect<CRequestNewFriendPacket>();
    ASSERT_TRUE(again);
    // A new number keeps an answer to the refused request from being taken for this one.
    EXPECT_NE(again->requestValue, asked->requestValue);
    answer(*carol, again->requestValue, 1);
    // Acceptance is told to both sides, and each is shown the other, online and with addresses, as
    // if the other had just logged in.
    const struct {
        RawClient* who;
        uint64_t sees;
    } both[] = {{alice.get(), kCarol}, {carol.get(), kAlice}};
    for (const auto& b : both) {
        auto info = b.who->Expect<CRealFriendInfoPacket>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->friendInfo.userKey, b.sees);
        EXPECT_EQ(info->friendInfo.status, LoginServer::kStatusOnline);
        EXPECT_EQ(info->changeMask, LoginServer::kMaskStatus | LoginServer::kMaskAddresses);
    }
    // Now friends: carol's leaving is told to alice.
    carol.reset();
    // Carol's closed connection ends in OnClosed, which tells the friends held in the table. This
    // shows that the friendship was entered there and not merely announced.
    auto gone = alice->Expect<CRealFriendInfoPacket>();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->friendInfo.userKey, kCarol);
    EXPECT_EQ(gone->friendInfo.status, LoginServer::kStatusOffline);
}

TEST_F(LoginRequestTest, TheWordFileComesInChunksWhenTheClientsCopyDiffers) {
    const std::string file = WordFile();
    // The server tells files apart by size and write time, so the test needs the time the file
    // system gave this file.
    const auto info = plat::GetFileInfo(isolation.root() + "/rwdata2.bin");
    ASSERT_TRUE(info);
    // States the size and time of the copy the client holds; 0 and 0 stand for a client without
    // one.
    auto offer = [&](uint32_t size, uint64_t time) {
        auto* p = new CDataListPacket;
        p->dataKind = 1;
        p->fileSize = size;
        p->fileTime = time;
        alice->Send(p);
    };
    offer(0, 0);
    std::string joined;
    for (uint32_t i = 1; i <= 3; ++i) {
        auto chunk = alice->Expect<CDataListPacket>();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->kind, 1u);
        EXPECT_EQ(chunk->dataKind, 1u);
        EXPECT_EQ(chunk->chunkCount, 3u);
        // The index counts from 1, so the last chunk has index 3 of 3. fileSize is the whole
        // file's size in each chunk, not the chunk's own.
        EXPECT_EQ(chunk->chunkIndex, i);
        EXPECT_EQ(chunk->fileSize, file.size());
        EXPECT_EQ(chunk->fileTime, info->lastWriteTime);
        EXPECT_EQ(chunk->chunk.size(), i < 3 ? kServerDataChunk : 5u);
        joined.append(chunk->chunk.begin(), chunk->chunk.end());
    }
    EXPECT_EQ(joined, file);
    offer(uint32_t(file.size()), info->lastWriteTime);  // the client has it
    ExpectNothingBefore(*alice, "same file");
    // A time one unit off is enough for the file to be sent again, though size and content are the
    // same. Reading the first chunk shows that the transfer started; the rest is left unread.
    offer(uint32_t(file.size()), info->lastWriteTime + 1);
    auto changed = alice->Expect<CDataListPacket>();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->chunkIndex, 1u);
}

}  // namespace
}  // namespace qmsg
