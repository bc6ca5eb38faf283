// The public C header against the tree it describes: the host table's layout and version, the frame
// constants, and its writer and reader against the codec, byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "calls/core.h"
#include "calls/friends.h"
#include "calls/login.h"
#include "calls/settings.h"
#include "client/call_entry.h"
#include "client/include/quorlink.h"
#include "infra/stream_cryptor.h"
#include "platform/host_table.h"
#include "serial/events/connection_events.h"
#include "serial/events/friend_events.h"
#include "serial/simple_stream.h"

namespace {

// A host built against the header serves the table the library resolves.
static_assert(QUORLINK_HOST_TABLE_VERSION == plat::detail::kHostTableVersion);
// The offsets below pin each member, and the size also catches one added at the end of either
// table, which no offset would show.
static_assert(sizeof(quorlink_host_table) == sizeof(QuorHostTable));
#define SAME_PLACE(member) static_assert(offsetof(quorlink_host_table, member) == offsetof(QuorHostTable, member))
SAME_PLACE(version);
SAME_PLACE(openWindow);
SAME_PLACE(closeWindow);
SAME_PLACE(takeMessage);
SAME_PLACE(queuedMessages);
SAME_PLACE(releaseWindow);
SAME_PLACE(postMessage);
SAME_PLACE(isWindow);
SAME_PLACE(setForegroundWindow);
SAME_PLACE(foregroundWindow);
SAME_PLACE(registerCallback);
SAME_PLACE(findCallback);
SAME_PLACE(recordBlock);
SAME_PLACE(forgetBlock);
SAME_PLACE(recordedBlocks);
#undef SAME_PLACE
// A message crosses between host and library as raw memory, so its fields need the same places in
// both declarations.
static_assert(sizeof(quorlink_host_message) == sizeof(plat::HostMessage));
static_assert(offsetof(quorlink_host_message, message) == offsetof(plat::HostMessage, message));
static_assert(offsetof(quorlink_host_message, wParam) == offsetof(plat::HostMessage, wParam));
static_assert(offsetof(quorlink_host_message, lParam) == offsetof(plat::HostMessage, lParam));

static_assert(QUORLINK_FRAME_HEAD_V0 == CStreamCryptor_v0::kHeadTag && QUORLINK_FRAME_TAIL_V0 == CStreamCryptor_v0::kTailTag);
static_assert(QUORLINK_FRAME_HEAD_V1 == CStreamCryptor_v1::kHeadTag && QUORLINK_FRAME_TAIL_V1 == CStreamCryptor_v1::kTailTag);
static_assert(QUORLINK_FRAME_OVERHEAD == CZTSimpleStream::kFrameOverhead);
static_assert(QUORLINK_MAX_REQUEST_PAYLOAD == kMaxRequestPayload);
static_assert(QUORLINK_TAG_CALL == SectionTag('f', 'o') && QUORLINK_TAG_EVENT == SectionTag('e', 'o'));

// The version is part of the entry's name, so raising the number without renaming the entry fails
// here.
TEST(PublicHeaderTest, EntryNameCarriesTheVersion) {
    EXPECT_EQ(std::string(QUORLINK_HOST_TABLE_ENTRY), "QuorProcessHostTable" + std::to_string(QUORLINK_HOST_TABLE_VERSION));
}

// The direction is set before encoding because the frame is built from the call as it then stands.
// The bytes are copied out since the stream is local to this function.
std::vector<uint8_t> TreeRequest(CZTFunc& call) {
    CZTSimpleStream out;
    call.direction = uint32_t(CallDirection::kRequest);
    EXPECT_EQ(call.Encode(out), 1);
    return {out.GetFrame(), out.GetFrame() + out.GetFrameSize()};
}

// The direction belongs to CZTFunc and not to CZTSerializable, so a reply is passed twice, as the
// object to encode and as the call to mark. Events leave the second argument null.
std::vector<uint8_t> TreeFrame(CZTSerializable& object, CZTFunc* asReply = nullptr) {
    CZTSimpleStream out;
    if (asReply) asReply->direction = uint32_t(CallDirection::kReply);
    EXPECT_EQ(object.Encode(out), 1);
    return {out.GetFrame(), out.GetFrame() + out.GetFrameSize()};
}

// A refused frame comes back as an empty vector, so a comparison with the codec's bytes fails
// instead of reading through null.
std::vector<uint8_t> Written(quorlink_writer& w) {
    const auto* frame = static_cast<const uint8_t*>(quorlink_finish_frame(&w));
    if (!frame) return {};
    return {frame, frame + quorlink_frame_size(&w)};
}

// Requests written with the header's writer are the bytes the tree's codec writes, texts outside
// ASCII and lists of inline entries included.
TEST(PublicHeaderTest, WriterMakesTheTreesRequests) {
    uint8_t buffer[512];
    quorlink_writer w;

    const char* passport = "QS12:caf\xC3\xA9:\xF0\x9D\x84\x9E";  // é and a character beyond the BMP
    quorlink_writer_init(&w, buffer, sizeof buffer);
    uint32_t mark = quorlink_begin_request(&w, 0);
    // The text goes in as UTF-8 and onto the wire as UTF-16 units: these 15 bytes become 12 units,
    // the last character taking a surrogate pair. The puts carry no field names, so their order
    // and widths alone must match the codec.
    quorlink_put_text(&w, passport);
    quorlink_put_u32(&w, 7);
    quorlink_put_u64(&w, 0x0001000200030004ull);
    // The call object below never sets its options, so this also holds its default to
    // kDefaultLoginOptions.
    quorlink_put_u32(&w, kDefaultLoginOptions);
    quorlink_end_section(&w, mark);
    CZTLoginBrastelPassportFunc login(u"QS12:caf\u00E9:\U0001D11E", 0x0001000200030004ull);
    login.uGameCode = 7;
    EXPECT_EQ(Written(w), TreeRequest(login));

    // Initializing again starts a new frame over the same buffer. That is fine here because
    // Written has already copied the previous one out.
    quorlink_writer_init(&w, buffer, sizeof buffer);
    mark = quorlink_begin_request(&w, 0);
    quorlink_put_u32(&w, 2);  // two server entries: id, kind, host, port, address
    // Each entry's fields follow the previous entry's directly, with no section around them, so
    // the count written first is what tells a reader how many there are.
    for (uint16_t port : {4000, 4001}) {
        quorlink_put_u32(&w, 0);
        quorlink_put_u32(&w, 1);
        quorlink_put_text(&w, "127.0.0.1");
        quorlink_put_u16(&w, port);
        quorlink_put_text(&w, "");
    }
    quorlink_end_section(&w, mark);
    CZTSetServerInfoFunc servers({ServerInfo(1, u"127.0.0.1", 4000), ServerInfo(1, u"127.0.0.1", 4001)});
    EXPECT_EQ(Written(w), TreeRequest(servers));

    quorlink_writer_init(&w, buffer, sizeof buffer);
    mark = quorlink_begin_request(&w, 0);
    quorlink_put_u32(&w, 5);
    quorlink_put_u32(&w, 0x400);
    quorlink_end_section(&w, mark);
    CZTRegisterCallbackFunc reg(5, 0x400);
    EXPECT_EQ(Written(w), TreeRequest(reg));
}

// No put is checked on its own: a refusal has to last through quorlink_end_section and show as
// null from quorlink_finish_frame.
TEST(PublicHeaderTest, WriterRefusesWhatDoesNotFitOrIsNotUtf8) {
    uint8_t buffer[64];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    uint32_t mark = quorlink_begin_request(&w, 0);
    quorlink_put_text(&w, std::string(40, 'x').c_str());  // 80 bytes of units
    quorlink_end_section(&w, mark);
    EXPECT_EQ(quorlink_finish_frame(&w), nullptr);

    // In order: a lead byte with nothing after it, an overlong form of "/", the surrogate U+D800,
    // U+110000 just past the last code point, and a byte UTF-8 never uses. Each round initializes
    // the writer again, so one refusal can't pass for the next.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        quorlink_writer_init(&w, buffer, sizeof buffer);
        mark = quorlink_begin_request(&w, 0);
        quorlink_put_text(&w, bad);
        quorlink_end_section(&w, mark);
        EXPECT_EQ(quorlink_finish_frame(&w), nullptr) << bad;
    }
    // Exactly full: the tail tag still has its room.
    const uint32_t size = 8 + 8 + 4 + 1 + 4;
    // 25 bytes in all: two 8-byte heads, a 4-byte word, the single payload byte and the 4-byte
    // tail tag.
    uint8_t exact[size];
    quorlink_writer_init(&w, exact, size);
    mark = quorlink_begin_request(&w, 9);
    quorlink_put_u8(&w, 1);
    quorlink_end_section(&w, mark);
    ASSERT_NE(quorlink_finish_frame(&w), nullptr);
    EXPECT_EQ(quorlink_frame_size(&w), size);
}

