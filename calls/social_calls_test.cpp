// Bytes of the note, block-list, friend, category and user calls: field order, presets, byte-wide
// fields, texts cut on construction and on reading, and the reply lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "calls/call_testing.h"
#include "serial/wire_testing.h"

namespace {

using namespace qtest;

// Owner and virtual key share their first word and differ only in the second, 1 against 7, so a
// serializer that swapped the two would change the bytes. The two halves of oidFriend differ for
// the same reason.
CZTVirtualFriendKey FriendKey() {
    CZTVirtualFriendKey key;
    key.oidFriend = 0x0000000100000002ull;
    key.keyOwner = {0x10005, 1};
    key.keyVirtual = {0x10005, 7};
    return key;
}
// Written out by hand, not taken from the serializer, so the rows that use it also pin the key's
// layout: 8 bytes each for oid, owner and virtual key. The low half of the oid comes first, so
// 0x0000000100000002 starts with 02 and has 01 at the fifth byte.
const Bytes kFriendKeyBytes = Hex("02 00 00 00 01 00 00 00  05 00 01 00 01 00 00 00  05 00 01 00 07 00 00 00");

// Every field of the friend request record distinct, so its wire order shows.
CZTRequestNewFriendData NewFriendRequest() {
    // Numbered in the order of assignment, which is not wire order: identity words 5 and 6 travel
    // right after 4, ahead of "two" and "three". The expected bytes in the request table depend on
    // these values, so change both together.
    CZTRequestNewFriendData data;
    data.firstValue = 1, data.requesteeLoginID = u"id", data.requesteeGameCode = 2;
    data.requesterGameCode = 3, data.requesterVirtualIDcode = 4, data.secondText = u"two";
    data.identityGameCode = 5, data.identityVirtualIDcode = 6, data.thirdText = u"three";
    data.lastValue = 7, data.message = u"hi", data.flag = 8;
    return data;
}

TEST(SocialCallBytes, Requests) {
    // Each row gives a name, a call, the direction (1 for a request, 0 for a reply) and the
    // expected body. Every body opens with the base's four-byte result word, hence the leading
    // kZero; later kZero entries are zero fields. Byte-wide fields keep the low byte only: 0x103
    // travels as 03, 0x101 as 01, and 0x100 as 00, so a non-zero value can arrive as zero. An
    // empty text takes one 00 byte, which makes the default allow-type body 4 + 4 + 4 + 1 = 13
    // bytes.
    ExpectBodies({
        {"note box: default box 2, whole box", Make<CZTGetNoteBoxFunc>(), 1, Cat({kZero, Hex("02 FF FF FF FF"), kZero})},
        {"note box: box travels as its low byte", Make<CZTGetNoteBoxFunc>(0x103u, 5u), 1,
         Cat({kZero, Hex("03 05 00 00 00"), kZero})},
        {"note box 2: three values", Make<CZTGetNoteBox2Func>(3u, 9u, 4u), 1, Cat({kZero, Hex("03 09 00 00 00 04 00 00 00")})},
        {"process note: keep 1234", Make<CZTProcessNoteFunc>(kNoteActionKeep, 1234u), 1, Cat({kZero, Hex("01 D2 04 00 00")})},
        {"block list: base only", Make<CZTGetRejectedUserListFunc>(), 1, kZero},
        {"confirm friend: default answer 3", Make<CZTConfirmNewFriendFunc>(), 1, Cat({kZero, kZero, Hex("03"), kZero})},
        {"block friend: key inline, flag byte", Make<CZTBlockFriendFunc>(FriendKey(), 1u), 1,
         Cat({kZero, kFriendKeyBytes, Hex("01")})},
        {"block friend: flag 0x101 is 01", Make<CZTBlockFriendFunc>(FriendKey(), 0x101u), 1,
         Cat({kZero, kFriendKeyBytes, Hex("01")})},
        {"change memo: oid, memo", Make<CZTChangeFriendMemoFunc>(uint64_t(0x0102030405060708ull), u"m"), 1,
         Cat({kZero, Hex("08 07 06 05 04 03 02 01"), WireText(u"m")})},
        {"move friend: source before target", Make<CZTMoveFriendCategoryFunc>(FriendKey(), 3u, 4u, 5u), 1,
         Cat({kZero, kFriendKeyBytes, Hex("03 00 00 00  04 00 00 00  05")})},
        {"friend to category: key, code, flag", Make<CZTAddFriendToCategoryFunc>(FriendKey(), 6u, 1u), 1,
         Cat({kZero, kFriendKeyBytes, Hex("06 00 00 00  01")})},
        {"friend from category: key, code, flag 0x101 is 01", Make<CZTDeleteFriendFromCategoryFunc>(FriendKey(), 6u, 0x101u), 1,
         Cat({kZero, kFriendKeyBytes, Hex("06 00 00 00  01")})},
        {"change memo ex: key inline, memo", Make<CZTChangeFriendMemoExFunc>(FriendKey(), u"m"), 1,
         Cat({kZero, kFriendKeyBytes, WireText(u"m")})},
        {"new friend: the request record, identity words before the texts ahead of them",
         Make<CZTRequestNewFriendFunc>(NewFriendRequest()), 1,
         Cat({kZero, TaggedSection(SectionTag('r', 'f'),
                                   Cat({Hex("01 00 00 00"), WireText(u"id"),
                                        Hex("02 00 00 00  03 00 00 00  04 00 00 00  05 00 00 00  06 00 00 00"),
                                        WireText(u"two"), WireText(u"three"), Hex("07 00 00 00"), WireText(u"hi"),
                                        Hex("08")}))})},
        {"friend list: owner pair", Make<CZTGetFriendListFunc>(0xFFFFFFFFu, 0u), 1, Cat({kZero, Hex("FF FF FF FF"), kZero})},
        {"add category: allow type 1", Make<CZTAddCategoryFunc>(), 1, Cat({kZero, kZero, kZero, Hex("00"), kZero, kOne})},
        {"add category: values in order", Make<CZTAddCategoryFunc>(2u, 3u, u"c", 4u, 5u), 1,
         Cat({kZero, Hex("02 00 00 00  03 00 00 00"), WireText(u"c"), Hex("04 00 00 00  05 00 00 00")})},
        {"allow type: default 13 bytes", Make<CZTChangeCategoryAllowTypeFunc>(), 1, Cat({kZero, kZero, kOne, Hex("00")})},
        {"property: default 0", Make<CZTChangeCategoryPropertyFunc>(), 1, Cat({kZero, kZero, kZero, Hex("00")})},
        {"delete category: flag 0x100 is 00", Make<CZTDeleteCategoryFunc>(7u, 0x100u), 1, Cat({kZero, Hex("07 00 00 00  00")})},
        {"user info: login id, game code", Make<CZTGetUserInfoFunc>(u"abc", 0x10002u), 1,
         Cat({kZero, Hex("0C 61 00 62 00 63 00  02 00 01 00")})},
        {"find user result: search id", Make<CZTGetFindUserResultFunc>(0x55u), 1, Cat({kZero, Hex("55 00 00 00")})},
    });
}

TEST(SocialCallBytes, Replies) {
    CZTFindUserFunc find;
    // Both sides of the call are filled, so a query that leaked into the reply would lengthen the
    // body past the result word and the id.
    find.searchId = 9;
    find.query.queryKind = 4;  // not written in a reply
    EXPECT_BYTES(BodyOf(find, 0), Cat({kZero, Hex("09 00 00 00")}));

    // An empty list still writes its count, so the friend list reply is the result word and two
    // zero counts. The base-only rows hold request values on purpose, to show that a reply does
    // not echo them.
    ExpectBodies({
        {"note box: no notes, flag", Make<CZTGetNoteBoxFunc>(), 0, Cat({kZero, kZero, Hex("00")})},
        {"block list: empty", Make<CZTGetRejectedUserListFunc>(), 0, Cat({kZero, kZero})},
        {"friend list: two empty lists", Make<CZTGetFriendListFunc>(), 0, Cat({kZero, kZero, kZero})},
        {"friend info: the record", Make<CZTGetFriendInfoFunc>(FriendKey()), 0, Cat({kZero, SectionOf(CZTFriendInfo())})},
        {"block friend: base only", Make<CZTBlockFriendFunc>(FriendKey(), 1u), 0, kZero},
        {"category name: base only", Make<CZTChangeCategoryNameFunc>(1u, u"n", 1u), 0, kZero},
        {"user info: base only", Make<CZTGetUserInfoFunc>(u"abc", 1u), 0, kZero},
    });
}

TEST(SocialCallBytes, RecordsTravelAsTheirOwnSections) {
    // The arguments have distinct values, so the two checks on the note would catch a constructor
    // that stored them in the wrong fields.
    CZTSendNoteMsgFunc send(2u, 3u, 0x10002u, 5u, u"r1;r2", u"hello", u"arg", u"third", 0x101u);
    EXPECT_EQ(send.note.senderGameCode, 0x10002u);
    EXPECT_EQ(send.note.recipients.view(), u"r1;r2");
    // The expected section is built from the same note, so this pins what surrounds the record,
    // one byte ahead of it, and not the order of the fields inside it.
    EXPECT_BYTES(BodyOf(send, 1), Cat({kZero, Hex("01"), SectionOf(send.note)}));

    // Removing takes a character and a memo, appending takes a finished entry; both must produce
    // the same section as this one.
    CZTRejectedUser entry(CZTCharacter(0x10002, u"id", u"x", 4), u"memo");
    CZTRemoveRejectedUserFunc remove(entry.character, u"memo");
    EXPECT_BYTES(BodyOf(remove, 1), Cat({kZero, SectionOf(entry)}));
    CZTAppendRejectedUserFunc append(entry);
    EXPECT_BYTES(BodyOf(append, 1), Cat({kZero, SectionOf(entry)}));

    CZTSendReportMsgFunc report(1, 2, u"f", u"e", u"l", 3u, 4u, u"who");
    // The constructor has no parameter for the note number, so the record's default has to stay in
    // place.
    EXPECT_EQ(report.report.noteNumber, 0u);
    EXPECT_BYTES(BodyOf(report, 1), Cat({kZero, SectionOf(report.report)}));
    EXPECT_EQ(BodyOf(report, 0), kZero);
}

TEST(SocialCalls, SentNoteInfoIsMarkedSent) {
    EXPECT_EQ(CZTSendNoteInfoFunc().note.sentFlag, 1);

    CZTNoteInfo read;
    // Set beforehand so that the reset to 0 in the constructed call is visible; with the default,
    // a plain copy of the record could pass unnoticed.
    read.readFlag = 1;
    read.type = 2;
    read.message = u"text";
    // The constructor copies the type and the message but overrides both flags: read goes from 1
    // to 0, and sent becomes 1.
    const CZTSendNoteInfoFunc info(read, 3u);
    EXPECT_EQ(info.mode, 3u);
    EXPECT_EQ(info.note.readFlag, 0);
    EXPECT_EQ(info.note.sentFlag, 1);
    EXPECT_EQ(info.note.type, 2u);
    EXPECT_EQ(info.note.message.view(), u"text");
}

TEST(SocialCalls, ConstructorsCutTextsToCapacityLessOne) {
    // Each length exceeds the limit it is used against: 40 against 31, 3000 against 2047, 5000
    // against 3999. Raising a capacity past these lengths would leave the cut untested.
    const std::u16string long40 = Units(40), long3000 = Units(3000), long5000 = Units(5000);
    EXPECT_EQ(CZTSendNoteMsgFunc(1u, 0u, u"r", long3000.c_str(), nullptr, nullptr, 0u).note.message.view(),
              long3000.substr(0, 2047));
    // A null text must give an empty field, here and in the other null cases below.
    EXPECT_EQ(CZTSendNoteMsgFunc(1u, 0u, nullptr, u"m", u"a", u"t", 0u).note.recipients.view(), u"");
    EXPECT_EQ(CZTRemoveRejectedUserFunc(CZTCharacter(), long40.c_str()).rejectedUser.memo.view(), long40.substr(0, 31));
    EXPECT_EQ(CZTGetUserInfoFunc(long40.c_str(), 1u).loginId.view(), long40.substr(0, 31));
    EXPECT_EQ(CZTGetUserInfoFunc(nullptr, 1u).loginId.view(), u"");
    // The cut here comes from kMaxTextUnits in the constructor, not from the capacity of the
    // record's text, so enlarging the record would not move it.
    EXPECT_EQ(CZTSendNoteExMsgFunc(7u, long3000.c_str()).note.text.view(), long3000.substr(0, 2047));
    EXPECT_EQ(CZTSendNoteExMsgFunc(7u, nullptr).note.text.view(), u"");
    EXPECT_EQ(CZTSendAccuseNoteMsgFunc(1, long5000.c_str(), 9u).report.explanation.view(), long5000.substr(0, 3999));
    EXPECT_EQ(CZTAddCategoryFunc(1u, 1u, long40.c_str(), 0u, 1u).name.view(), long40.substr(0, 31));
}

TEST(SocialCalls, LongTextsReadCutAndTheFieldAfterThemStillReads) {
    const std::u16string long40 = Units(40);

    CZTChangeCategoryNameFunc name;
    // The reader must consume all 40 units although it keeps 31. If it stopped at the capacity,
    // the flag would be read from the nine units left over instead of from the final 01.
    DecodeBody(name, 1, Cat({kZero, Hex("09 00 00 00"), WireText(long40), Hex("01")}));
    EXPECT_EQ(name.categoryCode, 9u);
    EXPECT_EQ(name.name.view(), long40.substr(0, 31));
    EXPECT_EQ(name.flag, 1u);

    CZTChangeFriendMemoFunc memo;
    // The memo is the last field, so only the cut itself can be checked here.
    DecodeBody(memo, 1, Cat({kZero, Hex("01 00 00 00 00 00 00 00"), WireText(long40)}));
    EXPECT_EQ(memo.memo.view(), long40.substr(0, 31));

    CZTGetUserInfoFunc user;
    DecodeBody(user, 1, Cat({kZero, WireText(long40), Hex("02 00 01 00")}));
    EXPECT_EQ(user.loginId.view(), long40.substr(0, 31));
    EXPECT_EQ(user.uGameCode, 0x10002u);
}

// A reply list read into a call that already holds elements replaces them, and an element whose
// section has another tag repeats the element before it (a default one first) for the rest of the
// list: the stream stays at the refused section.
template <class T, class Owner, class E>
void ExpectListRepeatAndReplace(std::vector<E> Owner::*list, uint64_t seed) {
    // Five call types share this body, so the trace names the one that failed.
    SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
    E element;
    FillRandomly(element, seed);
    // A well-formed section under a tag the element type does not accept, so the refusal comes
    // from the tag.
    const Bytes refused = TaggedSection(SectionTag('z', 'z'), kZero);
    // In the "refused first" case the count is 2 but only one section follows: the stream does not
    // move past it, so the second read meets the same section again and two default elements
    // result. In "good, then refused" the count of 3 is likewise filled from two sections.
    struct Case {
        const char* name;
        Bytes items;
        std::vector<E> expected;
    } cases[] = {
        {"three good", Cat({Hex("03 00 00 00"), SectionOf(element), SectionOf(element), SectionOf(element)}),
         {element, element, element}},
        {"good, then refused", Cat({Hex("03 00 00 00"), SectionOf(element), refused}), {element, element, element}},
        {"refused first", Cat({Hex("02 00 00 00"), refused}), {E(), E()}},
        {"none", kZero, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call starts with five elements, more than the three that a case expects at most, so
        // a reader that appended or overwrote in place would leave a wrong size.
        T call;
        (call.*list).assign(5, element);
        DecodeBody(call, 0, Cat({kOne, c.items}));
        EXPECT_EQ(call.replyResult, 1u);
        // Asserted, not just expected, because the loop below indexes the list by the expected
        // size.
        ASSERT_EQ((call.*list).size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE((call.*list)[i] == c.expected[i]) << i;
    }
}

// The note box flag and the uncategorized friends come after the list checked here. These bodies
// leave them out and the helper does not look at them; the next two tests cover them.
TEST(SocialCalls, ReplyListsRepeatRefusedElementsAndReplaceWhatTheyHeld) {
    ExpectListRepeatAndReplace<CZTGetNoteBoxFunc>(&CZTGetNoteBoxFunc::notes, 11);
    ExpectListRepeatAndReplace<CZTGetNoteBox2Func>(&CZTGetNoteBox2Func::notes, 15);
    ExpectListRepeatAndReplace<CZTGetRejectedUserListFunc>(&CZTGetRejectedUserListFunc::rejectedUsers, 12);
    ExpectListRepeatAndReplace<CZTGetFriendListFunc>(&CZTGetFriendListFunc::categories, 13);
    ExpectListRepeatAndReplace<CZTGetFindUserResultFunc>(&CZTGetFindUserResultFunc::results, 14);
}

TEST(SocialCalls, FriendListReadsBothListsInTurn) {
    CZTFriendInfo loose;
    FillRandomly(loose, 21);
    CZTCateFriendInfo category;
    FillRandomly(category, 22);

    CZTGetFriendListFunc call;
    // Both lists start filled, so the zero counts in the first body must clear each of them, not
    // only the first.
    call.uncategorized.assign(4, loose);
    call.categories.assign(4, category);
    DecodeBody(call, 0, Cat({kOne, kZero, kZero}));
    EXPECT_TRUE(call.categories.empty());
    EXPECT_TRUE(call.uncategorized.empty());

    // After the result word come one category and then two loose friends. The unequal counts make
    // a swap of the lists show up in the sizes.
    DecodeBody(call, 0, Cat({kOne, kOne, SectionOf(category), Hex("02 00 00 00"), SectionOf(loose), SectionOf(loose)}));
    ASSERT_EQ(call.categories.size(), 1u);
    EXPECT_TRUE(call.categories[0] == category);
    ASSERT_EQ(call.uncategorized.size(), 2u);
    EXPECT_TRUE(call.uncategorized[1] == loose);
}

TEST(SocialCalls, NoteBoxTrailingFlagFollowsTheList) {
    CZTNoteInfo note;
    FillRandomly(note, 31);
    CZTGetNoteBoxFunc call;
    // The flag is a single byte straight after the last note, so it reads as 7 only if the list
    // consumed exactly its one section.
    DecodeBody(call, 0, Cat({kOne, kOne, SectionOf(note), Hex("07")}));
    ASSERT_EQ(call.notes.size(), 1u);
    EXPECT_TRUE(call.notes[0] == note);
    EXPECT_EQ(call.trailingFlag, 7u);
}

}  // namespace
