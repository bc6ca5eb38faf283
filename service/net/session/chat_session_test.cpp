// The chat session between two users' services on the loopback session server: what is written
// before the establishment, the automatic notice of a service without a chat client (and no notice
// answered), the invited chat that closes itself when the partner leaves before anything was said,
// the masking by the settings, the senders the service keeps, and the lines a failed or unready
// session shows instead of sending.
#include "service/net/session/chat_session.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "calls/general_session.h"
#include "calls/session_kinds.h"
#include "config/client_string.h"
#include "config/game_info.h"
#include "infra/smart_stream.h"
#include "platform/text.h"
#include "platform/wide_format.h"
#include "platform/process.h"
#include "platform/testing/isolated.h"
#include "serial/events/session_events.h"
#include "service/core/user_config_manager.h"
#include "service/net/session/chat_log_writer.h"
#include "service/net/session/wb_session.h"
#include "service/net/session/session_testing.h"
#include "testpeers/messenger/session_server.h"

namespace {

using qsession::TestSessionHost;

// The keys of the two users, Anna as kA and Bert as kB. kKey names the chat's room on the session
// server: both sides must set the same value to meet. The whiteboard tests use kKey + 1 for the
// board's own room and pass kKey to the board as the chat it belongs to.
constexpr uint64_t kA = 0x0A0000000AULL, kB = 0x0B0000000BULL;
constexpr uint64_t kKey = 0xC4A70001ULL;
constexpr uint32_t kGame = 0x20000;  // the game whose texts may not hold "bad"
// Milliseconds a wait may last at most, not a delay: Pump returns as soon as its condition holds,
// so only a failing wait takes the full ten seconds.
constexpr int kBound = 10000;

// The sender name a message of `nickname` goes out with: "nick@game" where the game says so.
std::u16string Named(const char16_t* nickname) {
    // The suffix rule is read from the game table at run time, so the expected names follow the
    // table: a short name "G" turns "Anna" into "Anna@G", and a game without suffixes leaves
    // "Anna".
    const GameInfo::CGameInfoManagerImpl& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    if (!games.UsesNameSuffix(kGame)) return nickname;
    return std::u16string(nickname) + u"@" + games.GetShortName(kGame);
}

// A string id without a text gives an empty string, since building a std::u16string from a null
// pointer is undefined. Two empty texts would compare equal, so a test that depends on the wording
// has to check that it is not empty.
std::u16string ClientText(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    return text ? text : u"";
}

// One shown chat message, reduced to what the tests compare. The defaulted equality includes
// flags, so an expected line written as {sender, text} also demands that no flag was set.
struct Line {
    std::u16string sender, text;
    uint32_t flags = 0;
    friend bool operator==(const Line&, const Line&) = default;
};
// GoogleTest finds this by argument-dependent lookup and prints readable lines when a comparison
// fails. It narrows the texts because a char stream cannot print char16_t strings.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << plat::Narrow(line.sender) << ": " << plat::Narrow(line.text) << " (" << line.flags << ")";
}

