// The session and room requests, the room, channel and session calls and the closing of every
// object against fake_quorhost (which prints every call it gets): what is answered here, what goes
// to the service, what the host's windows hear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/chat_room.h"
#include "calls/general_session.h"
#include "calls/rooms.h"
#include "calls/session_requests.h"
#include "calls/settings.h"
#include "client/client_call_testing.h"
#include "client/objects/session_object.h"
#include "client/served_client_testing.h"
#include "config/client_string.h"
#include "link/link_testing.h"
#include "platform/process.h"
#include "platform/testing/recording_window.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/message_events.h"
#include "serial/events/session_events.h"

namespace {

using qtest::CountOf;
using qtest::HelperProcess;
using qtest::Eventually;
using qtest::Says;

// Puts a client with a recording window in front of a helper process that plays scripted steps,
// then compares what each side saw. Sessions, rooms and channels are planted by handing created
// events to OnEvent, so no service has to announce them. Calls then go in through Answer, and a
// test checks the reply and the fields filled in, the "call 0x..." lines the helper printed, and
// the event codes the window received. The printed lines add up over a whole test, so an expected
// count includes the earlier calls. Window checks start from a message index that has to be taken
// before the action under test.
constexpr uint32_t kGame = 0x10300;
constexpr uint32_t kChannelRoomGame = 0x1002009;  // its rooms are channels
// MayOpen lets a request through when its kind's bit is set here; with 0x7 the chat, upload and
// whiteboard requests below all pass.
constexpr uint32_t kAllSessions = 0x7;
// The handlers write this same process id into a call just before sending it, so finding it in a
// call shows that the handler got that far.
const uint32_t kOwnPid = plat::CurrentProcessId();
// All three parts make up the target: the friend, the game and the identity. The same friend under
// identity 3 does not match a session planted for this key.
const CZTPeerKey kFriend{0x500000001, kGame, 2};

// Adds a host window to the served client. The window's callback reaches into the client, so the
// window has to live inside the client's lifetime: made after the base's SetUp, destroyed before
// the base's TearDown.
class SessionRequestsTest : public qtest::ServedClientTest {
protected:
    void SetUp() override {
        ServedClientTest::SetUp();
        // A message's block belongs to the client that handed it out, so it goes back through
        // handedOut() instead of being deleted here.
        window = std::make_unique<qtest::RecordingWindow>(
            [this](intptr_t block) { client->handedOut().Free(reinterpret_cast<void*>(block)); });
    }
    void TearDown() override {
        // Has to come before the base's TearDown, as the window's callback still uses the client.
        window.reset();
        ServedClientTest::TearDown();
    }

    // A session the service told this client about, to the friend.
    void SessionWith(uint32_t key, uint32_t type, const CZTPeerKey& target) {
        // The target is spread over wideValue2, value3 and value4. FindSessionByTarget can match
        // the planted session only if these hold the same friend, game and identity as the
        // request's key.
        CZTSessionInfo record;
        record.sessionType = type;
        record.wideValue2 = target.oidFriend;
        record.value3 = target.uGameCode;
        record.value4 = target.uVirtualIDcode;
        CZTGSSessionCreatedEvent created(key, record, {}, 0);
        client->OnEvent(created, 1);
    }
    void RoomOf(uint32_t key, const char16_t* name) {
        CZTChatRoomInfoEx room;
        // Owned by this process, as a room created through Answer is, so the client keeps a room
        // object under the key.
        room.ownerProcess = kOwnPid;
        room.roomName = name;
        CZTCRChatRoomCreatedExEvent created(key, room, CZTChatRoomMemberInfo());
        client->OnEvent(created, 1);
    }
    void ChannelOf(uint32_t key, const char16_t* name) {
        CZTClientChannelInfo channel;
        // As with RoomOf, this process is the owner. Rooms and channels are kept apart, so the
        // same key may be planted in both.
        channel.ownerProcess = kOwnPid;
        channel.channelName = name;
        CZTChannelCreatedEvent created(key, channel, CZTChannelMemberInfo());
        client->OnEvent(created, 1);
    }
    // The window's messages from `from` on, without the refresh notices of the attach.
    std::vector<plat::HostMessage> From(std::size_t from) {
        // `from` counts raw messages while the result is filtered, so positions differ:
        // From(0).at(0) is the first message that is no refresh notice, not messages()[0].
        std::vector<plat::HostMessage> messages;
        for (std::size_t i = from; i < window->messages().size(); ++i)
            if (window->messages()[i].wParam != 0x1003) messages.push_back(window->messages()[i]);
        return messages;
    }
    std::vector<uint32_t> CodesFrom(std::size_t from) {
        std::vector<uint32_t> codes;
        for (const auto& m : From(from)) codes.push_back(uint32_t(m.wParam));
        return codes;
    }
    template <class E>
    static std::unique_ptr<E> As(const plat::HostMessage& m) {
        // The code is compared before the cast, because static_cast would turn any event into an E
        // unchecked. A mismatch gives null, which the tests assert on; otherwise ownership passes
        // from the decoded event to the caller.
        DecodedEvent decoded = qtest::DecodePosted(m);
        if (!decoded.accepted || decoded.event->code != uint32_t(E::kCode)) return nullptr;
        return std::unique_ptr<E>(static_cast<E*>(decoded.event.release()));
    }
    // Pumps the window until `count` messages of interest came from `from` on.
    bool WaitFrom(std::size_t from, std::size_t count, int ms) {
        return Eventually([&] {
            // Asks for just one message more than there are now, in short waits, and counts again
            // after each. A refresh notice can end such a wait but does not add to the filtered
            // count.
            window->WaitFor(window->messages().size() + 1, 10);
            return From(from).size() >= count;
        }, ms);
    }

