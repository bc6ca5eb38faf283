/*
 * Checks the note code in both directions without a real connection. Incoming packets are passed
 * straight to the handlers, and the events they post are taken from the service's queue and
 * compared. Outgoing calls enter through the service's OnFunc, with a capturing sender standing in
 * for the main connection, so the packets can be examined after the call. The note call tests add
 * a word filter of their own on top of the common set-up.
 */
#include "service/net/note_packets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/client_string.h"
#include "config/locale_manager.h"
#include "infra/smart_stream.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "serial/events/message_events.h"
#include "service/core/zt_client.h"

namespace {

// Keeps what it is handed; `accept` false plays a main connection that is closing.
class CapturingSender : public MainPacketSender {
public:
    // Pays back the reference taken for each kept packet.
    ~CapturingSender() override {
        for (CSPacket* p : sent) p->Release();
    }
    bool SendMainPacket(CSPacket& packet) override {
        if (!accept) return false;
        // The caller releases its own reference right after sending, so without this one the kept
        // pointer could dangle before the test looks at it.
        packet.AddRef();
        sent.push_back(&packet);
        return true;
    }
    bool accept = true;
    std::vector<CSPacket*> sent;
};

std::u16string Text(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    // A missing string becomes empty here just as in the code under test, so expected and composed
    // texts agree on it.
    return text ? text : u"";
}

// The service is made inside the test's own root.
class NotePacketsTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // Made only after the base set-up, because the service belongs inside the root that the
        // base prepares.
        serviceObject = std::make_unique<CZTClient>();
        CZTLocaleManager::GetInstance()->SetCurrentLocale(0x200);  // a table with every text
        // With empty strings the expected and actual texts could match without proving that the
        // right ids were chosen.
        ASSERT_FALSE(Text(84).empty());
    }
    void TearDown() override {
        // The reverse of SetUp: the service goes before the base takes its surroundings down.
        serviceObject.reset();
        IsolatedTest::TearDown();
    }
    // Taking the events out matters to the tests that count them: leftovers from one case would be
    // added to the next.
    ServiceEventQueue::Events Events() { return service().TakePostedEvents(); }
    CZTClient& service() const { return *serviceObject; }

    std::unique_ptr<CZTClient> serviceObject;
};

CNoteRecipientResult Recipient(const char16_t* name, uint8_t result) {
    CNoteRecipientResult r;
    r.name = name;
    r.result = result;
    return r;
}

TEST_F(NotePacketsTest, ReplyTexts) {
    // Together the rows use each known recipient result once or more, and 3 as an unknown one. The
    // last row has no recipients, so only the heading and its single line feed remain.
    const struct {
        uint8_t result;
        std::vector<CNoteRecipientResult> recipients;
        std::u16string expected;
    } cases[] = {
        {0, {Recipient(u"ann", 1)}, Text(85)},  // the recipients do not count then
        {32, {}, Text(91)},
        {1, {Recipient(u"ann", 1), Recipient(u"bob", 2)}, Text(84) + u"\n\nann: " + Text(86) + u"\nbob: " + Text(87)},
        {4, {Recipient(u"a", 4), Recipient(u"b", 8), Recipient(u"c", 16), Recipient(u"d", 32), Recipient(u"e", 3)},
         Text(84) + u"\n\na: " + Text(88) + u"\nb: " + Text(89) + u"\nc: " + Text(90) + u"\nd: " + Text(91) +
             u"\ne: " + Text(0)},
        {2, {}, Text(84) + u"\n"},
    };
    for (const auto& c : cases) {
        CNoteReplyPacket packet;
        packet.result = c.result;
        packet.recipients = c.recipients;
        EXPECT_EQ(ComposeNoteReplyText(packet), c.expected) << int(c.result);
    }

    // Ten recipients of long names pass 4095 units: the text is cut there.
    CNoteReplyPacket packet;
    packet.result = 1;
    for (int i = 0; i < 10; ++i) packet.recipients.push_back(Recipient(std::u16string(31, u'a' + i).c_str(), 1));
    const std::u16string whole = ComposeNoteReplyText(packet);
    EXPECT_LE(whole.size(), 4095u);

    // The same packet goes through the handler, which must post exactly one event carrying the
    // very text composed above.
    OnNoteReplyPacket(service(), packet);
    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    auto* message = dynamic_cast<CZTCustomMessageEvent*>(events.front().get());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->message.messageType, 3u);
    EXPECT_EQ(message->message.text.view(), whole);
}

TEST_F(NotePacketsTest, ArrivingNotesNameTheOwnVirtualUser) {
    CZTVirtualUserInfo own;
    own.uGameCode = 0x10005;
    own.uVirtualIDcode = 42;
    own.szNickName = u"Hero";
    // The list is filled directly, so the only own identity is Hero of game 0x10005 with code 42.
    service().myVirtualUsers().push_back(own);

    const struct {
        uint32_t gameCode, number;
        const char16_t* nickname;
        uint32_t expected;
    } cases[] = {
        {0x10005, 0, u"Hero", 42},  // found by nickname and game
        {0x10005, 7, u"Hero", 42},
        {0x10006, 7, u"Hero", 7},   // another game's identity of that name is not ours
        {0x10005, 7, u"hero", 7},   // nicknames match exactly
        {0x10005, 0, u"", 1},       // no nickname: 0 becomes 1
        {0x10005, 0, u"Other", 1},
    };
    for (const auto& c : cases) {
        CNoteInfoPacket packet;
        packet.note.noteNumber = 9;
        packet.note.message = u"hello";
        packet.note.sender.gameCode = c.gameCode;
        packet.note.sender.characterNumber = c.number;
        packet.note.sender.characterId = c.nickname;
        OnNoteInfoPacket(service(), packet);
        auto events = Events();
        // Both events are posted for each note, the instant message first; the casts below rely on
        // that order.
        ASSERT_EQ(events.size(), 2u);
        auto* instant = dynamic_cast<CZTNoteInstantMsgEvent*>(events[0].get());
        auto* note = dynamic_cast<CZTNoteInfoEvent*>(events[1].get());
        ASSERT_TRUE(instant && note);
        EXPECT_EQ(note->note.sender.characterNumber, c.expected) << plat::Narrow(c.nickname);
        // The instant message is built from the same adjusted note, so it must show the settled
        // number and not the one that arrived.
        EXPECT_EQ(instant->note.senderCharacterNumber, c.expected);
        EXPECT_EQ(note->note.message.view(), u"hello");
        EXPECT_EQ(instant->note.noteNumber, 9u);
    }
}