// Two complete services live in this one process and talk through a loopback session server.
// Nothing moves by itself: a test acts on a session, then Pump carries the network notices of both
// hosts to their sessions until a condition holds, and Shown or WaitShown reads what the clients
// would have seen. Each host has its own clients, friends and events, but the user settings are a
// singleton that both sides share.
class ChatSessionTest : public qtest::IsolatedTest {
protected:
    // The server starts first because the sessions need its port. A fatal failure in here keeps
    // the test body from running.
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(central_.Start());
        a_ = std::make_unique<TestSessionHost>();
        b_ = std::make_unique<TestSessionHost>();
        Online(*a_, kA, kB, u"Anna");
        Online(*b_, kB, kA, u"Bert");
    }
    void TearDown() override {
        // Sessions go before the hosts they were constructed with a reference to. The resets are
        // explicit because the members' own destructors would run only after
        // IsolatedTest::TearDown.
        boardA_.reset();
        boardB_.reset();
        chatA_.reset();
        chatB_.reset();
        a_.reset();
        b_.reset();
        CZTUserConfigManager::GetInstance()->Forget();
        IsolatedTest::TearDown();
    }
    // Gives a host one identity and one friend, the other side. The identity's codes (kGame, 1)
    // must match the own codes passed to the session constructors, and its nickname replaces the
    // sender a test passes to Say. Status 10 stands for online in these tests; the failed-session
    // test sets the friend to 14 to make the peer offline.
    static void Online(TestSessionHost& host, uint64_t self, uint64_t friendKey, const char16_t* nickname) {
        CZTClient& service = host.service();
        service.SetStatus(10);
        service.selfInfo().userKey = self;
        CZTVirtualUserInfo identity;
        identity.uGameCode = kGame;
        identity.uVirtualIDcode = 1;
        identity.szNickName = nickname;
        service.myVirtualUsers().push_back(identity);
        CZTRealFriendInfo f;
        f.userKey = friendKey;
        f.status = 10;
        ASSERT_TRUE(service.friendCore().AddRealFriend(f));
    }
    // Registers the test process as a client that shows chat. Without it the service counts as
    // having no chat client: it answers the first message with a notice and leaves the room, so
    // tests about anything else attach one to each side that receives messages.
    static void AttachChatClient(TestSessionHost& host) {
        ASSERT_TRUE(host.service().clients().Attach(plat::CurrentProcessId(), CZTChatSession::kChatClientFlag, kGame));
    }
    // The filtered words: nicknames may not hold "nick"; game 0x20000's texts may not hold "bad".
    static void LoadWords(CZTClient& service) {
        COSmartStream out;
        out.WriteDWord(2);
        out.WriteDWord(2);
        out.WriteDWord(0x10020000);
        out.WriteDWord(kGame);
        out.WriteDWord(2);
        out.WriteDWord(1);
        out.WriteString(u"nick");
        out.WriteDWord(1);
        out.WriteString(u"bad");
        // The stream is sealed only after its last field, then written to the path this service
        // reads, and loaded last. The fields carry no names, so their order and widths are the
        // format.
        ASSERT_TRUE(out.Seal(true, true, true, 0));
        ASSERT_TRUE(WriteSealedFile(plat::Narrow(service.wordFilterPath()), out));
        ASSERT_TRUE(service.LoadWordFilter());
    }

    // Anna asks for the chat; her room waits on the session server for Bert, invited.
    void MakeA(bool connect = true) {
        // Serial key 1001 is what calls to this chat are addressed with. Key, address and invitee
        // are set even when connect is false: the session then stays at kStatus_ConnectionFailed,
        // and the failed-session test later has it reconnect with these same values.
        chatA_ = std::make_unique<CZTChatSession>(*a_, 1001, 0, 0, kGame, 1, kB, kGame, 1);
        chatA_->SetSessionKey(kKey, true);
        chatA_->SetServerAddress(u"127.0.0.1", central_.Port());
        chatA_->AddInvitee(kB, kGame, 1);
        if (connect) chatA_->Connect();
    }
    // Bert takes the invitation and joins.
    void JoinB() {
        // The third argument marks this side as invited, and SetSessionKey gets false where the
        // maker of the room gets true. Call this only once Anna's session is inviting, so that the
        // room for kKey exists.
        chatB_ = std::make_unique<CZTChatSession>(*b_, 2001, 1, 0, kGame, 1, kA, kGame, 1);
        chatB_->SetSessionKey(kKey, false);
        chatB_->SetServerAddress(u"127.0.0.1", central_.Port());
        ASSERT_TRUE(chatB_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    }
    void Meet() {
        MakeA();
        ASSERT_TRUE(Pump([&] { return chatA_->status() == CZTSession::kStatus_Inviting; }));
        JoinB();
        ASSERT_TRUE(Pump([&] { return Established(chatA_) && Established(chatB_); }));
    }
    static bool Established(const std::unique_ptr<CZTChatSession>& chat) {
        return chat && chat->status() == CZTSession::kStatus_SessionEstablished;
    }
    // Enters through OnFunc like a client's call. The call has to come back handled with result 1
    // whether the message was sent, queued or answered by a "_SYSTEM_" line. The default sender is
    // no user's nickname, so a line shown under Anna's name proves the renaming.
    static void Say(CZTChatSession& chat, const char16_t* text, const char16_t* sender = u"anyone",
                    uint32_t process = 0) {
        CZTChatMessage message;
        message.szSenderName = sender;
        message.text = text;
        CZTCSSendChatMessageFunc call(chat.serialKey(), message);
        call.callerValue = process;
        EXPECT_EQ(chat.OnFunc(call), 1u);
        EXPECT_EQ(call.handled, 1u);
        EXPECT_EQ(call.replyResult, 1u);
    }

    // Tests the condition before anything else and again after each round over both hosts. The
    // condition may therefore have effects of its own, such as collecting lines, but must bear
    // being called many times. Returns false once the bound has passed.
    bool Pump(const std::function<bool()>& done, int boundMs = kBound) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            const std::array<CZTSession*, 2> sessionsA = {chatA_.get(), boardA_.get()},
                                             sessionsB = {chatB_.get(), boardB_.get()};
            for (auto [host, sessions] : {std::pair{a_.get(), sessionsA}, std::pair{b_.get(), sessionsB}}) {
                // A host without sessions is skipped so that its notices stay queued; taking one
                // here would lose it, as nobody could handle it.
                if (!sessions[0] && !sessions[1]) continue;
                // The chat and the whiteboard of a host share one notice queue, so the notice is
                // handed to the session that owns the connection. Raw members are not served here
                // and need their own Settle.
                if (const CConnectionNotice n = host->NextNotice(5)) {
                    for (CZTSession* session : sessions)
                        if (session && n.connection == session->connection()) session->HandleNetworkEvent(n.kind, n.error);
                }
            }
        }
        return true;
    }
    // Takes what arrives within `ms`: what should not come stays unseen.
    void Settle(int ms) { Pump([] { return false; }, ms); }

    // The chat lines (0xA101) a host's clients were shown since the last look, and the other event codes.
    static std::vector<Line> Shown(TestSessionHost& host, std::vector<uint32_t>* others = nullptr) {
        // Needed before host.events is read; tests that look at the list themselves make the same
        // call first.
        host.TakeEventCodes();
        std::vector<Line> lines;
        for (auto& event : host.events) {
            if (auto* chat = dynamic_cast<CZTCSChatMessageReceivedEvent*>(event.get())) {
                lines.push_back({std::u16string(chat->message.szSenderName.view()),
                                 std::u16string(chat->message.text.view()), chat->message.messageFlags});
            } else if (others && event->code != 0xA005) {
                // Code 0xA005 is filtered out, so a test cannot look for it through `others`.
                others->push_back(event->code);
            }
        }
        // Each look starts from an empty list. Events other than chat lines are gone after a call
        // without `others`, so a test that wants them must pass it on the call that drains them.
        host.events.clear();
        return lines;
    }
    // Waits until the host was shown `count` lines in all; those lines.
    std::vector<Line> WaitShown(TestSessionHost& host, std::size_t count) {
        // Lines are gathered over many rounds because each look empties the host's list. After the
        // bound it returns what did come, which lets the caller's comparison show the difference.
        // It stops at `count`, so a later duplicate is seen only by a Settle and another look.
        std::vector<Line> lines;
        Pump([&] {
            for (Line& line : Shown(host)) lines.push_back(std::move(line));
            return lines.size() >= count;
        });
        return lines;
    }

    // Declared in order of dependence: destruction runs backwards, so the boards and chats go
    // first, then the hosts, then the server, even when SetUp stopped halfway.
    qmsg::SessionServer central_;
    std::unique_ptr<TestSessionHost> a_, b_;
    std::unique_ptr<CZTChatSession> chatA_, chatB_;
    std::unique_ptr<CZTWBSession> boardA_, boardB_;
};

