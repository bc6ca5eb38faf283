/*
 * Drives a whiteboard session against a scripted host and checks three things: how it answers for
 * its associated key, when it presents itself, and which events it passes on. The fixture builds
 * the session under kKey with a type 4 record; host.answer plays the service by filling in a call
 * and returning its result. The tests then read back what the host recorded as sent calls, client
 * posts and window posts.
 */
#include "client/objects/wb_session_object.h"

#include <gtest/gtest.h>

#include "calls/session_kinds.h"
#include "client/objects/session_object_testing.h"

namespace {

using Whiteboard = qtest::ExposedSession<CZTWBSessionObject>;

constexpr uint32_t kPlugHost = 0x00010001;

class WBSessionObjectTest : public qtest::SessionObjectTest {
protected:
    Whiteboard whiteboard{host, kKey, qtest::SessionRecord(4)};

    // The call itself is handled with result 1 even when the fetch behind it failed, so the
    // returned key is the caller's only sign: 0 means it is not known.
    uint32_t AskAssocKey() {
        CZTWSGetAssocSerialKeyFunc call(kKey);
        EXPECT_EQ(whiteboard.OnFunc(&call), 1);
        EXPECT_EQ(call.handled, 1u);
        EXPECT_EQ(call.replyResult, 1u);
        return call.assocSerialKey;
    }
};

TEST_F(WBSessionObjectTest, TheAssociatedKeyIsAskedOnceAndKept) {
    host.answer = [](CZTFunc& call) {
        static_cast<CZTWSGetAssocSerialKeyFunc&>(call).assocSerialKey = 0x33;
        return 1u;
    };
    // The first ask goes to the service and the second is served from the kept key, which is why
    // just one 0xC402 call is recorded below.
    EXPECT_EQ(AskAssocKey(), 0x33u);
    EXPECT_EQ(AskAssocKey(), 0x33u);
    ASSERT_EQ(host.sent().size(), 1u);
    EXPECT_EQ(host.sent()[0].code, 0xC402u);
    EXPECT_EQ(host.sent()[0].requestKey, kKey);
    EXPECT_EQ(whiteboard.assocSerialKey(), 0x33u);
}

TEST_F(WBSessionObjectTest, AFailedFetchAnswersKeyZeroAndTheNextCallAsksAgain) {
    host.answer = [](CZTFunc& call) {
        static_cast<CZTWSGetAssocSerialKeyFunc&>(call).assocSerialKey = 0x44;  // whatever came back
        return 0u;
    };
    // Result 0 makes the session drop the 0x44 that came back. Nothing is kept, so the next ask
    // goes out again and gets 0x45.
    EXPECT_EQ(AskAssocKey(), 0u);
    host.answer = [](CZTFunc& call) {
        static_cast<CZTWSGetAssocSerialKeyFunc&>(call).assocSerialKey = 0x45;
        return 1u;
    };
    EXPECT_EQ(AskAssocKey(), 0x45u);
    EXPECT_EQ(host.sentCodes(), (std::vector<uint32_t>{0xC402, 0xC402}));
}

TEST_F(WBSessionObjectTest, OnlyThePlugHostPresentsAnUnservedWhiteboard) {
    const CZTSessionMemberInfo ann = qtest::SessionMember(0x100000001, u"Ann");
    struct Case {
        uint32_t flags, gameCode, servingProcess;
        bool presented;
    } const cases[] = {
        {0x4, kPlugHost, 0, true},
        {0x4, 0x00010002, 0, false},
        {0x4, kPlugHost, 9, false},
        {0x3, kPlugHost, 0, false},
    };
    // The first row holds all the conditions for presenting. Each later row changes one of them:
    // the game code, the serving process or the notification flags.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameCode);
        host.Clear();
        host.notificationFlags = c.flags;
        host.gameCode = c.gameCode;
        // A new session for each row, so that a record or a queued event from the row before
        // cannot count.
        Whiteboard fresh(host, kKey, qtest::SessionRecord(4));
        CZTGSSessionEstablishedEvent established(kKey, qtest::SessionRecord(4, c.servingProcess), {ann, ann}, 0);
        fresh.OnEvent(&established);
        EXPECT_EQ(established.handled, 1u);
        EXPECT_EQ(fresh.record().processId, c.servingProcess);
        EXPECT_TRUE(fresh.members().empty());  // only the record is taken
        EXPECT_EQ(host.clientPosts().size(), c.presented ? 1u : 0u);
        EXPECT_EQ(fresh.queued(), c.presented ? 1u : 0u);
        EXPECT_EQ(established.GetReturnValue(), c.presented ? 1 : 0);
    }
}

TEST_F(WBSessionObjectTest, WhiteboardMessagesAndAcknowledgementsArePassedOnAndTheAssociatedKeyNoticeIsNot) {
    whiteboard.Announce(0);
    const uint8_t bytes[] = {1, 2, 3};
    CZTWSWhiteBoardMsgReceivedEvent message(kKey, bytes, sizeof bytes);
    CZTWSWhiteBoardAckReceivedEvent ack(kKey, 12);
    CZTWSAssocSerialKeyEvent assoc(kKey, 0x33);
    CZTGSSessionInfoEvent info(kKey, qtest::SessionRecord(4), {}, 0);
    whiteboard.OnEvent(&message);
    whiteboard.OnEvent(&ack);
    whiteboard.OnEvent(&assoc);
    whiteboard.OnEvent(&info);
    EXPECT_EQ(message.handled, 1u);
    EXPECT_EQ(ack.handled, 1u);
    EXPECT_EQ(assoc.handled, 0u);
    EXPECT_EQ(info.handled, 0u);
    Register(whiteboard);
    // Four events went in and two posts come out, in the order the events arrived: message first,
    // then acknowledgement.
    EXPECT_EQ(host.windowPostCodes(), (std::vector<uint32_t>{0xA401, 0xA402}));
    const auto passed = host.windowPosts()[0].As<CZTWSWhiteBoardMsgReceivedEvent>();
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->length, 3u);
    EXPECT_EQ(passed->data[2], 3);
}

}  // namespace