// A friend as the reader sees it: the login id and status at the head of its "ui" record.
struct ReadFriend {
    std::string loginId;
    uint32_t status = 0;
    friend bool operator==(const ReadFriend&, const ReadFriend&) = default;
};

// quorlink_get_section moves the list past the whole record and gives the record a reader of its
// own. Fields after the status can therefore stay unread, and the list still stands at the next
// friend.
ReadFriend ReadFriendRecord(quorlink_reader& list) {
    quorlink_reader record;
    uint16_t tag = 0;
    ReadFriend f;
    EXPECT_TRUE(quorlink_get_section(&list, &tag, nullptr, &record));
    EXPECT_EQ(tag, QUORLINK_TAG('u', 'i'));
    char id[64];
    quorlink_get_text(&record, id, sizeof id);
    quorlink_get_u64(&record);  // key
    quorlink_get_u32(&record);  // flags
    // A null buffer of size 0 skips a text without copying it. Fields can only be reached in
    // order, so unwanted ones must still be read past.
    quorlink_get_text(&record, nullptr, 0);
    f.loginId = id;
    f.status = quorlink_get_u32(&record);
    // The failed flag stays set once a read goes wrong, so one check after the last read covers
    // them all.
    EXPECT_FALSE(record.failed);
    return f;
}