TEST_F(ChatSessionTest, WhatIsWrittenBeforeTheEstablishmentGoesOutOnceInOrderAndTheSendersAreRenamed) {
    AttachChatClient(*a_);
    AttachChatClient(*b_);
    a_->service().statistics().SetEnabled(true);
    b_->service().statistics().SetEnabled(true);
    MakeA();
    ASSERT_EQ(chatA_->status(), uint32_t(CZTSession::kStatus_Connecting));
    // "one" and "three" are to go out under Anna's name, while "_OPEN_" is a sender the service
    // keeps. Still connecting, all three are only queued.
    Say(*chatA_, u"one");
    Say(*chatA_, u"two", u"_OPEN_");
    Say(*chatA_, u"three");
    EXPECT_EQ(chatA_->pendingCount(), 3u);
    EXPECT_TRUE(Shown(*a_).empty());  // nothing is shown before it went out
    ASSERT_TRUE(Pump([&] { return chatA_->status() == CZTSession::kStatus_Inviting; }));
    JoinB();
    const std::vector<Line> expected = {{Named(u"Anna"), u"one"}, {u"_OPEN_", u"two"}, {Named(u"Anna"), u"three"}};
    EXPECT_EQ(WaitShown(*b_, 3), expected);
    EXPECT_EQ(WaitShown(*a_, 3), expected);
    EXPECT_EQ(chatA_->pendingCount(), 0u);
    // Established now: a message goes at once, both ways, and only a renamed one is counted.
    Say(*chatB_, u"four", u"x");
    const Line four = {Named(u"Bert"), u"four"}, five = {u"_OPEN_", u"five"};
    EXPECT_EQ(WaitShown(*a_, 1), std::vector<Line>{four});
    Say(*chatA_, u"five", u"_OPEN_");
    EXPECT_EQ(WaitShown(*a_, 1), std::vector<Line>{five});
    EXPECT_EQ(WaitShown(*b_, 2), (std::vector<Line>{four, five}));
    // WaitShown returned as soon as its count was reached; this extra time lets a message sent
    // twice show up.
    Settle(200);
    EXPECT_TRUE(Shown(*a_).empty());
    EXPECT_TRUE(Shown(*b_).empty());  // each once
    // Bert's "four" was renamed from "x" while established, which counts 1. Anna's "one" and
    // "three" were renamed but queued, and "five" kept its "_OPEN_", which leaves her at 0.
    EXPECT_EQ(b_->service().statistics().Queued(), 1u);
    EXPECT_EQ(a_->service().statistics().Queued(), 0u);  // the queued ones were not established yet
}

