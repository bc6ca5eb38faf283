// Catalogue rows of the friend, category, block-list, note and guild-presence operations.
#include <cstring>

#include "calls/block_list.h"
#include "calls/categories.h"
#include "calls/friends.h"
#include "calls/guild.h"
#include "calls/notes.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"

namespace gameapi_test {
namespace {

using C = CZTCOClientObject;

// The eight bytes of the first value all differ, so a truncated key or one with swapped halves
// cannot compare equal.
const CZTVirtualFriendKey kFriend{0x1122334455667788ull, {0x10005, 1}, {0x10006, 2}};

// Builds a fresh entry on each call. It serves as reply data in the list row, and as both expected
// value and argument in the append and remove rows, so a field added here is covered in all three.
CZTRejectedUser Rejected() {
    CZTRejectedUser user;
    user.character.characterId = u"char";
    user.character.gameCode = 0x10005;
    user.memo = u"memo";
    return user;
}

}  // namespace

// Builds the social rows in the same shape: expected request first, an optional reply next, and
// the call last. Where a wrapper fills an output container, the lambda often starts with a
// container of the wrong size, which shows that old contents are replaced and not extended.
// Several rows share one request type and differ only in the constants the wrapper adds.
std::vector<CatalogueRow> SocialRows() {
    return {
        Row<CZTGetFriendListFunc>(
            "GetFriendListAll",
            [](auto& c) {
                // Passing true for the last argument is expected to send zero for both codes. The
                // next row passes false and gets 0xFFFFFFFF as the game code instead.
                c.uGameCode = 0;
                c.uVirtualIDcode = 0;
            },
            [](auto& c) {
                // One category and two uncategorized friends give the two output lists different
                // sizes, so filling the wrong list would be noticed.
                c.categories.resize(1);
                c.categories[0].name = u"cat";
                c.uncategorized.resize(2);
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTCateFriendInfo> categories;
                // Nine entries go in and two must come out. Appending to the old contents would
                // leave eleven.
                std::vector<CZTFriendInfo> friends(9);
                EXPECT_EQ(C::GetFriendList(categories, friends, true), 1);
                // ASSERT is used before indexing because it leaves the lambda at once on a
                // mismatch; with EXPECT the next line could read past the end. It also requires
                // the lambda to return void.
                ASSERT_EQ(categories.size(), 1u);
                EXPECT_EQ(categories[0].name.view(), u"cat");
                EXPECT_EQ(friends.size(), 2u);
            }),
        Row<CZTGetFriendListFunc>(
            "GetFriendListOwn", [](auto& c) { c.uGameCode = 0xFFFFFFFF; }, [](auto& c) { c.replyResult = 1; },
            [] {
                // Both lists start with one entry and the reply supplies none, so an empty reply
                // must clear what the caller had.
                std::vector<CZTCateFriendInfo> categories(1);
                std::vector<CZTFriendInfo> friends(1);
                // The false argument selects the 0xFFFFFFFF game code expected above.
                EXPECT_EQ(C::GetFriendList(categories, friends, false), 1);
                EXPECT_TRUE(categories.empty());
                EXPECT_TRUE(friends.empty());
            }),
        Row<CZTGetFriendListFunc>(
            "GetFriendListEx",
            [](auto& c) {
                // Here the caller names both codes itself, in place of the flag that chooses them
                // in GetFriendList.
                c.uGameCode = 0x10005;
                c.uVirtualIDcode = 3;
            },
            [](auto& c) { c.replyResult = 5; },
            [] {
                // The reply result of 5 differs from the expected return value of 1, so passing
                // the raw result through would fail this row.
                std::vector<CZTCateFriendInfo> categories;
                std::vector<CZTFriendInfo> friends;
                EXPECT_EQ(C::GetFriendListEx(categories, friends, 0x10005, 3), 1);  // 1/0, not the result
            }),
        Row<CZTGetFriendInfoFunc>(
            "GetFriendInfo", [](auto& c) { c.key = kFriend; },
            [](auto& c) {
                // Only the nickname is filled in, enough to show that the reply's friend record
                // reaches the caller's object.
                c.friendInfo.szNickName = u"pal";
                c.replyResult = 1;
            },
            [] {
                // The record comes back through the reference, leaving the return value free for
                // the result.
                CZTFriendInfo out;
                EXPECT_EQ(C::GetFriendInfo(kFriend, out), 1);
                EXPECT_EQ(out.szNickName.view(), u"pal");
            }),
        Returns<CZTRequestNewFriendFunc>(
            "RequestNewFriend",
            [](auto& c) {
                // A reference, so the assignments below change the request itself; a copy would
                // leave it untouched.
                CZTRequestNewFriendData& d = c.requestData;
                d.requesteeLoginID = u"friend";
                d.message = u"hello";
                // One argument, 0xA, fills both the requestee's and the requester's game code. The
                // third argument, 77, appears in none of the expected fields.
                d.requesteeGameCode = 0xA;
                d.requesterGameCode = 0xA;
                d.requesterVirtualIDcode = 0xB;
                // The last two arguments, 0xC and 0xD, form the identity pair and must stay
                // separate from the requester pair 0xA and 0xB.
                d.identityGameCode = 0xC;
                d.identityVirtualIDcode = 0xD;
            },
            [] { return C::RequestNewFriend("friend", "hello", 77, 0xA, 0xB, 0xC, 0xD); }),
        Returns<CZTRequestNewFriendFunc>(
            "RequestNewFriendUnterminatedBlocks",
            [](auto& c) {
                // The view points into a temporary string that lives until the end of this
                // statement, so it is usable only during the assignment.
                c.requestData.requesteeLoginID = std::u16string_view(std::u16string(31, u'i'));  // the field keeps 31 units
                // The call supplies 256 characters and 255 are expected, so the last one is
                // dropped.
                c.requestData.message = std::u16string_view(std::u16string(255, u'm'));
            },
            [] {
                // The block is larger than what the field keeps: 64 characters are offered and 31
                // survive.
                char id[64];
                char message[256];
                // Filling the whole array leaves no terminator, so the wrapper has to stop by
                // count. A search for the end of the string would run past the block. The same
                // holds for the message.
                std::memset(id, 'i', sizeof id);
                std::memset(message, 'm', sizeof message);
                return C::RequestNewFriend(id, message, 0, 0, 0, 0, 0);
            }),
        Returns<CZTConfirmNewFriendFunc>("ConfirmNewFriend",
                                         [](auto& c) {
                                             c.requestValue = 41;
                                             c.answer = 1;
                                             // The caller passes only the request value and the
                                             // answer; the wrapper adds this zero.
                                             c.thirdValue = 0;
                                         },
                                         [] { return C::ConfirmNewFriend(41, 1); }),
        Returns<CZTBlockFriendFunc>("BlockFriend",
                                    [](auto& c) {
                                        // The key must arrive whole, with both of its nested
                                        // pairs, and the flag travels separately from it.
                                        c.key = kFriend;
                                        c.blockFlag = 1;
                                    },
                                    [] { return C::BlockFriend(kFriend, 1); }),
        Returns<CZTAddFriendToCategoryFunc>("AddFriendToCategory",
                                            [](auto& c) {
                                                // Key, category code and flag follow the argument
                                                // order. Deletion below has the same layout under
                                                // its own request type.
                                                c.key = kFriend;
                                                c.categoryCode = 5;
                                                c.flag = 1;
                                            },
                                            [] { return C::AddFriendToCategory(kFriend, 5, 1); }),
        Returns<CZTDeleteFriendFromCategoryFunc>("DeleteFriendFromCategory",
                                                 [](auto& c) {
                                                     c.key = kFriend;
                                                     c.categoryCode = 6;
                                                     // Uses flag 0 where the add row uses 1, so together
                                                     // the two rows show that the flag comes from the
                                                     // caller.
                                                     c.flag = 0;
                                                 },
                                                 [] { return C::DeleteFriendFromCategory(kFriend, 6, 0); }),
        Returns<CZTMoveFriendCategoryFunc>("MoveFriendCategory",
                                           [](auto& c) {
                                               c.key = kFriend;
                                               // The source comes before the target. The differing
                                               // values 1 and 2 make a reversed move visible.
                                               c.sourceCategoryCode = 1;
                                               c.targetCategoryCode = 2;
                                               c.flag = 1;
                                           },
                                           [] { return C::MoveFriendCategory(kFriend, 1, 2, 1); }),
        Returns<CZTChangeFriendMemoExFunc>("ChangeFriendMemoEx",
                                           [](auto& c) {
                                               c.key = kFriend;
                                               // The narrow memo text is expected as UTF-16, while
                                               // the key is passed on unchanged.
                                               c.memo = u"memo";
                                           },
                                           [] { return C::ChangeFriendMemoEx(kFriend, "memo"); }),
        Returns<CZTAddCategoryFunc>("AddCategory",
                                    [](auto& c) {
                                        // The owner codes come first, then the name, then property
                                        // and allow type. The numbers 1 to 4 are all different, so
                                        // any swap shows up.
                                        c.uGameCode = 1;
                                        c.uVirtualIDcode = 2;
                                        c.name = u"group";
                                        c.property = 3;
                                        c.allowType = 4;
                                    },
                                    [] { return C::AddCategory(1, 2, "group", 3, 4); }),
        Returns<CZTDeleteCategoryFunc>("DeleteCategory",
                                       [](auto& c) {
                                           // Deleting needs just the code and the flag; 8 and 1
                                           // cannot be confused with each other.
                                           c.categoryCode = 8;
                                           c.flag = 1;
                                       },
                                       [] { return C::DeleteCategory(8, 1); }),
        Returns<CZTChangeCategoryNameFunc>("ChangeCategoryName",
                                           [](auto& c) {
                                               c.categoryCode = 8;
                                               // The new name sits between the code and the flag in
                                               // the call, and replaces the old one, which is not
                                               // passed.
                                               c.name = u"renamed";
                                               c.flag = 1;
                                           },
                                           [] { return C::ChangeCategoryName(8, "renamed", 1); }),
        Returns<CZTChangeCategoryPropertyFunc>("ChangeCategoryProperty",
                                               [](auto& c) {
                                                   c.categoryCode = 8;
                                                   // The property request uses a general value field,
                                                   // and the allow-type row below does the same, so the
                                                   // request type decides what gets changed.
                                                   c.value = 9;
                                                   c.flag = 1;
                                               },
                                               [] { return C::ChangeCategoryProperty(8, 9, 1); }),
        Returns<CZTChangeCategoryAllowTypeFunc>("ChangeCategoryAllowType",
                                                [](auto& c) {
                                                    c.categoryCode = 8;
                                                    // Zero for both value and flag is an ordinary input
                                                    // here and still has to produce a request for
                                                    // category 8.
                                                    c.value = 0;
                                                    c.flag = 0;
                                                },
                                                [] { return C::ChangeCategoryAllowType(8, 0, 0); }),
        Row<CZTGetRejectedUserListFunc>(
            "GetRejectedUserList", [](auto&) {},
            [](auto& c) {
                // The reply holds a single entry from the helper, whose memo is then looked up in
                // the caller's list.
                c.rejectedUsers = {Rejected()};
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTRejectedUser> out;
                EXPECT_EQ(C::GetRejectedUserList(out), 1);
                // Guards the index below: an empty list ends the lambda here.
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(out[0].memo.view(), u"memo");
            }),
        Returns<CZTAppendRejectedUserFunc>("AppendRejectedUser", [](auto& c) { c.rejectedUser = Rejected(); },
                                           [] { return C::AppendRejectedUser(Rejected()); }),
        Returns<CZTRemoveRejectedUserFunc>("RemoveRejectedUser", [](auto& c) { c.rejectedUser = Rejected(); },
                                           [] { return C::RemoveRejectedUser(Rejected()); }),
        Row<CZTGetNoteBoxFunc>(
            "GetNoteBox",
            [](auto& c) {
                c.box = 3;
                // The largest 32-bit number must go through unchanged, without being narrowed or
                // treated as a signed -1.
                c.noteNumber = 0xFFFFFFFF;
                // Not an argument of this call; the wrapper fills in the zero.
                c.thirdValue = 0;
            },
            [](auto& c) {
                // Two notes are returned but only the first has text, so the size check covers the
                // second one.
                c.notes.resize(2);
                c.notes[0].message = u"note";
                c.replyResult = 0;  // copied out whatever the result
            },
            [] {
                // The notes are the return value itself, which leaves the caller no result code to
                // inspect.
                const std::vector<CZTNoteInfo> notes = C::GetNoteBox(3, 0xFFFFFFFF);
                ASSERT_EQ(notes.size(), 2u);
                EXPECT_EQ(notes[0].message.view(), u"note");
            }),
        Row<CZTGetNoteBox2Func>(
            "GetNoteBox2",
            [](auto& c) {
                // Box and note number come straight from the call, while the trailing third value
                // is again supplied by the wrapper.
                c.box = 2;
                c.noteNumber = 12;
                c.thirdValue = 0;
            },
            [](auto& c) {
                c.notes.resize(1);
                c.notes[0].message = u"two";
                // Unlike GetNoteBox, this form returns the reply's result, so a recognisable value
                // is set and checked after the call.
                c.replyResult = kAnswer;
            },
            [] {
                // Starts with four entries and must end with one, so the output list is replaced
                // as a whole.
                std::vector<CZTNoteInfo2> out(4);
                EXPECT_EQ(C::GetNoteBox2(2, 12, out), kAnswer);
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(out[0].message.view(), u"two");
            }),
        Returns<CZTSendNoteMsgFunc>("SendNoteMsgShort",
                                    [](auto& c) {
                                        // The flag is the third argument but is stored on the
                                        // call, while 2 and 3, the arguments before it, go into
                                        // the note as type and subtype.
                                        c.flag = 1;
                                        c.note.type = 2;
                                        c.note.subType = 3;
                                        // The list of recipients is passed as one string; the
                                        // semicolon stays in place and nothing is split here.
                                        c.note.recipients = u"a;b";
                                        c.note.message = u"msg";
                                        c.note.argument = u"arg";
                                        // The call ends with game code 0 and number 99, yet
                                        // neither sender field is set here. Compare the long row,
                                        // where a nonzero game code goes with an expected 99.
                                        c.note.thirdText = u"third";
                                    },
                                    [] { return C::SendNoteMsg(2, 3, 1, "a;b", "msg", "arg", "third", 0, 99); }),
        Returns<CZTSendNoteMsgFunc>("SendNoteMsgLong",
                                    [](auto& c) {
                                        c.flag = 0;
                                        c.note.type = 2;
                                        c.note.subType = 3;
                                        // With a nonzero game code, both sender fields are
                                        // expected: 0x10005 and 99.
                                        c.note.senderGameCode = 0x10005;
                                        c.note.senderCharacterNumber = 99;
                                        // The three remaining texts are passed as null. The
                                        // wrapper must accept that and leave message, argument and
                                        // third text in their initial state.
                                        c.note.recipients = u"a";
                                    },
                                    [] { return C::SendNoteMsg(2, 3, 0, "a", nullptr, nullptr, nullptr, 0x10005, 99); }),
        Returns<CZTProcessNoteFunc>("ProcessNote0",
                                    [](auto& c) {
                                        // The action is not an argument. ProcessNote0,
                                        // ProcessNote1 and ProcessNote2 share one request type and
                                        // must each put in their own number.
                                        c.action = 0;
                                        c.noteNumber = 31;
                                    },
                                    [] { return C::ProcessNote0(31); }),
        Returns<CZTProcessNoteFunc>("ProcessNote1",
                                    [](auto& c) {
                                        // Note numbers 31, 32 and 33 differ between the three
                                        // rows, so a number left over from another row would not
                                        // match.
                                        c.action = 1;
                                        c.noteNumber = 32;
                                    },
                                    [] { return C::ProcessNote1(32); }),
        Returns<CZTProcessNoteFunc>("ProcessNote2",
                                    [](auto& c) {
                                        // The last of the three actions; only this constant
                                        // separates the wrapper from its two siblings.
                                        c.action = 2;
                                        c.noteNumber = 33;
                                    },
                                    [] { return C::ProcessNote2(33); }),
        Returns<CZTSendAccuseNoteMsgFunc>("SendAccuseNoteMsg",
                                          [](auto& c) {
                                              // The reason, the explanation and the note number
                                              // all go into the nested report, in argument order.
                                              c.report.reasonCode = 4;
                                              c.report.explanation = u"spam";
                                              c.report.noteNumber = 70;
                                          },
                                          [] { return C::SendAccuseNoteMsg(4, "spam", 70); }),
        Row<CZTGetMyGuildListExFunc>(
            "GetMyGuildListEx", [](auto&) {},
            [](auto& c) {
                c.guildList.guilds.resize(1);
                // The key needs more than 32 bits: its high half is 7 and its low half 1. Cutting
                // it to 32 bits would leave just 1.
                c.guildList.guilds[0].guildKey = 0x700000001ull;
                c.replyResult = 0;  // taken whatever the result
            },
            [] {
                // The list is returned by value, so there is no separate result for the caller to
                // check.
                const CZTGuildListExInfo list = C::GetMyGuildListEx();
                ASSERT_EQ(list.guilds.size(), 1u);
                EXPECT_EQ(list.guilds[0].guildKey, 0x700000001ull);
            }),
        Returns<CZTMonitorGuildOnlineInfoExFunc>("MonitorGuildOnlineInfoEx",
                                                 [](auto& c) {
                                                     // This form takes the complete key as one number,
                                                     // followed by the flag and the tag in field order.
                                                     c.guildKey = 0x1234;
                                                     c.monitorFlag = 1;
                                                     c.watcherTag = 6;
                                                 },
                                                 [] { return C::MonitorGuildOnlineInfoEx(0x1234, 1, 6); }),
        Returns<CZTMonitorGuildOnlineInfoExFunc>("MonitorGuildOnlineInfoExKey",
                                                 [](auto& c) {
                                                     // The low half is not sign-extended over the high one.
                                                     c.guildKey = 0x00000007F0000001ull;
                                                     c.monitorFlag = 1;
                                                     // The key form has no tag argument, so the wrapper
                                                     // is expected to send 0.
                                                     c.watcherTag = 0;
                                                     // Taken from the key structure's first member, while
                                                     // the virtual ID code below is a separate argument.
                                                     c.uGameCode = 0x10005;
                                                     c.uVirtualIDcode = 4;
                                                 },
                                                 [] {
                                                     // The low half is negative as an int32_t,
                                                     // -268435455. Widened with its sign it would turn
                                                     // the high half into all ones and wipe out the 7, so
                                                     // it has to go through an unsigned 32-bit value
                                                     // first.
                                                     const CZTGuildOnlineKey key{0x10005, 7, int32_t(0xF0000001)};
                                                     // The virtual ID code, 4, comes before the monitor
                                                     // flag, 1.
                                                     return C::MonitorGuildOnlineInfoExKey(&key, 4, 1);
                                                 }),
    };
}

}  // namespace gameapi_test