class NoteCallTest : public NotePacketsTest {
protected:
    void SetUp() override {
        NotePacketsTest::SetUp();
        COSmartStream out;
        out.WriteDWord(2);
        out.WriteDWord(1);
        out.WriteDWord(0x20000);
        out.WriteDWord(1);
        out.WriteDWord(1);
        // The single filtered word; the test below expects its three letters to come out as three
        // asterisks.
        out.WriteString(u"bad");
        ASSERT_TRUE(out.Seal(true, true, true, 0));
        ASSERT_TRUE(WriteSealedFile(plat::Narrow(service().wordFilterPath()), out));
        // The filter has to be written to the service's own path before it is loaded, and loaded
        // before any call is masked.
        ASSERT_TRUE(service().LoadWordFilter());
        server = std::make_unique<NoteCallServer>(service(), main);
    }
    CZTSendNoteInfoFunc Call(uint32_t mode, std::u16string_view text) {
        CZTSendNoteInfoFunc call;
        call.mode = mode;
        call.note.sender.gameCode = 0x20003;
        call.note.message = text;
        // Set so that the test can see a field other than the message travel through unchanged.
        call.note.argument = u"arg";
        call.callerValue = 4242;  // not attached
        return call;
    }

    CapturingSender main;
    std::unique_ptr<NoteCallServer> server;
};

TEST_F(NoteCallTest, ModeTwoAndCharacterNotesGoOutMaskedAsPacket27) {
    CZTSendNoteInfoFunc call = Call(2, u"a bad note");
    // The return value and replyResult say different things: 1 means the service took the call,
    // while replyResult tells whether the packet was accepted for sending.
    EXPECT_EQ(service().OnFunc(call), 1u);
    EXPECT_EQ(call.replyResult, 0u);  // no main connection's side yet
    EXPECT_TRUE(main.sent.empty());

    service().SetNoteCallHandler(server.get());
    call = Call(2, u"a bad note");
    EXPECT_EQ(service().OnFunc(call), 1u);
    EXPECT_EQ(call.replyResult, 1u);
    // The sender is never emptied during this test, so the counts run on from 1 to 3 and each
    // index names the packet of one particular call.
    ASSERT_EQ(main.sent.size(), 1u);
    auto* packet = dynamic_cast<CNoteInfoPacket*>(main.sent[0]);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->requestValue, 2u);
    EXPECT_EQ(packet->note.message.view(), u"a *** note");  // in the sender's game's category
    EXPECT_EQ(packet->note.argument.view(), u"arg");
    EXPECT_EQ(packet->gameCode, 0u);  // the caller is not attached

    // The masked text is cut to 2047 units.
    call = Call(2, std::u16string(2048, u'x'));
    // 2048 units is one more than the limit, so exactly one must be dropped.
    service().OnFunc(call);
    ASSERT_EQ(main.sent.size(), 2u);
    EXPECT_EQ(dynamic_cast<CNoteInfoPacket&>(*main.sent[1]).note.message.view().size(), 2047u);

    // A character note goes out whatever its mode (the client library's are of mode 0), which
    // travels as the request's word; another note of another mode is not the service's.
    CZTSendNoteInfoFunc character = Call(0, u"from a character");
    character.note.type = kNoteTypeCharacter;
    EXPECT_EQ(service().OnFunc(character), 1u);
    EXPECT_EQ(character.replyResult, 1u);
    ASSERT_EQ(main.sent.size(), 3u);
    EXPECT_EQ(dynamic_cast<CNoteInfoPacket&>(*main.sent[2]).requestValue, 0u);
    EXPECT_EQ(dynamic_cast<CNoteInfoPacket&>(*main.sent[2]).note.message.view(), u"from a character");
    CZTSendNoteInfoFunc other = Call(1, u"a bad note");
    // Here 0 means the call was not taken at all, unlike the closing connection below, where it is
    // taken and answered with 0.
    EXPECT_EQ(service().OnFunc(other), 0u);
    // A closing connection sends nothing.
    main.accept = false;
    CZTSendNoteInfoFunc closing = Call(2, u"a bad note");
    EXPECT_EQ(service().OnFunc(closing), 1u);
    EXPECT_EQ(closing.replyResult, 0u);
    // Still three: neither the refused mode nor the closing connection added a packet.
    EXPECT_EQ(main.sent.size(), 3u);
    // The service was given a plain pointer to the fixture's handler, so it is withdrawn while
    // that object still exists.
    service().SetNoteCallHandler(nullptr);
}

}  // namespace