TEST_F(ChatSessionTest, AServiceWithoutAChatClientAnswersAMessageWithOneNoticeAndLeavesButANoticeNever) {
    MakeA();
    ASSERT_TRUE(Pump([&] { return chatA_->status() == CZTSession::kStatus_Inviting; }));
    // A bare packet-level member takes Bert's place, so the test sees exactly what Anna's service
    // sends. Anna has no chat client attached.
    qsession::RawMembers raw;
    auto& rita = raw.Connect(central_.Port());
    qsession::RawMembers::Send(rita, qsession::Join(kKey, qsession::Member(kB, u"Rita")));
    // Takes the join reply out of the received packets, so that the emptiness check below speaks
    // only about an answer to the notice.
    ASSERT_TRUE(raw.Next<CReplySessionRequestPacket>(rita));
    ASSERT_TRUE(Pump([&] { return Established(chatA_); }));
    // Written in lower case to show that the reserved sender is recognised whatever its case.
    qsession::RawMembers::Send(rita, qsession::Chat(u"_notice_", u"away"));
    Settle(300);
    raw.Settle(100);
    EXPECT_TRUE(rita.received.empty());  // not answered, and Anna stays
    EXPECT_EQ(chatA_->status(), uint32_t(CZTSession::kStatus_SessionEstablished));
    qsession::RawMembers::Send(rita, qsession::Chat(u"Rita", u"hello"));
    // Both ends need driving: Pump moves Anna's side, and raw.Settle inside the condition reads
    // what reached Rita.
    ASSERT_TRUE(Pump([&] {
        raw.Settle(5);
        return !rita.received.empty();
    }));
    auto answer = raw.Next<CChatMessagePacket>(rita);
    ASSERT_TRUE(answer);
    const auto& message = static_cast<CChatMessagePacket&>(*answer).message;
    EXPECT_EQ(message.szSenderName.view(), u"_NOTICE_");
    // The notice is filled with the bare nickname, not with the suffixed name that Named would
    // give.
    EXPECT_EQ(std::u16string(message.text.view()),
              plat::FormatWide(ClientText(CZTChatSession::kNoticeString), u"Anna"));
    EXPECT_EQ(message.uGameCode, kGame);
    ASSERT_TRUE(Pump([&] { return !chatA_->alive(); }));  // left after its answer
}

