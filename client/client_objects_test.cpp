// The client object's room, channel and session objects without a service: which events make an
// object, what a new session hears, which object a key leads to, and closing them all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "calls/general_session.h"
#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "client/objects/session_object.h"
#include "platform/process.h"
#include "platform/testing/recording_window.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/message_events.h"
#include "serial/events/report_events.h"
#include "serial/events/session_events.h"

namespace {

// Ownership is decided by comparing process ids for equality, so kOwnPid + 1 is enough to stand
// for another process; no such process has to run.
const uint32_t kOwnPid = plat::CurrentProcessId();

// Only the type is set, because it decides which kind of session object is made; the other fields
// keep their defaults.
CZTSessionInfo SessionRecord(uint32_t type) {
    CZTSessionInfo record;
    record.sessionType = type;
    return record;
}

// Gives the members the distinct user keys 1 to count, so a list of two holds users 1 and 2.
std::vector<CZTSessionMemberInfo> Members(uint32_t count) {
    std::vector<CZTSessionMemberInfo> members(count);
    for (uint32_t i = 0; i < count; ++i) members[i].userKey = i + 1;
    return members;
}

// The owner process is the one field that CreateChatRoom checks before it makes an object.
CZTChatRoomInfoEx Room(uint32_t ownerPid) {
    CZTChatRoomInfoEx room;
    room.ownerProcess = ownerPid;
    return room;
}

// The channel counterpart of Room: the owner alone decides whether an object appears.
CZTClientChannelInfo Channel(uint32_t ownerPid) {
    CZTClientChannelInfo channel;
    channel.ownerProcess = ownerPid;
    return channel;
}

// The event code travels in wParam, so this list shows which events reached the window and in what
// order.
std::vector<uint32_t> Codes(const qtest::RecordingWindow& window) {
    std::vector<uint32_t> codes;
    for (const auto& m : window.messages()) codes.push_back(uint32_t(m.wParam));
    return codes;
}

// Sends one event for key 7 to a fresh client per row and counts the objects afterwards. The rows
// pair each creating code with its near misses: another owner process, news of an unknown key, or
// a session type without an object.
TEST(ClientObjects, OnlyTheCreatingCodesMakeObjectsAndRoomsAndChannelsOnlyForThisProcess) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CZTEvent>()> make;
        std::size_t sessions, rooms, channels;
    };
    // The case lambdas capture these by reference, so they are declared before the table and
    // outlive it.
    const CZTChatRoomMemberInfo roomMember;
    const CZTChannelMemberInfo channelMember;
    const Case cases[] = {
        {"room created for us", [&] { return std::make_unique<CZTCRChatRoomCreatedExEvent>(7, Room(kOwnPid), roomMember); }, 0, 1, 0},
        {"room established for us", [&] { return std::make_unique<CZTCRChatRoomEstablishedExEvent>(7, Room(kOwnPid), roomMember); }, 0, 1, 0},
        {"room described for us", [&] { return std::make_unique<CZTCRChatRoomInfoExEvent>(7, Room(kOwnPid), roomMember); }, 0, 1, 0},
        {"room of another process", [&] { return std::make_unique<CZTCRChatRoomCreatedExEvent>(7, Room(kOwnPid + 1), roomMember); }, 0, 0, 0},
        {"member news of an unknown room", [] { return std::make_unique<CZTCRChatRoomMemberEvent>(7); }, 0, 0, 0},
        {"session created", [] { return std::make_unique<CZTGSSessionCreatedEvent>(7, SessionRecord(1), Members(1), 0); }, 1, 0, 0},
        {"session described", [] { return std::make_unique<CZTGSSessionInfoEvent>(7, SessionRecord(3), Members(1), 0); }, 1, 0, 0},
        {"unknown session established", [] { return std::make_unique<CZTGSSessionEstablishedEvent>(7, SessionRecord(1), Members(2), 0); }, 0, 0, 0},
        {"session of a type nobody serves", [] { return std::make_unique<CZTGSSessionCreatedEvent>(7, SessionRecord(5), Members(1), 0); }, 0, 0, 0},
        {"channel created for us", [&] { return std::make_unique<CZTChannelCreatedEvent>(7, Channel(kOwnPid), channelMember); }, 0, 0, 1},
        {"channel described for us", [&] { return std::make_unique<CZTChannelInfoEvent>(7, Channel(kOwnPid), channelMember); }, 0, 0, 1},
        {"channel of another process", [&] { return std::make_unique<CZTChannelCreatedEvent>(7, Channel(kOwnPid + 1), channelMember); }, 0, 0, 0},
        {"error of an unknown channel", [] { return std::make_unique<CZTChannelErrorEvent>(7, 1); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each row keeps the counts independent; otherwise key 7 of an earlier
        // row would still be in the maps.
        CZTClientObject client;
        client.Initialize(0x10300, 0x7);
        auto event = c.make();
        client.OnEvent(*event, 3);
        EXPECT_EQ(event->callerValue, 3u);  // what the objects read as the readers left
        EXPECT_EQ(client.objects().sessionCount(), c.sessions);
        EXPECT_EQ(client.objects().roomCount(), c.rooms);
        EXPECT_EQ(client.objects().channelCount(), c.channels);
    }
}

// The attendance event changes the client's own state and is posted to the registered window, but
// makes no room, session or channel.
TEST(ClientObjects, AttendanceStaysWithTheClientAndReachesEveryWindow) {
    CZTClientObject client;
    // Each posted block belongs to the client's table of handed-out blocks, so the window gives it
    // back there once it is done with the message.
    qtest::RecordingWindow window([&](intptr_t block) { client.handedOut().Free(reinterpret_cast<void*>(block)); });
    client.Initialize(0x10300, 0x10000);
    client.RegisterCallback(window.handle(), 0x401);
    CZTAttendanceEventEvent attendance;
    attendance.uGameCode = 0x10000;
    attendance.answerFlag = 1;
    client.OnEvent(attendance, 1);
    // Can be checked without waiting, as the flag is set before OnEvent returns; only the window
    // message arrives later.
    EXPECT_TRUE(client.attendanceOn());
    ASSERT_TRUE(window.WaitFor(1, 20000));
    EXPECT_EQ(Codes(window), std::vector<uint32_t>{0xB001});
    EXPECT_EQ(client.objects().roomCount() + client.objects().sessionCount() + client.objects().channelCount(), 0u);
}

// Sends the same created event with one member and with two. One member leaves the object's list
// empty, while two reach the threshold in CreateSession and the list then holds both.
TEST(ClientObjects, ASessionMadeWithTwoMembersHearsAtOnceThatItStands) {
    for (const uint32_t members : {1u, 2u}) {
        SCOPED_TRACE(members);
        CZTClientObject client;
        client.Initialize(0x10300, 0x7);
        CZTGSSessionCreatedEvent created(7, SessionRecord(1), Members(members), 0);
        client.OnEvent(created, 1);
        const auto session = client.objects().FindSession(7);
        ASSERT_TRUE(session);
        // Only the established news carries the member list into the object.
        EXPECT_EQ(session->members().size(), members >= 2 ? members : 0u);
    }
}

// Follows key 7 through a whole life: made, offered again while alive, closed, and made anew.
TEST(ClientObjects, AClosedSessionGivesItsKeyToTheNextOneAndALiveOneIsKept) {
    CZTClientObject client;
    client.Initialize(0x10300, 0x7);
    CZTGSSessionCreatedEvent created(7, SessionRecord(1), Members(1), 0);
    client.OnEvent(created, 1);
    // Holding this pointer keeps the first object alive after it leaves the map, so the later
    // comparison with the second cannot be fooled by a reused address.
    const auto first = client.objects().FindSession(7);
    ASSERT_TRUE(first);
    client.OnEvent(created, 1);  // a live object is not replaced
    EXPECT_EQ(client.objects().FindSession(7), first);

    // The closed event does two things, both checked below: it marks the object closed and takes
    // it out of the map. Without the second, the next created event would find the old object.
    CZTGSSessionClosedEvent closed(7, SessionRecord(1));
    client.OnEvent(closed, 1);
    EXPECT_TRUE(first->closed());
    EXPECT_FALSE(client.objects().FindSession(7));
    client.OnEvent(created, 1);
    const auto second = client.objects().FindSession(7);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(client.objects().sessionCount(), 1u);
}

// Checks the order of the closing news without a service: each session still posts its closed
// event, though no close call can go out.
TEST(ClientObjects, ClosingAllTellsEachSessionWindowWhiteboardsFirstAndEmptiesTheMaps) {
    CZTClientObject client;
    qtest::RecordingWindow window([&](intptr_t block) { client.handedOut().Free(reinterpret_cast<void*>(block)); });
    client.Initialize(0x10300, 0x7);
    // The whiteboard, type 4, gets the larger key and is made last, so neither key order nor
    // creation order could put it first by chance.
    for (const auto& [key, type] : {std::pair{3u, 1u}, std::pair{9u, 4u}}) {
        CZTGSSessionCreatedEvent created(key, SessionRecord(type), Members(1), 0);
        client.OnEvent(created, 1);
        // Each session registers the same window under its own message number: 0x503 for key 3 and
        // 0x509 for key 9.
        CZTGSRegisterCallbackFunc registration(key, window.handle(), 0x500 + key);
        client.CallZTFunc(registration);
        EXPECT_EQ(registration.replyResult, 1u);
    }
    // A room and a channel are added so that the final count covers all three maps; no window is
    // registered for them, so they add no messages.
    CZTCRChatRoomCreatedExEvent room(20, Room(kOwnPid), CZTChatRoomMemberInfo());
    CZTChannelCreatedEvent channel(21, Channel(kOwnPid), CZTChannelMemberInfo());
    client.OnEvent(room, 1);
    client.OnEvent(channel, 1);

    client.CloseAllObjects();
    ASSERT_TRUE(window.WaitFor(2, 20000));
    std::vector<uint32_t> keys;
    // Both messages carry the same code, so the session key has to be read from the decoded event
    // to tell them apart.
    for (const auto& m : window.messages()) {
        EXPECT_EQ(m.wParam, 0xA004u);
        DecodedEvent decoded = qtest::DecodePosted(m);
        ASSERT_TRUE(decoded.accepted);
        keys.push_back(decoded.event->GetSerialKey());
    }
    // Whiteboard 9 comes before chat session 3, although it was made after it.
    EXPECT_EQ(keys, (std::vector<uint32_t>{9, 3}));
    EXPECT_EQ(client.objects().sessionCount() + client.objects().roomCount() + client.objects().channelCount(), 0u);
}

// Four threads race to make each of 20 sessions. Whichever object is stored first, every thread
// must come back with that one, including those whose own object lost.
TEST(ClientObjects, ThreadsThatMakeTheSameSessionAllGoOnWithTheOneStored) {
    CZTClientObject client;
    client.Initialize(0x10300, 0x7);
    constexpr int kThreads = 4;
    for (uint32_t key = 1; key <= 20; ++key) {
        // Sized before the threads start, so each one writes only its own slot and no lock is
        // needed; the slots are read after the joins.
        std::vector<std::shared_ptr<CZTSessionObject>> made(kThreads);
        std::vector<std::thread> threads;
        // The thread number is captured by value because it changes while threads are being
        // started. The key may be captured by reference, since all threads are joined before it
        // moves on.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { made[t] = client.CreateSession(key, SessionRecord(1), Members(2), 1); });
        for (auto& thread : threads) thread.join();
        const auto stored = client.objects().FindSession(key);
        ASSERT_TRUE(stored);
        for (const auto& session : made) EXPECT_EQ(session, stored) << key;
    }
    // One session per key: 20 in all, not the 80 that 4 threads times 20 keys asked for.
    EXPECT_EQ(client.objects().sessionCount(), 20u);
}

}  // namespace