CZTFriendInfo Friend(const char16_t* id, uint32_t status) {
    CZTFriendInfo f;
    f.szLoginID.Assign(id);
    f.status = status;
    f.szNickName.Assign(u"nick");
    f.metaData.Assign(u"meta");
    return f;
}

// The reply and the event frames the library hands a host read back through the header's reader.
TEST(PublicHeaderTest, ReaderReadsTheTreesRepliesAndEvents) {
    CZTGetFriendListFunc list;
    CZTCateFriendInfo category;
    category.name.Assign(u"Work");
    category.friends = {Friend(u"bob", 10), Friend(u"\u00E9ve", 14)};
    list.categories.push_back(category);
    list.uncategorized = {Friend(u"carol", 11)};
    list.replyResult = 1;
    // The list is both the object and the reply to mark, hence the two arguments.
    const std::vector<uint8_t> reply = TreeFrame(list, &list);

    quorlink_reader body;
    uint32_t result = 0;
    ASSERT_TRUE(quorlink_open_reply(reply.data(), uint32_t(reply.size()), &result, &body));
    EXPECT_EQ(result, 1u);
    std::vector<ReadFriend> seen;
    // The count comes from the frame, so the loop also stops on a failed reader; a damaged count
    // could otherwise run it billions of times.
    for (uint32_t c = quorlink_get_u32(&body); c > 0 && !body.failed; --c) {
        quorlink_reader cat;
        // The category's friends lie inside its own section, so they are read from cat, while body
        // already stands behind the category.
        ASSERT_TRUE(quorlink_get_section(&body, nullptr, nullptr, &cat));
        for (int i = 0; i < 3; ++i) quorlink_get_u32(&cat);  // code, owner game, owner id
        char name[16];
        quorlink_get_text(&cat, name, sizeof name);
        EXPECT_STREQ(name, "Work");
        for (uint32_t n = quorlink_get_u32(&cat); n > 0 && !cat.failed; --n) seen.push_back(ReadFriendRecord(cat));
    }
    for (uint32_t n = quorlink_get_u32(&body); n > 0 && !body.failed; --n) seen.push_back(ReadFriendRecord(body));
    EXPECT_FALSE(body.failed);
    // Ending exactly at the end shows that the reader's idea of the layout leaves no byte of the
    // reply over.
    EXPECT_EQ(body.at, body.end);
    const std::vector<ReadFriend> expected = {{"bob", 10}, {"\xC3\xA9ve", 14}, {"carol", 11}};
    EXPECT_EQ(seen, expected);

    CZTFriendInfoChangedEvent changed(Friend(u"bob", 14), 0, nullptr);
    const std::vector<uint8_t> event = TreeFrame(changed);
    // Unlike quorlink_open_reply, this takes no byte count, so the caller must hand it a complete
    // frame.
    ASSERT_TRUE(quorlink_open_event(event.data(), &body));
    EXPECT_EQ(ReadFriendRecord(body), (ReadFriend{"bob", 14}));

    CZTMessengerReplyEvent answered(-5);
    const std::vector<uint8_t> answer = TreeFrame(answered);
    ASSERT_TRUE(quorlink_open_event(answer.data(), &body));
    // The negative code travels as the unsigned word 0xFFFFFFFB, and the cast brings back -5.
    EXPECT_EQ(int32_t(quorlink_get_u32(&body)), -5);
}