    // A pointer, so that SetUp can create the window late and TearDown can destroy it early.
    std::unique_ptr<qtest::RecordingWindow> window;
};

// Key 40 is both a room and a channel and answers with the room's name, 41 is just a channel and
// answers with the channel's, and 42 is neither, so the call goes out and the name stays empty.
TEST_F(SessionRequestsTest, RoomCallsGoToTheRoomOfTheKeyThenItsChannelElseTheService) {
    HelperProcess& service = Attach(kGame, kAllSessions, {"serve"});
    RoomOf(40, u"room");
    ChannelOf(40, u"channel of a room's key");
    ChannelOf(41, u"channel");
    const struct {
        uint32_t key;
        const char16_t* name;
        // Calls printed since the test began, not per case: 0, 0, then 1. The unknown key
        // therefore has to stay last.
        int serviceCalls;
    } cases[] = {{40, u"room", 0}, {41, u"channel", 0}, {42, u"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CZTCRGetRoomInfoExFunc info(c.key);
        EXPECT_EQ(Answer(info), 1u);
        EXPECT_EQ(info.room.roomName.view(), std::u16string_view(c.name));
        EXPECT_EQ(CountOf(service, "call 0xB00B "), c.serviceCalls) << service.Output();
    }
}

TEST_F(SessionRequestsTest, ASessionCallOfAnUnknownKeyAsksTheServiceForTheSessionOnce) {
    // The session step describes a session with two members for one lookup. The first round uses
    // it up, so the lookup after the close finds no description left.
    HelperProcess& service = Attach(kGame, kAllSessions, {"session=1=2", "serve"});
    for (int round = 0; round < 2; ++round) {
        CZTGSGetMemberListFunc members(50);
        EXPECT_EQ(Answer(members), 1u);
        EXPECT_EQ(members.items.size(), 2u);
    }
    // Totals over both rounds: the first call looked the session up and kept it, the second was
    // answered from the kept object, and the member list call itself did not go out.
    EXPECT_EQ(CountOf(service, "call 0xC003 "), 1) << service.Output();
    EXPECT_EQ(CountOf(service, "call 0xC005 "), 0) << service.Output();

    // A closed session is looked up again; a session the service does not describe leaves the
    // call to the service.
    CZTGSSessionClosedEvent closed(50, CZTSessionInfo());
    client->OnEvent(closed, 1);
    // The reply is not checked here. What matters is the traffic: a second lookup (0xC003 now 2)
    // that brings no session, then the member call passed on (0xC005 now 1).
    CZTGSGetMemberListFunc again(50);
    Answer(again);
    EXPECT_EQ(CountOf(service, "call 0xC003 "), 2) << service.Output();
    EXPECT_EQ(CountOf(service, "call 0xC005 "), 1) << service.Output();
}

// Plants one session served by this process and one room, so that the withdrawal and both kinds of
// close can be told apart by their call codes.
TEST_F(SessionRequestsTest, ClosingAllAsksALiveServiceToCloseEachObject) {
    HelperProcess& service = Attach(kGame, kAllSessions, {"serve"});
    SessionWith(60, 1, kFriend);
    // Registers the window for session 60 alone. This sends the first of the two 0xC004 calls
    // counted at the end.
    CZTGSRegisterCallbackFunc registration(60, window->handle(), 0x501);
    EXPECT_EQ(Answer(registration), 1u);
    ASSERT_TRUE(Says(service, "call 0xC004 ")) << service.Output();  // this process serves it now
    RoomOf(61, u"room");
    // Taken after the registration, so that just the messages caused by the closing are compared.
    const std::size_t before = window->messages().size();

    client->CloseAllObjects();
    ASSERT_TRUE(WaitFrom(before, 1, 2000));
    EXPECT_EQ(CodesFrom(before), std::vector<uint32_t>{0xA004});
    EXPECT_EQ(CountOf(service, "call 0xC004 "), 2) << service.Output();  // the serving process withdrawn
    EXPECT_EQ(CountOf(service, "call 0xC002 "), 1) << service.Output();
    EXPECT_EQ(CountOf(service, "call 0xB002 "), 1) << service.Output();
    // Both counts are unsigned, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(client->objects().sessionCount() + client->objects().roomCount(), 0u);
}

// The session has to close from this side alone: the window still gets its closed event although
// nobody is left to ask.
TEST_F(SessionRequestsTest, AServiceThatEndedHearsNothingWhileTheWindowHearsTheSessionClosed) {
    HelperProcess& service = Attach(kGame, kAllSessions, {"reply=0x8006", "die"});
    SessionWith(62, 1, kFriend);
    CZTGSRegisterCallbackFunc registration(62, window->handle(), 0x501);
    EXPECT_EQ(Answer(registration), 1u);
    // Read before the call that ends the helper. The closed event can arrive at any moment after
    // that, and an index taken later might already be past it.
    const std::size_t before = window->messages().size();
    CZTSetSessionValueFunc last;
    Answer(last);  // the stand-in ends once it has answered this
    EXPECT_TRUE(service.Wait(10000).has_value());

    // The event thread finds the service gone: closing sends nothing, so no call fails on it.
    ASSERT_TRUE(WaitFrom(before, 1, 5000));
    EXPECT_EQ(CodesFrom(before), std::vector<uint32_t>{0xA004});
    // Polled, because the detach happens on the event thread and may come after the window's
    // message.
    EXPECT_TRUE(Eventually([&] { return !client->attached(); }, 5000));
    // Exactly one report in all: closing the session added none of its own.
    EXPECT_EQ(ReportCodes(), std::vector<int32_t>{1013});
    EXPECT_EQ(client->objects().sessionCount(), 0u);
}

// Each request of a kind the host did not allow, or while no service is attached.
std::vector<std::unique_ptr<CZTFunc>> SessionRequests() {
    // Just the first call names a target. MayOpen refuses before a handler looks at the key, so
    // default-built calls are enough for the rest. The reply to an invitation is left out because
    // its handler checks no flag.
    std::vector<std::unique_ptr<CZTFunc>> calls;
    calls.push_back(std::make_unique<CZTRequestChatSessionFunc>(kFriend, 0));
    calls.push_back(std::make_unique<CZTRequestChatSessionExFunc>());
    calls.push_back(std::make_unique<CZTRequestMultiChatSessionFunc>());
    calls.push_back(std::make_unique<CZTRequestFileUploadSessionFunc>());
    calls.push_back(std::make_unique<CZTRequestFileUploadSessionExFunc>());
    calls.push_back(std::make_unique<CZTRequestWBSessionFunc>());
    return calls;
}

TEST_F(SessionRequestsTest, RequestsAreRefusedWithoutTrafficWhileNotAttached) {
    // All flags are set, so the missing service is the one reason left for refusing the session
    // requests.
    client->Initialize(kGame, kAllSessions);
    auto calls = SessionRequests();
    calls.push_back(std::make_unique<CZTCreateChatRoomExFunc>());
    calls.push_back(std::make_unique<CZTJoinToChatRoomExFunc>());
    for (auto& call : calls) {
        SCOPED_TRACE(call->code);
        EXPECT_EQ(Answer(*call), 0u);
    }
    EXPECT_FALSE(client->attached());  // nothing tried to reach a service
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SessionRequestsTest, RequestsOfAKindTheHostDidNotAllowAreRefusedWithoutTraffic) {
    // The reverse of the detached case: a service is attached, but with flags 0 no kind of session
    // is allowed.
    HelperProcess& service = Attach(kGame, 0, {"serve"});
    for (auto& call : SessionRequests()) {
        SCOPED_TRACE(call->code);
        EXPECT_EQ(Answer(*call), 0u);
    }
    CZTReplySessionRequestFunc reply(5, 1);  // no flag guards an answer to an invitation
    EXPECT_EQ(Answer(reply), 1u);
    EXPECT_EQ(reply.processId, kOwnPid);
    ASSERT_TRUE(Says(service, "call 0xA005 ")) << service.Output();
    // The first "call 0xA00" in the output has to be the reply itself. Had one of the refused
    // requests gone out, say 0xA001, it would stand earlier and the two positions would differ.
    EXPECT_EQ(service.Output().find("call 0xA00"), service.Output().find("call 0xA005")) << service.Output();
}

TEST_F(SessionRequestsTest, ASessionThatStandsWithTheTargetIsUsedInsteadOfANewRequest) {
    HelperProcess& service = Attach(kGame, kAllSessions, {"serve"});
    // Types 2 and 4 for the same friend: the upload request finds one of them and the whiteboard
    // request the other.
    SessionWith(70, 2, kFriend);
    SessionWith(71, 4, kFriend);
    std::vector<CZTFilePath> files(2);
    files[0].path = u"/tmp/a";
    files[1].path = u"/tmp/b";
    // With a session found, RequestFileUpload makes one send call per file. Two files give two
    // 0xC202 calls, and the answer is 1 as soon as one of them was taken.
    CZTRequestFileUploadSessionFunc upload(kFriend, 0, files);
    EXPECT_EQ(Answer(upload), 1u);
    EXPECT_EQ(CountOf(service, "call 0xC202 "), 2) << service.Output();  // each file to the session
    CZTRequestWBSessionFunc whiteboard(kFriend, 0, 0);
    EXPECT_EQ(Answer(whiteboard), 1u);
    EXPECT_EQ(CountOf(service, "call 0xA003 ") + CountOf(service, "call 0xA004 "), 0) << service.Output();

    // Another game identity of the same friend is another target.
    CZTRequestWBSessionFunc other(CZTPeerKey{kFriend.oidFriend, kGame, 3}, 0, 0);
    EXPECT_EQ(Answer(other), 1u);
    // Filled in on the sending path alone; a whiteboard found standing returns 1 before this is
    // set.
    EXPECT_EQ(other.processId, kOwnPid);
    EXPECT_EQ(CountOf(service, "call 0xA004 "), 1) << service.Output();
}

// The reply to 0xA001 carries key 80. No session stands with the friend, so the client looks 80 up
// with one 0xC003 call, gets two members from the script, and announces the session to the window.
TEST_F(SessionRequestsTest, AChatRequestAnnouncesTheSessionTheServiceNamed) {
    HelperProcess& service = Attach(kGame, kAllSessions, {"keys=0xA001=80", "session=1=2", "serve"});
    // Has to precede the request, since the announcement is posted while the request is being
    // answered.
    client->RegisterCallback(window->handle(), 0x401);
    CZTRequestChatSessionFunc chat(kFriend, 0);
    EXPECT_EQ(Answer(chat), 1u);
    EXPECT_EQ(chat.processId, kOwnPid);
    EXPECT_EQ(CountOf(service, "call 0xC003 "), 1) << service.Output();
    ASSERT_TRUE(WaitFrom(0, 1, 2000));
    const auto announced = As<CZTGSSessionCreatedEvent>(From(0).at(0));
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->uSerialKey, 80u);
    EXPECT_EQ(announced->members.size(), 2u);
}

// The refused room and the accepted one differ in the game code. The single 0xA009 counted after
// both belongs to the second.
TEST_F(SessionRequestsTest, ARoomOfAGameWhoseRoomsAreChannelsIsNeverCreated) {
    HelperProcess& service = Attach(kGame, kAllSessions, {"serve"});
    CZTCreateChatRoomExFunc channelRoom;
    channelRoom.room.uGameCode = kChannelRoomGame;
    EXPECT_EQ(Answer(channelRoom), 0u);
    CZTCreateChatRoomExFunc room;
    EXPECT_EQ(Answer(room), 1u);
    EXPECT_EQ(room.room.ownerProcess, kOwnPid);  // its events make this library's room object
    EXPECT_EQ(CountOf(service, "call 0xA009 "), 1) << service.Output();
}

TEST_F(SessionRequestsTest, ARoomMemberIsNamedByItsGameIdentityElseByTheUsersNickname) {
    Attach(kGame, kAllSessions, {"serve"});
    CZTRealUserInfo own;
    own.userKey = 0x700000000;
    own.szNickName = u"Me";
    client->ownData().SetOwnRecord(own);
    // A room key without a high half is of the messenger's game, whose identity 1 names the member.
    CZTVirtualUserInfo identity;
    // Not the client's own game, which is 0x10300: a lookup under that one would miss this
    // identity and yield "Me" in both cases.
    identity.uGameCode = 0x10000;
    identity.uVirtualIDcode = 1;
    identity.szNickName = u"Hero";
    const struct {
        bool withIdentity;
        const char16_t* name;
    } cases[] = {{false, u"Me"}, {true, u"Hero"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withIdentity);
        // Replaces the whole list, so the first case runs with no identity and falls back to the
        // nickname.
        client->ownData().SetVirtualUsers(c.withIdentity ? std::vector<CZTVirtualUserInfo>{identity}
                                                         : std::vector<CZTVirtualUserInfo>{});
        CZTCreateChatRoomExFunc create;
        EXPECT_EQ(Answer(create), 1u);
        EXPECT_EQ(create.member.szNickName.view(), std::u16string_view(c.name));
        CZTJoinToChatRoomExFunc join;
        // 3 has no high half either, so the join looks for the same identity as the creation does.
        join.room.roomSerial = 3;
        EXPECT_EQ(Answer(join), 1u);
        EXPECT_EQ(join.member.szNickName.view(), std::u16string_view(c.name));
        EXPECT_EQ(join.member.userKey, own.userKey);
    }
}

// The service accepts all three joins, but just key 91 has an object here. For 90 and 92 the
// client itself posts an error and then a message, in that order.
TEST_F(SessionRequestsTest, AJoinWhoseRoomOrChannelNeverCameTellsEveryWindow) {
    HelperProcess& service =
        Attach(kGame, kAllSessions, {"keys=0xA00A=90", "keys=0xA00A=91", "keys=0xA011=92", "serve"});
    client->RegisterCallback(window->handle(), 0x401);
    RoomOf(91, u"room");
    // The manager may have no such string and return null; the comparison at the end then expects
    // an empty text.
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(72);
    const struct {
        uint32_t key;
        uint32_t game;
        bool missing;
    } cases[] = {{90, kGame, true}, {91, kGame, false}, {92, kChannelRoomGame, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The result is ignored on purpose: asking for eight messages simply keeps the window
        // pumping for up to 100 ms, so that late ones do not count against this case.
        WaitFrom(window->messages().size(), 8, 100);  // what the room's creation posted
        const std::size_t before = window->messages().size();
        CZTJoinToChatRoomExFunc join;
        join.room.uGameCode = c.game;
        EXPECT_EQ(Answer(join), 1u);
        EXPECT_EQ(join.keys.Key(), c.key);
        if (!c.missing) {
            // Proving that nothing comes takes a full wait, so this case spends the whole 100 ms.
            EXPECT_FALSE(WaitFrom(before, 1, 100)) << "nothing new for a room that came";
            continue;
        }
        ASSERT_TRUE(WaitFrom(before, 2, 2000));
        // The channel join of key 92 yields the same pair as the room join of key 90, starting
        // with the chat room error event.
        EXPECT_EQ(CodesFrom(before), (std::vector<uint32_t>{0x9003, 0x1006}));
        const auto error = As<CZTCRChatRoomErrorEvent>(From(before).at(0));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->uSerialKey, c.key);
        EXPECT_EQ(error->error, 8u);
        const auto message = As<CZTServerMessageEvent>(From(before).at(1));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->message.messageType, 3u);
        EXPECT_EQ(message->message.text.view(), std::u16string_view(text ? text : u""));
    }
    // The game code picks the call: the channel game's join went out as 0xA011, the other two as
    // 0xA00A.
    EXPECT_EQ(CountOf(service, "call 0xA011 "), 1) << service.Output();
}

}  // namespace