TEST_F(ChatSessionTest, TwoServicesWithoutChatClientsExchangeOneNoticeAndNoMore) {
    Meet();
    CZTChatMessage hello;  // written by Anna's service itself, as a whiteboard's line is
    hello.szSenderName = u"Anna";
    hello.text = u"hello";
    // Called directly instead of through OnFunc, so no renaming takes place and the line is later
    // shown as plain "Anna".
    chatA_->SendChatMessage(hello);
    const std::u16string notice = plat::FormatWide(ClientText(CZTChatSession::kNoticeString), u"Bert");
    // An empty text would let the comparison below pass without any wording, so it is ruled out
    // first.
    ASSERT_FALSE(notice.empty());
    // Bert's side shows only its own notice, not the "hello" that caused it, and then leaves.
    // Anna's side has no client either, yet it neither answers that notice nor leaves because of
    // it.
    EXPECT_EQ(WaitShown(*b_, 1), (std::vector<Line>{{u"_NOTICE_", notice}}));
    ASSERT_TRUE(Pump([&] { return !chatB_->alive(); }));
    Settle(300);
    EXPECT_EQ(Shown(*a_), (std::vector<Line>{{u"Anna", u"hello"}}));  // the notice came to no client
    EXPECT_TRUE(Shown(*b_).empty());
    EXPECT_TRUE(chatA_->alive());
}

TEST_F(ChatSessionTest, AnInvitedChatClosesItselfWhenThePartnerLeavesBeforeAnythingWasSaid) {
    // With a client attached, Bert's session has no reason to leave for want of one; its closing
    // can only come from the partner's leaving.
    AttachChatClient(*b_);
    Meet();
    chatA_->WantClose(false);
    ASSERT_TRUE(Pump([&] { return !chatB_->alive(); }));
    std::vector<uint32_t> events;
    Shown(*b_, &events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0xA007u), 0);  // not reported: closed
}

TEST_F(ChatSessionTest, OnceSomethingWasSaidThePartnersLeavingIsOnlyReported) {
    AttachChatClient(*a_);
    AttachChatClient(*b_);
    Meet();
    Say(*chatA_, u"hi");
    // The line must have reached Bert before Anna leaves, otherwise his session would still be one
    // in which nothing was said and would close itself.
    ASSERT_EQ(WaitShown(*b_, 1).size(), 1u);
    chatA_->WantClose(false);
    std::vector<uint32_t> events;
    ASSERT_TRUE(Pump([&] {
        Shown(*b_, &events);
        return std::count(events.begin(), events.end(), 0xA007u) == 1;
    }));
    EXPECT_TRUE(chatB_->alive());
    EXPECT_EQ(chatB_->status(), uint32_t(CZTSession::kStatus_SessionEstablished));
}

// With the chat log on, what is shown goes into the log of the conversation with the partner,
// written when the partner leaves.
TEST_F(ChatSessionTest, WithTheChatLogOnAShownMessageIsWrittenWhenThePartnerLeaves) {
    ChatLogWriter writer;
    // The hook is static, so this one writer serves the sessions of both sides.
    CZTChatSession::SetChatLogHook(&writer);
    const std::string folder = root() + "/chat logs";
    CZTUserConfigManager& settings = *CZTUserConfigManager::GetInstance();
    ASSERT_EQ(settings.OnChangeLocalConfigFunc(CZTUserConfigManager::kChatLogSwitch, u"1", false), 1u);
    ASSERT_EQ(settings.OnChangeLocalConfigFunc(CZTUserConfigManager::kChatLogFolder, plat::Widen(folder).c_str(),
                                               false),
              1u);
    AttachChatClient(*a_);
    AttachChatClient(*b_);
    Meet();
    Say(*chatA_, u"see you in the log");
    ASSERT_EQ(WaitShown(*b_, 1).size(), 1u);
    chatA_->WantClose(false);
    const auto logged = [&] {
        std::error_code error;
        // With the error code, a folder not yet created gives an empty iteration instead of an
        // exception, and the poll simply tries again.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            // The file name must begin with the partner's name, so "Anna@" selects the log of
            // Bert's conversation. Both sides use the same folder because they share the settings.
            if (entry.path().extension() != ".xml" || entry.path().filename().string().rfind("Anna@", 0) != 0) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("see you in the log") != std::string::npos) return true;
        }
        return false;
    };
    // The result is stored so that the hook is removed before anything is reported and before
    // `writer`, a local, is destroyed.
    const bool written = Pump(logged);
    CZTChatSession::SetChatLogHook(nullptr);
    EXPECT_TRUE(written) << "no log of the conversation with Anna in " << folder;
}

