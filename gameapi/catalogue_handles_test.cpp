// Catalogue rows of the chat-room and session handles: every operation carries the handle's key.
#include "calls/chat_room.h"
#include "calls/general_session.h"
#include "calls/session_kinds.h"
#include "calls/session_requests.h"
#include "gameapi/chat_room.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"
#include "gameapi/general_session.h"

namespace gameapi_test {
namespace {

// The handle helper and the expected requests both use this constant, so a row passes only if the
// operation copies the key out of its handle.
constexpr uint32_t kRoom = 0x2001;
// Differs from the room key and from the 1000 that the associated-key row replies with, so one
// cannot pass for another.
constexpr uint32_t kSession = 1001;

// Makes a fresh handle for a row, so no state carries over between rows. The key has to be set
// before an operation runs, because the operation puts it into its request. The default type lets
// callers write plain Room().
template <class H = CZTCRChatRoom>
H Room() {
    H room;
    room.SetRoomKey(kRoom);
    return room;
}

// The session counterpart of Room. It has no default type, since chat, upload, download and
// whiteboard sessions share it and the row must say which one it drives. H needs a default
// constructor and SetSerialKey.
template <class H>
H Session() {
    H session;
    session.SetSerialKey(kSession);
    return session;
}

// A row of a handle's call: the expected request carries the handle's key.
template <class F>
CatalogueRow Keyed(std::string name, uint32_t key, std::function<void(F&)> request, std::function<int()> op) {
    // Key and filler are captured by value because the row runs after this function has returned;
    // references to the parameters would dangle by then.
    return Returns<F>(std::move(name),
                      [key, request](F& c) {
                          // The key goes in before the row's own fields, so a filler that set
                          // requestKey itself would win over it.
                          c.requestKey = key;
                          request(c);
                      },
                      std::move(op));
}

// Keyed for operations whose outputs need checking. The key is added to the expected request only;
// the reply filler is passed on untouched, so a reply carries just what its row writes. The run
// lambda makes its own checks and returns nothing.
template <class F>
CatalogueRow KeyedRow(std::string name, uint32_t key, std::function<void(F&)> request, std::function<void(F&)> reply,
                      std::function<void()> run) {
    return Row<F>(std::move(name),
                  [key, request](F& c) {
                      // Same order as in Keyed: key first, then the row's fields.
                      c.requestKey = key;
                      request(c);
                  },
                  std::move(reply), std::move(run));
}

// For operations that send nothing beyond the key. It takes the base class, so this one function
// converts to the filler type of any call derived from CZTFunc. The expected request is still not
// blank, since the wrapper has set requestKey before calling it.
void NoFields(CZTFunc&) {}

}  // namespace

// Most rows build their handle inside the run lambda, so the handle exists only while its row
// runs. The last row goes through the static client class instead and has no key. A 64-bit user
// key may be passed in halves: BanUser(1, 2) expects 0x0000000200000001, the first argument being
// the low half and the second the high half.
std::vector<CatalogueRow> HandleRows() {
    // The two halves of the 64-bit id differ, 9 high and 8 low, so a lost or swapped half would be
    // noticed. Lambdas that use this key copy it with [=], because it is gone once the rows have
    // been returned.
    const CZTPeerKey peer{0x0000000900000008ull, 0x10005, 2};
    // The inner keys differ in both members, so the InviteUserEx row can tell which pair landed in
    // which request fields.
    const CZTVirtualFriendKey friendKey{0x0000000900000008ull, {0x10005, 1}, {0x10006, 2}};
    return {
        Keyed<CZTCRRegisterCallbackFunc>("RoomRegisterCallback", kRoom,
                                         [](auto& c) {
                                             // Values differ from those of the session's
                                             // RegisterCallback row, 4 and 0x402, which uses
                                             // another call type.
                                             c.windowHandle = 3;
                                             c.messageId = 0x401;
                                         },
                                         [] { return Room().RegisterCallback(3, 0x401); }),
        Keyed<CZTCRCloseFunc>("RoomClose", kRoom, NoFields, [] { return Room().Close(); }),
        Keyed<CZTCRChangeRoomInfoFunc>("RoomChangeRoomInfoAll", kRoom,
                                       [](auto& c) {
                                           // 0x3F has six bits set, one for each of the six
                                           // arguments given. The operation builds the mask from
                                           // which arguments are present; the caller does not pass
                                           // it.
                                           c.mask = 0x3F;
                                           c.roomName = u"name";
                                           c.levelLimit = 1;
                                           c.capacity = 2;
                                           c.roomFlags = 3;
                                           // The owner is the last argument, after the password,
                                           // so the order of the fields here is not the order of
                                           // the parameters.
                                           c.owner = 4;
                                           c.password = u"pw";
                                       },
                                       [] {
                                           // The numeric settings are passed by pointer so that
                                           // null can mean "leave this one out", which 0 could not
                                           // express. Hence the named locals.
                                           const uint32_t level = 1, capacity = 2, flags = 3;
                                           const uint64_t owner = 4;
                                           return Room().ChangeRoomInfo("name", &level, &capacity, &flags, "pw", &owner);
                                       }),
        Keyed<CZTCRChangeRoomInfoFunc>("RoomChangeRoomInfoPasswordOnly", kRoom,
                                       [](auto& c) {
                                           // Five of the six arguments are null and add neither a
                                           // bit nor a field. What is left is the password's bit,
                                           // 0x20, the same one that forms part of 0x3F in the row
                                           // above.
                                           c.mask = 0x20;
                                           c.password = u"pw";
                                       },
                                       [] {
                                           return Room().ChangeRoomInfo(nullptr, nullptr, nullptr, nullptr, "pw", nullptr);
                                       }),
        KeyedRow<CZTCRGetMemberListFunc>(
            "RoomGetMemberList", kRoom, NoFields,
            [](auto& c) {
                // The three records stay as constructed; this row checks that their number reaches
                // the caller, not their contents.
                c.items.resize(3);
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTChatRoomMemberInfo> out;
                EXPECT_EQ(Room().GetMemberList(out), 1);
                EXPECT_EQ(out.size(), 3u);
            }),
        Keyed<CZTCRInviteUserFunc>("RoomInviteUser", kRoom,
                                   [](auto& c) {
                                       // The list of names travels as one text, separator
                                       // included; the operation does not split it.
                                       c.invitees = u"a;b";
                                       c.invitationText = u"come";
                                   },
                                   [] { return Room().InviteUser("a;b", "come"); }),
        Keyed<CZTCRBanUserFunc>("RoomBanUser", kRoom, [](auto& c) { c.memberKey = 0x0000000200000001ull; },
                                [] { return Room().BanUser(1, 2); }),
        Keyed<CZTCRSendChatMessageFunc>("RoomSendChatMessage", kRoom,
                                        [](auto& c) {
                                            // The first and last of the ten slots are filled, so a
                                            // copy that stops short or starts one off would miss
                                            // 11 or 99. The row after this one passes null for the
                                            // recipients and expects nothing beyond the key.
                                            c.recipients[0] = 11;
                                            c.recipients[9] = 99;
                                            c.message.text = u"hi";
                                        },
                                        [] {
                                            // Ten entries with zeros between the two ids, matching
                                            // the slots the expected request leaves alone.
                                            uint64_t recipients[10] = {11, 0, 0, 0, 0, 0, 0, 0, 0, 99};
                                            CZTChatMessage message;
                                            message.text = u"hi";
                                            return Room().SendChatMessage(recipients, message);
                                        }),
        Keyed<CZTCRSendChatMessageFunc>("RoomSendChatMessageNoRecipients", kRoom, NoFields,
                                        [] { return Room().SendChatMessage(nullptr, CZTChatMessage()); }),
        KeyedRow<CZTCRGetMemberInfoFunc>(
            "RoomGetMemberInfo", kRoom, [](auto& c) { c.selector = 2; },
            [](auto& c) {
                // The selector 2 in the expected request comes from the operation, as the caller
                // supplies only the output record. The 77 must arrive there, while the return
                // value is the 1 from replyResult.
                c.member.userKey = 77;
                c.replyResult = 1;
            },
            [] {
                CZTChatRoomMemberInfo out;
                EXPECT_EQ(Room().GetMemberInfo(out), 1);
                EXPECT_EQ(out.userKey, 77u);
            }),
        KeyedRow<CZTCRGetRoomInfoExFunc>(
            "RoomGetRoomInfoEx", kRoom, NoFields,
            [](auto& c) {
                // One reply text is checked in two places: the caller's record and the handle
                // itself.
                c.room.roomName = u"lobby";
                c.replyResult = 1;
            },
            [] {
                // A named handle, because both checks below must use the same object. GetRoomInfo
                // is expected to show the name that the call before it fetched, so the order of
                // the two matters.
                CZTCRChatRoom room = Room();
                CZTChatRoomInfoEx out;
                EXPECT_EQ(room.GetRoomInfoEx(out), 1);
                EXPECT_EQ(out.roomName.view(), u"lobby");
                EXPECT_EQ(room.GetRoomInfo().roomName.view(), u"lobby");
            }),
        Keyed<CZTGSRegisterCallbackFunc>("SessionRegisterCallback", kSession,
                                         [](auto& c) {
                                             // Same pattern as the room's registration, but
                                             // through the session call type and the session key.
                                             c.windowHandle = 4;
                                             c.messageId = 0x402;
                                         },
                                         [] { return Session<CZTCSChatSession>().RegisterCallback(4, 0x402); }),
        Keyed<CZTGSWantCloseFunc>("SessionWantClose", kSession, NoFields,
                                  [] { return Session<CZTCSChatSession>().WantClose(); }),
        KeyedRow<CZTGSGetSessionInfoFunc>(
            "SessionRefreshSessionInfo", kSession, NoFields,
            [](auto& c) {
                // The fields hold distinct values so that each getter below can be traced to its
                // source: uGameCode and uVirtualIDcode to GetGameCode, mode to GetSessionFlag,
                // wideValue2 with value3 and value4 to GetSessionKeys, and processId to
                // GetSessionLastValue.
                c.session.sessionType = 1;
                c.session.uGameCode = 0x10005;
                c.session.uVirtualIDcode = 6;
                c.session.mode = 0x5A;
                c.session.wideValue2 = 0x99;
                c.session.value3 = 7;
                c.session.value4 = 8;
                c.session.processId = 4321;
                c.replyResult = 1;
            },
            [] {
                // The handle is kept in a variable because the refresh stores the reply in it and
                // the getters then read it back. A new Session per line would start without that
                // data.
                auto session = Session<CZTCSChatSession>();
                EXPECT_EQ(session.RefreshSessionInfo(), 1);
                // The extra parentheses are needed: without them the preprocessor would take the
                // comma inside the braces as another macro argument.
                EXPECT_EQ(session.GetGameCode(), (CZTVirtualUserKey{0x10005, 6}));
                EXPECT_EQ(session.GetSessionFlag(), 0x5A);
                EXPECT_EQ(session.GetSessionKeys(), (CZTPeerKey{0x99, 7, 8}));
                EXPECT_EQ(session.GetSessionLastValue(), 4321u);
            }),
        KeyedRow<CZTGSGetMemberListFunc>(
            "SessionGetMemberList", kSession, NoFields,
            [](auto& c) {
                // Two here and one in the invite-candidate row, so the expected counts differ
                // between the session's two list calls.
                c.items.resize(2);
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTSessionMemberInfo> out;
                EXPECT_EQ(Session<CZTCSChatSession>().GetMemberList(out), 1);
                EXPECT_EQ(out.size(), 2u);
            }),
        Keyed<CZTGSInviteUserFunc>("SessionInviteUser", kSession,
                                   [=](auto& c) {
                                       // The peer key is spread over three request fields; the
                                       // expectation is taken from the same constant the operation
                                       // receives.
                                       c.userId = peer.oidFriend;
                                       c.uGameCode = peer.uGameCode;
                                       c.uVirtualIDcode = peer.uVirtualIDcode;
                                   },
                                   [=] { return Session<CZTCSChatSession>().InviteUser(peer); }),
        KeyedRow<CZTGSGetInviteCandidateListFunc>(
            "SessionGetInviteCandidateList", kSession, NoFields,
            [](auto& c) {
                // A single record is enough to show that the candidate list is filled from the
                // reply.
                c.items.resize(1);
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTFriendInfo> out;
                EXPECT_EQ(Session<CZTCSChatSession>().GetInviteCandidateList(out), 1);
                EXPECT_EQ(out.size(), 1u);
            }),
        Keyed<CZTGSInviteUserExFunc>("SessionInviteUserEx", kSession,
                                     [=](auto& c) {
                                         c.userId = friendKey.oidFriend;
                                         // The first inner key, {0x10005, 1}, goes into keyPair as
                                         // code then id. The second, {0x10006, 2}, fills the
                                         // separate uGameCode and uVirtualIDcode fields. Literals
                                         // are used so that an exchange of the two keys is caught.
                                         c.keyPair[0] = 0x10005;
                                         c.keyPair[1] = 1;
                                         c.uGameCode = 0x10006;
                                         c.uVirtualIDcode = 2;
                                     },
                                     [=] { return Session<CZTCSChatSession>().InviteUserEx(friendKey); }),
        Keyed<CZTCSSendChatMessageFunc>("ChatSendChatMessage", kSession, [](auto& c) { c.record.text = u"yo"; },
                                        [] {
                                            // The text is set in the caller's message and expected
                                            // in the request's record, so the message has to be
                                            // carried over into the call.
                                            CZTChatMessage message;
                                            message.text = u"yo";
                                            return Session<CZTCSChatSession>().SendChatMessage(message);
                                        }),
        KeyedRow<CZTFUDSGetFileEventFunc>(
            "UploadGetFileEvent", kSession, NoFields,
            [](auto& c) {
                // Upload and download sessions fetch their events with the same call type; the
                // download row replies with one item instead of two.
                c.items.resize(2);
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTFileEvent> out;
                EXPECT_EQ(Session<CZTFUSFileUploadSession>().GetFileEvent(out), 1);
                EXPECT_EQ(out.size(), 2u);
            }),
        Keyed<CZTFUSSendFileFunc>("UploadSendFile", kSession, [](auto& c) { c.path = u"/f.txt"; },
                                  [] { return Session<CZTFUSFileUploadSession>().SendFile("/f.txt"); }),
        Keyed<CZTFUSControlFunc>("UploadControl1", kSession,
                                 [](auto& c) {
                                     // The three upload controls share one call type and differ
                                     // only in this number, which the method supplies. The caller
                                     // passes just the file id.
                                     c.controlKind = 1;
                                     c.fileId = 5;
                                 },
                                 [] { return Session<CZTFUSFileUploadSession>().Control1(5); }),
        Keyed<CZTFUSControlFunc>("UploadControl2", kSession,
                                 [](auto& c) {
                                     c.controlKind = 2;
                                     c.fileId = 5;
                                 },
                                 [] { return Session<CZTFUSFileUploadSession>().Control2(5); }),
        Keyed<CZTFUSControlFunc>("UploadControl3", kSession,
                                 [](auto& c) {
                                     // Control3 with the same file id 5 as the other two, so the
                                     // kind is the only difference between the three requests.
                                     c.controlKind = 3;
                                     c.fileId = 5;
                                 },
                                 [] { return Session<CZTFUSFileUploadSession>().Control3(5); }),
        KeyedRow<CZTFUDSGetFileEventFunc>(
            "DownloadGetFileEvent", kSession, NoFields,
            [](auto& c) {
                c.items.resize(1);
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTFileEvent> out;
                EXPECT_EQ(Session<CZTFDSFileDownloadSession>().GetFileEvent(out), 1);
                EXPECT_EQ(out.size(), 1u);
            }),
        Keyed<CZTFDSControlFunc>("DownloadControl1", kSession,
                                 [](auto& c) {
                                     // The download controls follow the upload scheme with a call
                                     // type of their own, and with file id 6 in place of 5.
                                     c.controlKind = 1;
                                     c.fileId = 6;
                                 },
                                 [] { return Session<CZTFDSFileDownloadSession>().Control1(6); }),
        Keyed<CZTFDSControlFunc>("DownloadControl2", kSession,
                                 [](auto& c) {
                                     c.controlKind = 2;
                                     c.fileId = 6;
                                 },
                                 [] { return Session<CZTFDSFileDownloadSession>().Control2(6); }),
        Keyed<CZTFDSControlFunc>("DownloadControl3", kSession,
                                 [](auto& c) {
                                     c.controlKind = 3;
                                     c.fileId = 6;
                                 },
                                 [] { return Session<CZTFDSFileDownloadSession>().Control3(6); }),
        KeyedRow<CZTFDSGetDownloadDirFunc>(
            "DownloadGetDownloadDir", kSession, NoFields,
            [](auto& c) {
                // The reply holds UTF-16 text, while the caller reads a char buffer, so the
                // operation converts on the way out.
                c.downloadDir = u"/downloads";
                c.replyResult = 1;
            },
            [] {
                // Zeroed at the start, so the directory found in it can only have come from the
                // reply.
                char out[260] = {};
                EXPECT_EQ(Session<CZTFDSFileDownloadSession>().GetDownloadDir(out), 1);
                EXPECT_STREQ(out, "/downloads");
            }),
        Keyed<CZTFDSSetDownloadDirFunc>("DownloadSetDownloadDir", kSession, [](auto& c) { c.path = u"/in"; },
                                        [] { return Session<CZTFDSFileDownloadSession>().SetDownloadDir("/in"); }),
        Keyed<CZTWSSendWBMessageFunc>("WhiteboardSendWBMessage", kSession,
                                      [](auto& c) {
                                          c.value = 3;
                                          // One byte past the largest drawing travels, so the
                                          // service tells a longer one apart and sends none of it.
                                          c.data.assign(0x8001, 0xAB);
                                      },
                                      [] {
                                          // 0x9000 bytes are offered and 0x8001 are expected, so
                                          // the operation shortens its copy but still sends the
                                          // call. The byte value is the same throughout; only the
                                          // length tells the two apart.
                                          const std::vector<uint8_t> data(0x9000, 0xAB);
                                          return Session<CZTWSWBSession>().SendWBMessage(3, data.data(),
                                                                                         uint32_t(data.size()));
                                      }),
        KeyedRow<CZTWSGetAssocSerialKeyFunc>(
            "WhiteboardGetAssocSerialKey", kSession, NoFields,
            [](auto& c) {
                // One less than the handle's own key, 1001. Returning the handle's key, or the 1
                // from replyResult, would fail the check.
                c.assocSerialKey = 1000;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(Session<CZTWSWBSession>().GetAssocSerialKey(), 1000u); }),
        // Outside the client library's factory: sent, and answered 0 as the bridge cannot decode it.
        CatalogueRow{"RequestMultiChatSessionEx", 0xA00C,
                     [=] {
                         // This row is put together by hand instead of through Row: it states the
                         // call's number, 0xA00C, and a function that makes the expected call. No
                         // handle is involved, so there is no requestKey to set.
                         auto call = std::make_unique<CZTRequestMultiChatSessionExFunc>();
                         call->uGameCode = 0x10005;
                         call->uVirtualIDcode = 1;
                         // The braces make a list of one invitee, the same list the operation is
                         // given. The game code and id come after the list in the argument order.
                         call->invitees = {friendKey};
                         // The row deals in base-class pointers, so the concrete call is moved
                         // into one, which hands over ownership.
                         return std::unique_ptr<CZTFunc>(std::move(call));
                     },
                     [](CZTFunc&) {},
                     [=] { EXPECT_EQ(CZTCOClientObject::RequestMultiChatSessionEx({friendKey}, 0x10005, 1), 0); }},
    };
}

}  // namespace gameapi_test