// No cut of a frame reads past its bytes: each prefix is refused or reads as failed.
TEST(PublicHeaderTest, ATextCutShortIsAPrefixOfWholeCharacters) {
    uint8_t frame[64];
    quorlink_writer w;
    quorlink_writer_init(&w, frame, sizeof frame);
    quorlink_put_text(&w, "a\xF0\x9F\x98\x80" "b");  // "a", U+1F600 (4 bytes), "b"
    ASSERT_FALSE(w.failed);
    struct Case {
        // The size counts the terminator. With 5 there is room for 4 bytes, but "a" and the 4-byte
        // character need 5, so only "a" is kept; with 6 both fit.
        std::size_t size;
        const char* read;
    } cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {5, "a"}, {6, "a\xF0\x9F\x98\x80"}, {7, "a\xF0\x9F\x98\x80" "b"}};
    for (const Case& c : cases) {
        // The reader is set up by hand over a lone text field: it starts at 8, behind the room
        // kept for the frame head, and ends where the writer stopped.
        quorlink_reader text{frame, 8, w.size, 0};
        char out[8];
        // With the buffer full of "x", the terminator can only come from quorlink_get_text.
        std::memset(out, 'x', sizeof out);
        quorlink_get_text(&text, out, c.size);
        EXPECT_STREQ(out, c.read) << c.size;
        EXPECT_FALSE(text.failed);
        EXPECT_EQ(text.at, w.size) << c.size;  // the whole field is read past
    }
}

TEST(PublicHeaderTest, ReaderStaysInsideCutAndDamagedFrames) {
    CZTGetFriendListFunc list;
    // Having no category keeps the first friend's section at a fixed offset, which the damage
    // below relies on.
    list.uncategorized = {Friend(u"bob", 10)};
    list.replyResult = 1;
    const std::vector<uint8_t> reply = TreeFrame(list, &list);
    for (std::size_t cut = 0; cut < reply.size(); ++cut) {
        std::vector<uint8_t> part(reply.begin(), reply.begin() + cut);  // its own allocation: overreads show
        quorlink_reader body;
        uint32_t result = 0;
        EXPECT_FALSE(quorlink_open_reply(part.data(), uint32_t(part.size()), &result, &body)) << cut;
    }
    // A length word inside that claims more than the frame holds.
    std::vector<uint8_t> damaged = reply;
    const std::size_t sectionAt = 8 + 8 + 4 + 4 + 4;  // frame and call heads, result, both counts
    // The section starts at 28 with a 4-byte tag, so its length is at 32. Two bytes of 0xFF make
    // it at least 65535, far more than this frame holds.
    damaged[sectionAt + 4] = 0xFF;                     // the friend section's length
    damaged[sectionAt + 5] = 0xFF;
    quorlink_reader body;
    uint32_t result = 0;
    // The outer lengths are intact, so the reply still opens; the damage only shows on entering
    // the friend's section.
    ASSERT_TRUE(quorlink_open_reply(damaged.data(), uint32_t(damaged.size()), &result, &body));
    EXPECT_EQ(quorlink_get_u32(&body), 0u);  // no category
    EXPECT_EQ(quorlink_get_u32(&body), 1u);
    quorlink_reader record;
    EXPECT_FALSE(quorlink_get_section(&body, nullptr, nullptr, &record));
    // The nested reader is marked failed as well, so a caller that ignores the return value reads
    // nothing from it and still gets a terminated, empty text.
    EXPECT_TRUE(record.failed);
    char text[8];
    quorlink_get_text(&record, text, sizeof text);
    EXPECT_STREQ(text, "");
}

}  // namespace