TEST_F(ChatSessionTest, SettingsFiveAndSixMaskTheOwnAndTheOthersMessagesAndTheFlagMarksARestrictedWord) {
    AttachChatClient(*a_);
    AttachChatClient(*b_);
    // Each service loads its own filter, so both need the words although they run in one process.
    LoadWords(a_->service());
    LoadWords(b_->service());
    CZTUserConfigManager& settings = *CZTUserConfigManager::GetInstance();
    ASSERT_EQ(settings.OnChangeLocalConfigFunc(CZTUserConfigManager::kMaskOwnWords, u"1", false), 1u);
    Meet();
    Say(*chatA_, u"a bad word");  // Anna's own
    const std::vector<Line> own = WaitShown(*a_, 1);
    ASSERT_EQ(own.size(), 1u);
    // Only the difference is checked; the form of the masked text is left open.
    EXPECT_NE(own[0].text, u"a bad word");
    EXPECT_EQ(own[0].flags, CZTChatSession::kRestrictedWordFlag);
    // Bert's settings are the same process's: his own message is masked, Anna's is not.
    EXPECT_EQ(WaitShown(*b_, 1), (std::vector<Line>{{Named(u"Anna"), u"a bad word", CZTChatSession::kRestrictedWordFlag}}));
    // The first setting goes off before the other goes on, so each half tests one alone. With only
    // the second on, Bert's "bad news" is masked at Anna's side and plain at his own; the flag is
    // set in either case.
    ASSERT_EQ(settings.OnChangeLocalConfigFunc(CZTUserConfigManager::kMaskOwnWords, u"0", false), 1u);
    ASSERT_EQ(settings.OnChangeLocalConfigFunc(CZTUserConfigManager::kMaskOthersWords, u"1", false), 1u);
    Say(*chatB_, u"bad news");
    const std::vector<Line> atA = WaitShown(*a_, 1);
    ASSERT_EQ(atA.size(), 1u);
    EXPECT_NE(atA[0].text, u"bad news");  // another's, masked
    EXPECT_EQ(WaitShown(*b_, 1), (std::vector<Line>{{Named(u"Bert"), u"bad news", CZTChatSession::kRestrictedWordFlag}}));
}

TEST_F(ChatSessionTest, APeersSystemLineIsDroppedAndItsNoticeShown) {
    AttachChatClient(*a_);
    Meet();
    // The packets are put straight on Bert's connection, past his session's own handling, so the
    // senders arrive as written. The notice goes last as a marker: packets arrive in order, so
    // once it is shown the two system lines have already been dealt with.
    auto* spoof = qsession::Chat(u"_SYSTEM_", u"your account is closed");
    auto* spoofToo = qsession::Chat(u"_System_", u"your password has expired");
    auto* notice = qsession::Chat(u"_NOTICE_", u"away");
    for (CSPacket* p : std::initializer_list<CSPacket*>{spoof, spoofToo, notice}) {
        chatB_->connection()->Send(p);
        p->Release();
    }
    EXPECT_EQ(WaitShown(*a_, 1), (std::vector<Line>{{u"_NOTICE_", u"away"}}));
    Settle(200);
    EXPECT_TRUE(Shown(*a_).empty());
}

// In a session of two every line but a notice is the partner's: one under another name (the user's
// own here) shows under the partner's, one under the partner's name, with its game suffix, as sent.
TEST_F(ChatSessionTest, InASessionOfTwoALineUnderAnotherNameShowsUnderThePartners) {
    AttachChatClient(*a_);
    Meet();
    // "Anna" is not the partner's name and turns into "Bert". "Bert@Game" already is his name with
    // a suffix and stays untouched.
    for (const char16_t* sender : {u"Anna", u"Bert@Game"}) {
        CSPacket* p = qsession::Chat(sender, u"hello");
        chatB_->connection()->Send(p);
        p->Release();
    }
    EXPECT_EQ(WaitShown(*a_, 2), (std::vector<Line>{{u"Bert", u"hello"}, {u"Bert@Game", u"hello"}}));
}

