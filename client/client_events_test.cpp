// The event side of the client object: which windows receive an event, the pass-on flag and the
// value afterwards, the friend-request queue and the heap copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/client_object.h"
#include "config/log_report_manager.h"
#include "config/path_utils.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "serial/events/report_events.h"
#include "platform/host_window.h"
#include "platform/testing/recording_window.h"
#include "client/client_call_testing.h"
#include "serial/events/event_factory.h"
#include "serial/events/friend_events.h"
#include "serial/events/connection_events.h"
#include "serial/events/message_events.h"
#include "serial/simple_stream.h"

namespace {

// Drives the client object's OnEvent with hand-made events and checks what recording windows
// receive, what OnEvent returns and what state is left. The fixture holds one client, two windows
// and a clock the tests move by hand; table-driven tests build a new client and window per row so
// that no row sees another's messages. Posting is checked by waiting on a window and then reading
// its message list, whose wParam is the event code and whose lParam is a block on loan from the
// client's handedOut list. The last fixture checks log dumps by counting files on disk.
class ClientEventsTest : public ::testing::Test {
protected:
    ClientEventsTest() {
        for (auto& w : windows_)
            w = std::make_unique<qtest::RecordingWindow>(
                [this](intptr_t block) { freed_ += client_.handedOut().Free(reinterpret_cast<void*>(block)) ? 1 : 0; });
        // Replay periods are measured on now_, so a test passes time by adding to it instead of
        // sleeping.
        client_.SetTickSource([this] { return now_; });
    }
    // The foreground window is set through a free function, not on the client, so it is put back
    // to none for the next test.
    ~ClientEventsTest() override { plat::SetForegroundWindow(0); }

    // Window 0 is registered first and is therefore the one that gets events sent to a single
    // window; the differing message numbers show which registration a post used.
    void RegisterBoth(uint32_t flags) {
        client_.Initialize(0x10300, flags);
        client_.RegisterCallback(windows_[0]->handle(), 0x401);
        client_.RegisterCallback(windows_[1]->handle(), 0x402);
    }
    // Messages that reached each window within a short wait.
    std::pair<std::size_t, std::size_t> Received(std::size_t first, std::size_t second) {
        // The counts are totals since the window was made, so a later call must pass the running
        // total. An expected zero gets only 20 ms, as there is nothing to wait for.
        windows_[0]->WaitFor(first, first ? 2000 : 20);
        windows_[1]->WaitFor(second, second ? 2000 : 20);
        return {windows_[0]->messages().size(), windows_[1]->messages().size()};
    }

