// Catalogue rows of the user, report and notification operations, the operations that open sessions
// and chat rooms, and the character-link and game-log operations.
#include "calls/character_link.h"
#include "calls/game_log.h"
#include "calls/rooms.h"
#include "calls/session_requests.h"
#include "calls/user_info.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"

namespace gameapi_test {
namespace {

using C = CZTCOClientObject;

// Shared by the expected side and the call side of the peer rows, so both compare against one
// value. It sits at namespace scope because the row lambdas capture nothing.
const CZTPeerKey kPeer{0x0000000500000006ull, 0x10005, 2};
// Key for the rows whose operation takes a virtual friend key instead of a peer key. The anonymous
// namespace keeps it apart from the constant of the same name, with another first value, in the
// social rows.
const CZTVirtualFriendKey kFriend{0x0000000500000006ull, {0x10005, 1}, {0x10006, 2}};

// Builds a new two-entry list on each call. The upload rows call it once for the expected request
// and once for the argument, so the two sides are separate vectors with equal contents in the same
// order.
std::vector<CZTFilePath> Files() {
    // The vector is sized to two first because the entries are then assigned by index; indexing an
    // empty vector would be undefined.
    std::vector<CZTFilePath> files(2);
    files[0].path = u"/a";
    files[1].path = u"/b";
    return files;
}

}  // namespace

// Builds one row per wrapper call. The first lambda fills in the request that the call should
// produce, and the last lambda makes the call through C. Returns rows hand the wrapper's result
// back from that lambda. Row entries add a middle lambda that fills in the reply, and they check
// the outcome themselves. The expected side mostly uses a different value per field, so swapped
// arguments show up as a mismatch.
std::vector<CatalogueRow> SessionRows() {
    // The braced list reaches the vector through std::initializer_list, which copies its elements,
    // so CatalogueRow has to stay copyable.
    return {
        Returns<CZTGetUserInfoFunc>("GetUserInfo",
                                    [](auto& c) {
                                        // The caller passes narrow text and the request is
                                        // expected to hold UTF-16, so this row also covers the
                                        // conversion. The other rows with string arguments work
                                        // the same way.
                                        c.loginId = u"who";
                                        c.uGameCode = 0x10005;
                                    },
                                    [] { return C::GetUserInfo("who", 0x10005); }),
        Returns<CZTSendNoteExMsgFunc>("SendNoteExMsg",
                                      [](auto& c) {
                                          // The number and the text both land inside the nested
                                          // note, not on the call itself.
                                          c.note.value = 3;
                                          c.note.text = u"ex";
                                      },
                                      [] { return C::SendNoteExMsg(3, "ex"); }),
        Returns<CZTSendReportMsgFunc>("SendReportMsg",
                                      [](auto& c) {
                                          // The eight arguments fill the report in order: 1 and 2
                                          // are the two codes, "f", "e" and "l" the three texts, 3
                                          // and 4 the two values, and "bad" the user.
                                          c.report.reportKind = 1;
                                          c.report.reasonCode = 2;
                                          c.report.firstText = u"f";
                                          c.report.explanation = u"e";
                                          c.report.longText = u"l";
                                          // The values 3 and 4 differ from the codes 1 and 2
                                          // above, so mixing up any two of the four numbers
                                          // changes the request.
                                          c.report.value1 = 3;
                                          c.report.value2 = 4;
                                          c.report.reportedUser = u"bad";
                                      },
                                      [] { return C::SendReportMsg(1, 2, "f", "e", "l", 3, 4, "bad"); }),
        Returns<CZTCustomNotifyFunc>("CustomNotify", [](auto& c) { c.notification.text = u"note"; },
                                     [] {
                                         // This form takes a ready-made structure. Only the text
                                         // is set on both sides, so the remaining members keep
                                         // their initial state.
                                         CZTCustomNotifyData data;
                                         data.text = u"note";
                                         return C::CustomNotify(data);
                                     }),
        Returns<CZTCustomNotifyFunc>("CustomNotifyText",
                                     [](auto& c) {
                                         // The same request type as the row before, but here the
                                         // wrapper assembles the notification from three loose
                                         // arguments: 5 becomes the type, "t" the text and 6 the
                                         // final value.
                                         c.notification.notifyType = 5;
                                         c.notification.text = u"t";
                                         c.notification.finalValue = 6;
                                     },
                                     [] { return C::CustomNotifyText(5, "t", 6); }),
        Returns<CZTRequestChatSessionFunc>("RequestChatSession", [](auto& c) { c.key = kPeer; },
                                           [] { return C::RequestChatSession(kPeer); }),
        Returns<CZTRequestMultiChatSessionFunc>("RequestMultiChatSession",
                                                [](auto& c) {
                                                    // The argument order differs from the field order
                                                    // here: the invitee list comes first in the call,
                                                    // followed by the two codes.
                                                    c.uGameCode = 0x10005;
                                                    c.uVirtualIDcode = 1;
                                                    // The same peer is listed twice and both entries are
                                                    // expected, so duplicates must pass through without
                                                    // being merged.
                                                    c.invitees = {kPeer, kPeer};
                                                },
                                                [] { return C::RequestMultiChatSession({kPeer, kPeer}, 0x10005, 1); }),
        Returns<CZTRequestFileUploadSessionFunc>("RequestFileUploadSession",
                                                 [](auto& c) {
                                                     // The upload request carries the peer key next to
                                                     // the file list; both paths must arrive in their
                                                     // original order.
                                                     c.key = kPeer;
                                                     c.files = Files();
                                                 },
                                                 [] { return C::RequestFileUploadSession(kPeer, Files()); }),
        Returns<CZTRequestSessionToOtherFunc>("RequestSessionToOther",
                                              [](auto& c) {
                                                  // Neither the session type nor the mode is an
                                                  // argument. The wrapper has to supply both, and the
                                                  // type 1 is what separates this request from the Ex
                                                  // form, which uses 2.
                                                  c.sessionType = 1;
                                                  c.mode = 1;
                                                  c.uGameCode = 7;
                                                  c.uVirtualIDcode = 8;
                                                  // The first argument ends up in requestId, after the
                                                  // two codes that follow it in the call.
                                                  c.requestId = u"name";
                                              },
                                              [] { return C::RequestSessionToOther("name", 7, 8); }),
        Returns<CZTRequestSessionToOtherFunc>("RequestSessionToOtherEx",
                                              [](auto& c) {
                                                  // Same request type as RequestSessionToOther, but
                                                  // the wrapper sets type 2 and keeps mode 1.
                                                  c.sessionType = 2;
                                                  c.mode = 1;
                                                  c.uGameCode = 7;
                                                  c.uVirtualIDcode = 8;
                                                  c.requestId = u"name";
                                                  // The file list is the second argument here, which
                                                  // pushes the two codes to third and fourth place.
                                                  // The plain form has no list to set.
                                                  c.files = Files();
                                              },
                                              [] { return C::RequestSessionToOtherEx("name", Files(), 7, 8); }),
        Returns<CZTCreateChatRoomExFunc>("CreateChatRoomEx",
                                         [](auto& c) {
                                             // The first argument alone is the room type; the next
                                             // two are not separate fields but the halves of the
                                             // guild key below.
                                             c.room.roomType = 1;
                                             // Joined from two 32-bit arguments with the low half
                                             // first: 2 is the low half and 3 the high half, so (3
                                             // << 32) | 2 gives 0x0000000300000002.
                                             c.room.guildKey = 0x0000000300000002ull;
                                             c.room.guildName = u"guild";
                                             c.room.roomName = u"room";
                                             // The consecutive arguments 4, 5 and 6 become level
                                             // limit, capacity and flags, in that order.
                                             c.room.levelLimit = 4;
                                             c.room.capacity = 5;
                                             c.room.roomFlags = 6;
                                             c.room.password = u"pw";
                                             // Host, port and virtual ID code belong to the call,
                                             // while the values before them go into the nested
                                             // room.
                                             c.host = u"host";
                                             c.port = 7000;
                                             c.uVirtualIDcode = 9;
                                         },
                                         [] {
                                             // The three leading numbers are room type, low key
                                             // half and high key half. Reordering them would
                                             // change both the type and the key.
                                             return C::CreateChatRoomEx(1, 2, 3, "guild", "room", 4, 5, 6, "pw", "host",
                                                                        7000, 9);
                                         }),
        Returns<CZTJoinToChatRoomExFunc>("JoinToChatRoomEx",
                                         [](auto& c) {
                                             // Joining takes no room type, so the key halves come
                                             // first: 2 is low and 3 is high, giving the same key
                                             // as in the create row.
                                             c.room.guildKey = 0x0000000300000002ull;
                                             c.room.roomSerial = 4;
                                             c.room.password = u"pw";
                                             c.host = u"host";
                                             c.port = 7001;
                                             // The flags follow the port in the argument list, yet
                                             // they are stored in the room and not beside the
                                             // port. The 5 goes here and the final 6 is the
                                             // virtual ID code.
                                             c.room.roomFlags = 5;
                                             c.uVirtualIDcode = 6;
                                         },
                                         [] { return C::JoinToChatRoomEx(2, 3, 4, "pw", "host", 7001, 5, 6); }),
        Row<CZTRequestChatSessionExFunc>(
            "RequestChatSessionExNewKey", [](auto& c) { c.key = kFriend; },
            [](auto& c) {
                // The reply carries two keys. With a nonzero second one the caller must receive
                // that one, so 1002 wins over 1001.
                c.keys = {1001, 1002};
                c.replyResult = 1;
            },
            [] {
                // Starting from 0 shows that the wrapper really wrote the output, since neither
                // reply key is 0.
                uint32_t key = 0;
                EXPECT_EQ(C::RequestChatSessionEx(kFriend, &key), 1);
                EXPECT_EQ(key, 1002u);
            }),
        Row<CZTRequestChatSessionExFunc>(
            "RequestChatSessionExExistingKey", [](auto& c) { c.key = kFriend; },
            [](auto& c) {
                // A zero second key means there is no new one to hand out, so the wrapper falls
                // back to the first and the caller gets 1001. The request is identical to the row
                // before; only the reply differs.
                c.keys = {1001, 0};
                c.replyResult = 1;
            },
            [] {
                // The key is written through the pointer, while the return value reports the reply
                // result separately.
                uint32_t key = 0;
                EXPECT_EQ(C::RequestChatSessionEx(kFriend, &key), 1);
                EXPECT_EQ(key, 1001u);
            }),
        Returns<CZTRequestFileUploadSessionExFunc>("RequestFileUploadSessionEx",
                                                   [](auto& c) {
                                                       // The Ex form of the upload takes the virtual friend
                                                       // key in place of the peer key; the file list is
                                                       // handled alike.
                                                       c.key = kFriend;
                                                       c.files = Files();
                                                   },
                                                   [] { return C::RequestFileUploadSessionEx(kFriend, Files()); }),
        Returns<CZTCharacterLoginFunc>("CharacterLogin",
                                       [](auto& c) {
                                           // The name, the number 11 and the server code 2 arrive
                                           // in argument order. This form takes the character
                                           // number as one value, unlike the 64 variants further
                                           // down.
                                           c.characterName = u"hero";
                                           c.characterNumber = 11;
                                           c.serverCode = 2;
                                       },
                                       [] { return C::CharacterLogin("hero", 11, 2); }),
        Returns<CZTCharacterLogoutFunc>("CharacterLogout",
                                        [](auto& c) {
                                            // Logout carries the same three values as login, so
                                            // the request type alone tells the two apart.
                                            c.characterName = u"hero";
                                            c.characterNumber = 11;
                                            c.serverCode = 2;
                                        },
                                        [] { return C::CharacterLogout("hero", 11, 2); }),
        Returns<CZTCharacterRemoveFunc>("CharacterRemove",
                                        [](auto& c) {
                                            // The key structure is taken apart: its first member,
                                            // 5, becomes keyWord and its second, 11, the character
                                            // number.
                                            c.keyWord = 5;
                                            c.characterNumber = 11;
                                            c.characterName = u"hero";
                                            c.serverCode = 2;
                                        },
                                        [] {
                                            // The key is local to the lambda and passed by
                                            // address, so the pointer is valid only until the
                                            // lambda returns. The request therefore holds its
                                            // values, not the pointer.
                                            const CZTCharacterKey key{5, 11};
                                            return C::CharacterRemove(&key, "hero", 2);
                                        }),
        Returns<CZTCharacterRemoveFunc>("CharacterRemove2",
                                        [](auto& c) {
                                            // This form has no key argument, so keyWord is
                                            // expected to be 0 while the number comes directly
                                            // from the call.
                                            c.keyWord = 0;
                                            c.characterNumber = 12;
                                            c.characterName = u"hero";
                                            c.serverCode = 3;
                                        },
                                        [] { return C::CharacterRemove2("hero", 12, 3); }),
        Returns<CZTCharacterChangeNameFunc>("CharacterChangeName",
                                            [](auto& c) {
                                                c.keyWord = 5;
                                                c.characterNumber = 11;
                                                // The name sent is the new one. The key and the
                                                // server code say which character is meant, and the
                                                // old name is not passed.
                                                c.characterName = u"new";
                                                c.serverCode = 2;
                                            },
                                            [] {
                                                const CZTCharacterKey key{5, 11};
                                                return C::CharacterChangeName(&key, "new", 2);
                                            }),
        Returns<CZTCharacterChangeNameFunc>("CharacterChangeName2",
                                            [](auto& c) {
                                                // Without a key argument only the number, the new
                                                // name and the server code are set here; keyWord
                                                // keeps its initial state.
                                                c.characterNumber = 13;
                                                c.characterName = u"new";
                                                c.serverCode = 4;
                                            },
                                            [] { return C::CharacterChangeName2("new", 13, 4); }),
        Returns<CZTCharacterLogin64Func>("CharacterLogin64",
                                         [](auto& c) {
                                             c.characterName = u"hero";
                                             // The number is passed as two halves, low first: 1
                                             // and 2 give (2 << 32) | 1, or 8589934593. The 3
                                             // after them is the server code.
                                             c.characterNumber = 0x0000000200000001ull;
                                             c.serverCode = 3;
                                         },
                                         [] { return C::CharacterLogin64("hero", 1, 2, 3); }),
        Returns<CZTCharacterLogout64Func>("CharacterLogout64",
                                          [](auto& c) {
                                              c.characterName = u"hero";
                                              // Uses the same halves as the login row, so login
                                              // and logout must build the same number for one
                                              // character.
                                              c.characterNumber = 0x0000000200000001ull;
                                              c.serverCode = 3;
                                          },
                                          [] { return C::CharacterLogout64("hero", 1, 2, 3); }),
        Returns<CZTCharacterRemove64Func>("CharacterRemove64",
                                          [](auto& c) {
                                              c.characterName = u"hero";
                                              // Removal in the 64 form takes the two halves
                                              // directly and has no key structure.
                                              c.characterNumber = 0x0000000200000001ull;
                                              c.serverCode = 3;
                                          },
                                          [] { return C::CharacterRemove64("hero", 1, 2, 3); }),
        Returns<CZTCharacterChangeName64Func>("CharacterChangeName64",
                                              [](auto& c) {
                                                  c.characterName = u"new";
                                                  // Low half 1 and high half 2 again; swapping them
                                                  // would give 0x0000000100000002.
                                                  c.characterNumber = 0x0000000200000001ull;
                                                  c.serverCode = 3;
                                              },
                                              [] { return C::CharacterChangeName64("new", 1, 2, 3); }),
        Returns<CZTCharacterSyncFunc>("CharacterSync",
                                      [](auto& c) {
                                          c.characterName = u"hero";
                                          c.characterNumber = 11;
                                          c.serverCode = 2;
                                          // No argument supplies this flag; the wrapper is
                                          // expected to send 0.
                                          c.skipFlag = 0;
                                      },
                                      [] { return C::CharacterSync("hero", 11, 2); }),
        Returns<CZTCharacterSync64Func>("CharacterSync64",
                                        [](auto& c) {
                                            c.characterName = u"hero";
                                            // The call passes 1, 2, 2: the low half, the high half
                                            // and then the server code.
                                            c.characterNumber = 0x0000000200000001ull;
                                            c.serverCode = 2;
                                        },
                                        [] { return C::CharacterSync64("hero", 1, 2, 2); }),
        Returns<CZTGameLogInitializeFunc>("GameLogInitialize",
                                          [](auto& c) {
                                              c.applicationName = u"app";
                                              c.logAddress = u"http://log";
                                              // The percent-delimited text is expected unchanged
                                              // in the request, so the wrapper must not expand it.
                                              c.sessionId = u"%SID%";
                                          },
                                          [] { return C::GameLogInitialize("app", "http://log", "%SID%"); }),
        Returns<CZTGameLogFinalizeFunc>("GameLogFinalize", [](auto&) {}, [] { return C::GameLogFinalize(); }),
        Returns<CZTGameLogWriteStageLogFunc>("GameLogWriteStageLog",
                                             [](auto& c) {
                                                 // Stage and error entries share the same field
                                                 // layout; the request type is what keeps them apart.
                                                 c.entryCode = 3;
                                                 c.comment = u"stage";
                                             },
                                             [] { return C::GameLogWriteStageLog(3, "stage"); }),
        Returns<CZTGameLogWriteErrorLogFunc>("GameLogWriteErrorLog",
                                             [](auto& c) {
                                                 c.entryCode = 4;
                                                 c.comment = u"err";
                                             },
                                             [] { return C::GameLogWriteErrorLog(4, "err"); }),
        Row<CZTGameLogGetSessionIDFunc>(
            "GameLogGetSessionID", [](auto&) {},
            [](auto& c) {
                // The reply holds UTF-16, while the caller reads narrow text, so this row covers
                // the conversion in the outward direction.
                c.sessionId = u"sid-1";
                c.replyResult = 1;
            },
            [] {
                // No length is passed along with the buffer, so the caller has to provide enough
                // room. "sid-1" takes six bytes with its terminator.
                char out[32];
                // Compares addresses, not text: the wrapper must return the very buffer it was
                // given. The contents need the separate string comparison below.
                EXPECT_EQ(C::GameLogGetSessionID(out), out);
                EXPECT_STREQ(out, "sid-1");
            }),
    };
}

}  // namespace gameapi_test