TEST_F(ChatSessionTest, AFailedSessionShowsTheCannotSendLineForAnOfflinePeerAndReconnectsForAnOnlineOne) {
    MakeA(false);
    ASSERT_EQ(chatA_->status(), uint32_t(CZTSession::kStatus_ConnectionFailed));
    // The send path looks at the friend's status when the session has failed: offline, the message
    // is given up for the "_SYSTEM_" line and not queued.
    a_->service().friendCore().FindRealFriend(kB)->status = 14;
    Say(*chatA_, u"are you there");
    EXPECT_EQ(Shown(*a_), (std::vector<Line>{{u"_SYSTEM_", ClientText(CZTChatSession::kCannotSendString)}}));
    EXPECT_EQ(chatA_->pendingCount(), 0u);
    // Online again: the message waits for the room the reconnect makes, and Bert is invited there.
    a_->service().friendCore().FindRealFriend(kB)->status = 10;
    // The same session now starts a reconnect and keeps the message. Bert's invitation follows
    // once the room exists, so it is checked only after the status is inviting.
    Say(*chatA_, u"now?");
    EXPECT_TRUE(Shown(*a_).empty());
    EXPECT_EQ(chatA_->pendingCount(), 1u);
    ASSERT_TRUE(Pump([&] { return chatA_->status() == CZTSession::kStatus_Inviting; }));
    ASSERT_EQ(a_->invitations.size(), 1u);
    EXPECT_EQ(a_->invitations[0].invitation.peerUserKey, kB);
}

TEST_F(ChatSessionTest, AnInvitationBeforeTheEstablishmentShowsTheLineAndSendsNothing) {
    MakeA(false);
    const std::vector<Line> refused = {{u"_SYSTEM_", ClientText(CZTChatSession::kInviteFailString)}};
    // A third user is invited, once in the failed state and once while inviting, each time through
    // a different call. Both are refused with the same line, and both still reply 1.
    CZTGSInviteUserFunc failed(1001, 0x0C0000000CULL, kGame, 1);
    EXPECT_EQ(chatA_->OnFunc(failed), 1u);
    EXPECT_EQ(failed.replyResult, 1u);
    EXPECT_EQ(Shown(*a_), refused);
    chatA_->Connect();
    ASSERT_TRUE(Pump([&] { return chatA_->status() == CZTSession::kStatus_Inviting; }));
    // Bert's own invitation may already be in the list, so the count is compared with this one
    // rather than with zero.
    const std::size_t before = a_->invitations.size();
    CZTGSInviteUserExFunc inviting(1001, 0x0C0000000CULL, kGame, 1, kGame, 1);
    EXPECT_EQ(chatA_->OnFunc(inviting), 1u);
    EXPECT_EQ(inviting.replyResult, 1u);
    EXPECT_EQ(Shown(*a_), refused);
    EXPECT_EQ(a_->invitations.size(), before);
}

TEST_F(ChatSessionTest, AMultiChatTellsItsCreationOnceEstablished) {
    // No peer and no invitee: the session is established with its maker alone. 4242 is the serving
    // process id, which the creation event hands back as its number.
    chatA_ = std::make_unique<CZTChatSession>(*a_, 1001, 0, 4242, kGame, 1, 0, 0, 0);
    chatA_->SetSessionKey(kKey, true);
    chatA_->SetServerAddress(u"127.0.0.1", central_.Port());
    chatA_->SetMultiChat();
    EXPECT_TRUE(chatA_->multiCreatedPending());
    chatA_->Connect();
    ASSERT_TRUE(Pump([&] { return Established(chatA_); }));
    a_->TakeEventCodes();
    std::vector<uint32_t> numbers;
    for (auto& event : a_->events) {
        if (auto* made = dynamic_cast<CZTCSMultiChatCreatedEvent*>(event.get())) numbers.push_back(made->number);
    }
    EXPECT_EQ(numbers, std::vector<uint32_t>{4242});
    EXPECT_FALSE(chatA_->multiCreatedPending());
}