    CZTClientObject client_;
    uint32_t now_ = 1;
    int freed_ = 0;
    // Declared last and so destroyed first: the callback in each window uses client_ and freed_,
    // which must still exist then.
    std::unique_ptr<qtest::RecordingWindow> windows_[2];
};

std::unique_ptr<CZTEvent> Make(uint32_t code) { return CreateEventByCode(EventCode(code)); }

// Covers the three ways out of OnEvent. For 0x1007 with two readers left and no window in front
// nothing is posted and 1 is returned; with one reader left the first window gets it and 0 is
// returned. The broadcast 0x1011 reaches both windows and still returns 1.
TEST_F(ClientEventsTest, DeliveryFollowsBroadcastForegroundAndFlagRules) {
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t flags;
        uint32_t receiversLeft;
        bool ourWindowInFront;
        std::size_t first, second;
        // What OnEvent must return: 1 leaves the event to the next library, 0 ends its way here.
        int passOn;
    };
    const Case cases[] = {
        {"broadcast to all", 0x1011, 0, 3, false, 1, 1, 1},
        {"foreground rule, neither front nor last", 0x1007, 0, 2, false, 0, 0, 1},
        {"foreground rule, last reader", 0x1007, 0, 1, false, 1, 0, 0},
        {"foreground rule, our window in front", 0x1007, 0, 3, true, 1, 0, 0},
        {"friend request without its flag", 0x1005, 0, 1, false, 0, 0, 1},
        {"friend request with its flag", 0x1005, 0x8, 1, false, 1, 0, 0},
        {"custom notification without its flag", 0x1014, 0, 1, false, 0, 0, 1},
        {"custom notification with its flag", 0x1014, 0x8000, 1, false, 1, 1, 1},
        {"unknown messenger code passes on", 0x10FF, 0, 1, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTClientObject client;
        qtest::RecordingWindow a, b;
        client.Initialize(0x10300, c.flags);
        client.RegisterCallback(a.handle(), 0x401);
        client.RegisterCallback(b.handle(), 0x402);
        // It is window b that is put in front, while the case expects the message at a: the rule
        // asks whether a window of ours is in front, not which, and the post goes to the first one
        // registered.
        plat::SetForegroundWindow(c.ourWindowInFront ? b.handle() : 0);
        auto event = Make(c.code);
        // The factory has no class for 0x10FF, so that case uses a bare event, which is enough
        // because the default branch reads no fields.
        if (!event) {
            event = std::make_unique<CZTEvent>(c.code);
        }
        EXPECT_EQ(client.OnEvent(*event, c.receiversLeft), c.passOn);
        a.WaitFor(c.first, c.first ? 2000 : 20);
        b.WaitFor(c.second, c.second ? 2000 : 20);
        EXPECT_EQ(a.messages().size(), c.first);
        EXPECT_EQ(b.messages().size(), c.second);
        for (const auto* w : {&a, &b})
            for (const auto& m : w->messages()) {
                EXPECT_EQ(m.wParam, c.code);
                // These windows have no freeing callback, so the test gives the blocks back
                // itself; success also proves that lParam names a block the client recorded.
                EXPECT_TRUE(client.handedOut().Free(reinterpret_cast<void*>(m.lParam)));
            }
        plat::SetForegroundWindow(0);
    }
}

TEST_F(ClientEventsTest, EachPostCarriesItsOwnCopyThatDecodesBackAndIsFreedOnce) {
    RegisterBoth(0);
    CZTNotifyEvent notice;
    notice.kind = 2;
    notice.uGameCode = 77;
    client_.OnEvent(notice, 1);
    ASSERT_EQ(Received(1, 1), std::make_pair(std::size_t(1), std::size_t(1)));
    const auto& m0 = windows_[0]->messages()[0];
    const auto& m1 = windows_[1]->messages()[0];
    // Two windows, two addresses: either host window can free its block without pulling it from
    // under the other.
    EXPECT_NE(m0.lParam, m1.lParam);
    EXPECT_EQ(m0.message, 0x401u);
    EXPECT_EQ(m1.message, 0x402u);
    DecodedEvent decoded = qtest::DecodePosted(m0);
    ASSERT_TRUE(decoded.accepted);
    EXPECT_EQ(static_cast<CZTNotifyEvent&>(*decoded.event).uGameCode, 77u);
    // Both blocks are still out, so decoding a posted message reads the block without giving it
    // back.
    EXPECT_EQ(client_.handedOut().Count(), 2u);
}

TEST_F(ClientEventsTest, AnInvitationIsTakenOnceAndAServerMessageOfKindSevenStopsRelogin) {
    // 0x1 is the bit InviteFlag gives for session type 1; without it the invitation would be left
    // alone.
    RegisterBoth(0x1);
    CZTInviteVirtualUserEvent invite;
    invite.sessionType = 1;
    EXPECT_EQ(client_.OnEvent(invite, 1), 1);  // passes on, marked taken
    EXPECT_EQ(invite.GetReturnValue(), 1);
    CZTInviteVirtualUserEvent taken;
    taken.sessionType = 1;
    // Stands for an invitation that an earlier reader took. Flag and reader count would both allow
    // it, so the value alone must stop the post.
    taken.SetReturnValue(1);
    client_.OnEvent(taken, 1);
    // One message after two invitations: only the untaken one was posted.
    EXPECT_EQ(Received(1, 0), std::make_pair(std::size_t(1), std::size_t(0)));

    CZTServerMessageEvent relogin;
    relogin.message.messageType = 7;
    client_.auth().primary().AdoptPassport(u"QS12:a:0:1:t");
    EXPECT_EQ(client_.OnLoginMessengerFunc(CZTLoginMessengerFunc(0)), 1u);  // turns automatic re-login on
    EXPECT_TRUE(client_.autoRelogin());
    client_.OnEvent(relogin, 1);
    EXPECT_FALSE(client_.autoRelogin());
    // The total is still one, so the kind 7 server message changed the setting without being
    // shown, though this client was the last reader.
    EXPECT_EQ(Received(1, 0), std::make_pair(std::size_t(1), std::size_t(0)));
}

TEST_F(ClientEventsTest, QueuedFriendRequestsReachOnlyAWindowRegisteredSoonAfterAReset) {
    // Flag 0x8 is needed even with no window: without it the 0x1005 case never reaches
    // ForwardEvent, where requests are queued.
    client_.Initialize(0x10300, 0x8);
    CZTRequestNewFriendEvent request;
    CZTNotifyEvent notice;
    client_.OnEvent(request, 1);
    client_.OnEvent(notice, 1);  // no window: dropped
    EXPECT_EQ(client_.queuedEvents(), 1u);

    client_.ResetCallback(0);
    // The reset took place at tick 1 and the registration comes at 5001, an age of 5000 ms, which
    // is still within the replay period.
    now_ += 5000;
    client_.RegisterCallback(windows_[0]->handle(), 0x401);
    EXPECT_EQ(client_.queuedEvents(), 0u);
    EXPECT_EQ(Received(1, 0).first, 1u);
    EXPECT_EQ(windows_[0]->messages()[0].wParam, 0x1005u);

    client_.ResetCallback(0);
    client_.OnEvent(request, 1);
    // The reset was at 5001 and the registration is at 20001, so the age is 15000 ms and the queue
    // is emptied without a post. Age counts from the reset, not from the request.
    now_ += 15000;
    client_.RegisterCallback(windows_[1]->handle(), 0x402);
    EXPECT_EQ(client_.queuedEvents(), 0u);
    EXPECT_EQ(Received(1, 0).second, 0u);  // too late: dropped
}

TEST_F(ClientEventsTest, ResetRemovesOneWindowOrAll) {
    RegisterBoth(0);
    // Removes only the pairs with this handle; the other window stays registered and must still
    // get the broadcast.
    client_.ResetCallback(windows_[0]->handle());
    CZTNotifyEvent notice;
    client_.OnEvent(notice, 1);
    EXPECT_EQ(Received(0, 1), std::make_pair(std::size_t(0), std::size_t(1)));
    client_.ResetCallback(0);
    client_.OnEvent(notice, 1);
    // Again a running total: window 1 keeps the one message from before, and the second notice
    // reached nobody.
    EXPECT_EQ(Received(0, 1), std::make_pair(std::size_t(0), std::size_t(1)));
}

// The codes and, for a reply or a close, the values the window got, in order.
std::vector<std::string> Told(const qtest::RecordingWindow& window) {
    std::vector<std::string> told;
    for (const auto& m : window.messages()) {
        DecodedEvent decoded = qtest::DecodePosted(m);
        // Codes come out in decimal: 0x1001 is 4097, 0x1002 is 4098 and 0x1003 is 4099. A refusal
        // with -2 therefore reads 4097=-2.
        std::string line = std::to_string(m.wParam);
        if (auto* reply = dynamic_cast<CZTMessengerReplyEvent*>(decoded.event.get()))
            line += "=" + std::to_string(reply->nResultCode);
        if (auto* closed = dynamic_cast<CZTMsgConnectionClosedEvent*>(decoded.event.get()))
            line += "=" + std::to_string(closed->reason);
        if (auto* refresh = dynamic_cast<CZTRefreshEvent*>(decoded.event.get())) line += "=" + std::to_string(refresh->kind);
        told.push_back(line);
    }
    return told;
}

// Walks a refused login through to its end: the refusal first, then a refresh of kind 3 and a
// single close with reason 2. Both rows expect the same list, so an earlier answered login must
// make no difference.
TEST_F(ClientEventsTest, ARefusedLoginEndsTheAttachmentAndTheEndIsToldOnce) {
    struct Case {
        const char* name;
        bool loggedIn;  // a login answered before
        std::vector<std::string> told;  // the refusal itself first: its code is the host's only cause
    } cases[] = {
        {"the first login", false, {"4097=-2", "4099=3", "4098=2"}},
        {"a login after an answered one", true, {"4097=-2", "4099=3", "4098=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTClientObject client;
        qtest::RecordingWindow window([&](intptr_t b) { client.handedOut().Free(reinterpret_cast<void*>(b)); });
        client.Initialize(0x10300, 0);
        client.RegisterCallback(window.handle(), 0x401);
        client.MarkHostLogin();
        client.SetLoggedIn(c.loggedIn);
        CZTMessengerReplyEvent refused(-2);
        client.OnEvent(refused, 1);
        EXPECT_FALSE(client.attached());
        EXPECT_EQ(client.closingReason(), 2u);
        // The service's close that follows the refusal ends nothing more.
        CZTMsgConnectionClosedEvent closed(0);
        // This close carries reason 0. As the refusal has already cleared the attachment, OnEvent
        // must not let it replace the stored reason 2.
        client.OnEvent(closed, 1);
        EXPECT_EQ(client.closingReason(), 2u);
        client.AnnounceAttachmentEnd();
        // Called a second time on purpose: the expected list holds only one 4098.
        client.AnnounceAttachmentEnd();
        // Waits for one message more than expected, so a surplus one has up to 200 ms to arrive
        // and make the comparison fail.
        window.WaitFor(c.told.size() + 1, 200);
        EXPECT_EQ(Told(window), c.told);
    }
}

// Runs each row through NoteWanted and then DeliverNote. No window is ever put in front, so an
// ordinary game needs receiversLeft of 1: a kind 2 note for 0x10300 fails with 3 and arrives with
// 1. Game 0x12101 gets its note even with 3 left.
TEST_F(ClientEventsTest, NotesFollowTheHostsFlagsTheirGameAndWhoReadsLast) {
    struct Case {
        const char* name;
        uint32_t clientGame, flags, kind, subKind, noteGame, receiversLeft;
        bool delivered;
    } cases[] = {
        {"kind 2 of another game", 0x10300, 0x40, 2, 0, 0x10400, 1, false},
        {"kind 2 of the client's game", 0x10300, 0x40, 2, 0, 0x10300, 3, false},  // nor in front nor last
        {"kind 2 of the client's game, last reader", 0x10300, 0x40, 2, 0, 0x10300, 1, true},
        {"kind 2 without its flag", 0x10300, 0x20, 2, 0, 0x10300, 1, false},
        {"kind 2 at the plug host, not last", 0x10001, 0x40, 2, 0, 0x10400, 2, false},
        {"kind 2 at the plug host, last", 0x10001, 0x40, 2, 0, 0x10400, 1, true},
        {"kind 1 at a host that shows every note", 0x12101, 0x20, 1, 0, 0, 3, true},
        {"kind 8", 0x10300, 0x20, 8, 0, 0, 1, true},
        {"kind 3 without its flag", 0x10300, 0x40, 3, 0, 0, 1, false},
        {"kind 6", 0x10300, 0x800, 6, 0, 0, 1, true},
        {"kind 7 of sub-kind 5 under the other flag", 0x10300, 0x2000, 7, 5, 0, 1, false},
        {"kind 7 of sub-kind 5", 0x10300, 0x4000, 7, 5, 0, 1, true},
        {"kind 9", 0x10300, 0xFFFFFFFF, 9, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The older and the newer note event must obey the same table, though they keep the note's
        // game in different fields.
        for (const uint32_t code : {0x1008u, 0x1016u}) {
            SCOPED_TRACE(code);
            CZTClientObject client;
            qtest::RecordingWindow window([&](intptr_t b) { client.handedOut().Free(reinterpret_cast<void*>(b)); });
            client.Initialize(c.clientGame, c.flags);
            client.RegisterCallback(window.handle(), 0x401);
            CZTNoteInfo2 note;
            note.type = c.kind;
            note.subType = c.subKind;
            // The 0x1016 case reads the game from the first recipient.
            note.recipients.push_back(CZTCharacter(c.noteGame, u"bob", u"", 1));
            CZTNoteInfo older(note);
            // The 0x1008 case reads the sender's game instead, so the row's game is set here
            // separately.
            older.senderGameCode = c.noteGame;
            CZTNoteInstantMsgEvent instant(older);
            CZTNoteInfoEvent info(note);
            // The casts give both branches of the conditional the same type, which binding one
            // base reference needs.
            CZTEvent& event = code == 0x1008 ? static_cast<CZTEvent&>(instant) : static_cast<CZTEvent&>(info);
            // A delivered note returns 0, since DeliverNote clears propagate.
            EXPECT_EQ(client.OnEvent(event, c.receiversLeft), c.delivered ? 0 : 1);  // an unwanted note passes on
            window.WaitFor(c.delivered ? 1 : 0, c.delivered ? 2000 : 20);
            EXPECT_EQ(window.messages().size(), c.delivered ? 1u : 0u);
        }
    }
}

TEST_F(ClientEventsTest, ANoteTextReachesTheWindowUnescapedAndAClanNoteCutAtItsMarker) {
    // 0x2020 joins 0x20 for the kind 1 note and 0x2000 for a clan note whose sub-kind isn't 5.
    client_.Initialize(0x10300, 0x2020);
    client_.RegisterCallback(windows_[0]->handle(), 0x401);
    const struct {
        uint32_t kind;
        const char16_t* sent;
        const char16_t* shown;
    } cases[] = {
        {1, u"a &lt;b&gt; &amp;amp; c\\\\d", u"a <b> &amp; c\\d"},
        {7, u"join us &amp; win%$#@!Clan$#%3$#%Boss", u"join us & win"},
    };
    // The first text shows that escapes are undone one level only: an ampersand escaped twice
    // comes out escaped once, and a doubled backslash comes out single. The second loses
    // everything from the marker on, while the escape before it is still undone.
    for (const auto& c : cases) {
        CZTNoteInfo2 note;
        note.type = c.kind;
        note.message = c.sent;
        CZTNoteInfoEvent event(note);
        client_.OnEvent(event, 1);
    }
    ASSERT_TRUE(windows_[0]->WaitFor(2, 20000));
    // Relies on the window listing messages in the order they were posted, so message i belongs to
    // row i.
    for (std::size_t i = 0; i < 2; ++i) {
        DecodedEvent decoded = qtest::DecodePosted(windows_[0]->messages()[i]);
        ASSERT_TRUE(decoded.accepted);
        EXPECT_EQ(static_cast<CZTNoteInfoEvent&>(*decoded.event).note.message.view(), cases[i].shown);
    }
}

TEST_F(ClientEventsTest, GuildPresenceIsKeptPerGuildAndToldInBothForms) {
    RegisterBoth(0);
    CZTGuildOnlineInfoEx guild;
    guild.guildKey = 0x500000001;
    guild.guildName = u"Owls";
    guild.members.resize(2);
    CZTGuildOnlineInfoExEvent first(guild);
    client_.OnEvent(first, 1);
    // Same guild key with one member instead of two, so the size tells later which record was
    // kept.
    guild.members.resize(1);
    CZTGuildOnlineInfoExEvent second(guild);
    client_.OnEvent(second, 1);
    // Two updates, each told in two forms, make four messages per window.
    ASSERT_EQ(Received(4, 4), std::make_pair(std::size_t(4), std::size_t(4)));
    for (const auto& w : windows_) {
        std::vector<uint32_t> codes;
        for (const auto& m : w->messages()) codes.push_back(uint32_t(m.wParam));
        EXPECT_EQ(codes, (std::vector<uint32_t>{0x1012, 0x100D, 0x1012, 0x100D}));
    }
    // Message 1 is the older form made from the first update, so this checks that the guild's name
    // survives the conversion.
    DecodedEvent older = qtest::DecodePosted(windows_[0]->messages()[1]);
    ASSERT_TRUE(older.accepted);
    EXPECT_EQ(static_cast<CZTGuildOnlineInfoEvent&>(*older.event).guild.guildName.view(), u"Owls");
    const auto kept = client_.GuildOnline(guild.guildKey);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->members.size(), 1u);  // the second record replaced the first
    // A guild that was never reported gives an empty optional, not a blank record.
    EXPECT_FALSE(client_.GuildOnline(7));
}

class ClientLogSyncTest : public qtest::IsolatedTest {};

// The log files of the client's ring in the region folder's "ExData".
std::size_t DumpedLogs() {
    std::u16string folder;
    if (!GetRegionFolder(folder, false)) return 0;
    std::error_code error;
    std::size_t count = 0;
    // With the error_code overload a missing folder yields an empty range instead of an exception,
    // so the count is 0 before the first dump. rfind with position 0 tests for the prefix alone.
    for (const auto& entry : std::filesystem::directory_iterator(plat::Narrow(folder) + "/ExData", error))
        count += entry.path().filename().string().rfind("BQL_1_", 0) == 0 ? 1 : 0;
    return count;
}

// Takes both roads to a dump, the manager's own request and the service's event. The exact counts
// need a region folder without earlier dumps.
TEST_F(ClientLogSyncTest, ASyncDumpsTheLinesBeforeTheWindowsHearOfIt) {
    CZTClientObject client;
    qtest::RecordingWindow window([&](intptr_t b) { client.handedOut().Free(reinterpret_cast<void*>(b)); });
    client.Initialize(0x10300, 0);
    client.RegisterCallback(window.handle(), 0x401);
    CLogReportManager& logs = *CLogReportManager::GetInstance();
    ASSERT_EQ(logs.GetHandler(), &client);  // the manager's syncs are the client's

    // Asked by the manager: dumped, told to every window, and the service (not attached) spared.
    logs.Log(1, u"%s", u"a line");
    // Goes through the handler interface, as the manager would, and so runs OnLogReportSync rather
    // than the 0xD001 case.
    logs.GetHandler()->OnLogReportSync(1);
    // Checked without waiting: the dump is finished when the call returns.
    EXPECT_EQ(DumpedLogs(), 1u);
    // Told by the service.
    logs.Log(1, u"%s", u"another line");
    CZTLogReportSyncEvent sync(1);
    client.OnEvent(sync, 1);
    EXPECT_EQ(DumpedLogs(), 2u);
    // One message from each road; both use the same event code.
    ASSERT_TRUE(window.WaitFor(2, 20000));
    for (const auto& m : window.messages()) EXPECT_EQ(m.wParam, 0xD001u);
    client.Finalize();
}

TEST_F(ClientEventsTest, InitializeKeepsTheFirstGameAndFlags) {
    client_.Initialize(0x10300, 0x8);
    // Both values differ from the first call, so a second Initialize that replaced either one
    // would show up below.
    client_.Initialize(0x20000, 0x1);
    EXPECT_EQ(client_.gameCode(), 0x10300u);
    EXPECT_EQ(client_.flags(), 0x8u);
    EXPECT_TRUE(client_.initialized());
}

}  // namespace