// A whiteboard tied to the chat: the serial key of the chat told at its creation and asked for
// until the chat is gone. Bert's side shows no whiteboards: his board says so in the chat and
// leaves, never announced as established.
TEST_F(ChatSessionTest, AWhiteboardWithoutAClientThatShowsItSaysSoInTheChatAndLeaves) {
    constexpr uint64_t kBoardKey = kKey + 1;
    AttachChatClient(*a_);
    AttachChatClient(*b_);
    Meet();
    // The board finds its chat through the host's session list by kKey, so each chat has to be in
    // the list before its board is made.
    a_->sessions.push_back(chatA_.get());
    b_->sessions.push_back(chatB_.get());
    a_->service().clients().Detach(plat::CurrentProcessId());  // Anna's client shows both
    // Only Anna's client gets the whiteboard flag. Bert's keeps the chat flag alone, which is what
    // makes his board leave.
    ASSERT_TRUE(a_->service().clients().Attach(plat::CurrentProcessId(),
                                               CZTChatSession::kChatClientFlag | kSessionFlagWhiteboard, kGame));
    a_->TakeEventCodes();
    a_->events.clear();
    boardA_ = std::make_unique<CZTWBSession>(*a_, 1002, kKey, 0, 0, kGame, 1, kB, kGame, 1);
    a_->TakeEventCodes();
    ASSERT_EQ(a_->events.size(), 2u);  // 0xA001, then the chat's serial key
    auto* told = dynamic_cast<CZTWSAssocSerialKeyEvent*>(a_->events[1].get());
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->uSerialKey, 1002u);
    EXPECT_EQ(told->number, 1001u);
    a_->events.clear();
    boardA_->SetSessionKey(kBoardKey, true);
    boardA_->AddInvitee(kB, kGame, 1);
    ASSERT_TRUE(boardA_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return boardA_->status() == CZTSession::kStatus_Inviting; }));
    Shown(*b_);
    boardB_ = std::make_unique<CZTWBSession>(*b_, 2002, kKey, 1, 0, kGame, 1, kA, kGame, 1);
    boardB_->SetSessionKey(kBoardKey, false);
    ASSERT_TRUE(boardB_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return boardB_->status() == CZTSession::kStatus_Closed; }));
    // The second argument is empty, so the text begins with "Bert()".
    const std::u16string notice = plat::FormatWide(
        u"%s(%s) 님은 현재 칠판을 사용하실 수 없습니다. 칠판을 사용하시려면 셀린 메신저를 실행해야 합니다.",
        u"Bert", u"");
    EXPECT_EQ(WaitShown(*a_, 1), (std::vector<Line>{{u"_NOTICE_", notice}}));
    std::vector<uint32_t> others;
    EXPECT_EQ(Shown(*b_, &others), (std::vector<Line>{{u"_NOTICE_", notice}}));  // and shown where it was sent
    for (const auto& event : b_->events) EXPECT_NE(event->code, 0xA002u);
    EXPECT_TRUE(Established(chatA_));
    EXPECT_TRUE(Established(chatB_));

    // The chat is looked up on each call and not remembered: 1001 while it is in the list, and 0
    // once the list is empty, with the call still handled.
    CZTWSGetAssocSerialKeyFunc asked(1002);
    boardA_->OnFunc(asked);
    EXPECT_EQ(asked.assocSerialKey, 1001u);
    a_->sessions.clear();  // the chat closed and went
    CZTWSGetAssocSerialKeyFunc again(1002);
    boardA_->OnFunc(again);
    EXPECT_EQ(again.handled, 1u);
    EXPECT_EQ(again.assocSerialKey, 0u);
}

// A declined whiteboard says who declined in the chat, tells the clients, and leaves.
TEST_F(ChatSessionTest, ADeclinedWhiteboardSaysWhoDeclinedInTheChatAndLeaves) {
    AttachChatClient(*a_);
    AttachChatClient(*b_);
    Meet();
    a_->sessions.push_back(chatA_.get());
    boardA_ = std::make_unique<CZTWBSession>(*a_, 1002, kKey, 0, 0, kGame, 1, kB, kGame, 1);
    boardA_->SetSessionKey(kKey + 1, true);
    boardA_->AddInvitee(kB, kGame, 1);
    ASSERT_TRUE(boardA_->ConnectToSessionServer(u"127.0.0.1", central_.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return boardA_->status() == CZTSession::kStatus_Inviting; }));
    // Drops what the board has reported so far, so the events checked below come from the refusal.
    Shown(*a_);
    // The refusal is delivered by a direct call. The two names differ in case to show that the
    // notice takes the second one.
    boardA_->OnInviteRejected(u"bert", u"Bert", 1);
    const std::vector<Line> notice = {{u"_NOTICE_", u"Bert 님은 현재 칠판을 사용하실 수 없습니다."}};
    EXPECT_EQ(WaitShown(*b_, 1), notice);
    std::vector<uint32_t> others;
    EXPECT_EQ(Shown(*a_, &others), notice);
    EXPECT_NE(std::find(others.begin(), others.end(), 0xA00Au), others.end());
    ASSERT_TRUE(Pump([&] { return boardA_->status() == CZTSession::kStatus_Closed; }));
    EXPECT_TRUE(Established(chatA_));
}

}  // namespace
