#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "platform/testing/golden.h"
#include "serial/stream_testing.h"
#include "serial/wire_testing.h"

namespace {

using qtest::Attach;
using qtest::Hex;
using qtest::PayloadOf;

std::vector<uint8_t> Encoded(const CZTSerializable& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    return PayloadOf(stream);
}

TEST(DetachCall, RequestAndReplyHaveTheirOwnBytes) {
    CZTDetachFromZTCOServerFunc call(0x1234);
    call.direction = 1;
    EXPECT_BYTES(Encoded(call), Hex("01 01 6F 66  08 00 00 00  00 00 00 00  34 12 00 00"));

    call.direction = 0;
    call.replyResult = 7;
    EXPECT_BYTES(Encoded(call), Hex("01 01 6F 66  04 00 00 00  07 00 00 00"));  // the base part alone
}

// A reply whose record section is refused still appends: the temporary repeats the record before it.
TEST(VirtualUserListCall, ReplyListKeepsItsCountAcrossARefusedRecord) {
    const std::vector<uint8_t> user = Hex(
        "01 01 76 75 18 00 00 00"  // "uv", 24 bytes
        "02 00 01 00  05 00 00 00"  // game code, virtual id code
        "08 41 00 42 00  00"        // nickname "AB", empty position
        "01 02 03  09 00 00 00"     // flags 1-3 as bytes, level
        "04 43 00");                // meta data "C", last on the wire
    const std::vector<uint8_t> other = Hex("01 01 6F 66 00 00 00 00");

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> parts;
        size_t expected;  // records appended
    } cases[] = {
        {"count 0", {Hex("00 00 00 00")}, 0},
        {"count 2, second refused", {Hex("02 00 00 00"), user, other}, 2},
        {"count 1", {Hex("01 00 00 00"), user}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body = Hex("00 00 00 00");  // reply result
        for (const auto& part : c.parts) body.insert(body.end(), part.begin(), part.end());
        std::vector<uint8_t> section = Hex("01 01 6F 66");
        qtest::PutU32(section, uint32_t(body.size()));
        section.insert(section.end(), body.begin(), body.end());

        CZTSimpleStream stream;
        Attach(stream, section);
        CZTGetMyVirtualUserListFunc reply;
        reply.virtualUsers.resize(5);  // emptied first
        ASSERT_EQ(reply.Decode(stream), 1);
        ASSERT_EQ(reply.virtualUsers.size(), c.expected);
        for (const CZTVirtualUserInfo& v : reply.virtualUsers) {
            EXPECT_EQ(v.uGameCode, 0x10002u);
            EXPECT_EQ(v.uVirtualIDcode, 5u);
            EXPECT_EQ(v.szNickName.view(), u"AB");
            EXPECT_EQ(v.position.view(), u"");
            EXPECT_EQ(v.flag1, 1u);
            EXPECT_EQ(v.flag2, 2u);
            EXPECT_EQ(v.flag3, 3u);
            EXPECT_EQ(v.level, 9u);
            EXPECT_EQ(v.metaData.view(), u"C");
        }
        if (c.expected == 1) {
            EXPECT_BYTES(Encoded(reply), section);  // writes back what it read
        }
    }
}

// Every code with its class name, written out apart from AllCalls so that a class left out of the
// list, or listed under a slipped code, shows here.
constexpr struct {
    uint32_t code;
    const char16_t* name;
} kKnownCalls[] = {
    // callbacks, attach and detach, stand-alone messenger window
    {0x1002, u"CZTRegisterCallbackFunc"},
    {0x1003, u"CZTResetCallbackFunc"},
    {0x1004, u"CZTAttachToZTCOServerFunc"},
    {0x1005, u"CZTDetachFromZTCOServerFunc"},
    {0x1006, u"CZTBringForwardStandAloneMsgFunc"},
    {0x1007, u"CZTStartStandAloneMsgFunc"},
    // virtual users (game-character identities)
    {0x1103, u"CZTLoginVirtualFunc"},
    {0x1104, u"CZTLogoutVirtualFunc"},
    {0x1105, u"CZTGetMyVirtualUserListFunc"},
    {0x1106, u"CZTChangeMyPositionFunc"},
    {0x1107, u"CZTSendRefreshMessageFunc"},
    {0x1108, u"CZTChangeMyLevelFunc"},
    {0x1109, u"CZTRemoveMyVirtualUserFunc"},
    // logins, initialize and finalize
    {0x110A, u"CZTLoginPassportFunc"},
    {0x110C, u"CZTLoginBrastelPassportFunc"},
    {0x110D, u"CZTLoginMessengerFunc"},
    {0x110E, u"CZTLogoutMessengerFunc"},
    {0x110F, u"CZTLoginAuthFunc"},
    {0x1110, u"CZTLogoutAuthFunc"},
    {0x1111, u"CZTInitializeFunc"},
    {0x1112, u"CZTLoginAuthSecurityCNFunc"},
    {0x1113, u"CZTGetGameTokenFunc"},
    {0x1114, u"CZTFinalizeFunc"},
    {0x1115, u"CZTPCBangLoginFunc"},
    {0x1118, u"CZTSetAuthClosedCallbackFunc"},
    // own profile, settings and news
    {0x2001, u"CZTGetMyInfoFunc"},
    {0x2002, u"CZTGetUserDataListFunc"},
    {0x2003, u"CZTChangeMyInfoFunc"},
    {0x2004, u"CZTGetConfigFunc"},
    {0x2005, u"CZTChangeConfigFunc"},
    {0x2006, u"CZTGetLocalConfigFunc"},
    {0x2007, u"CZTChangeLocalConfigFunc"},
    {0x2008, u"CZTGetCountFunc"},
    {0x2009, u"CZTSetCountFunc"},
    {0x200A, u"CZTChangeNicknameFunc"},
    {0x200B, u"CZTChangeMetaDataFunc"},
    {0x200C, u"CZTRequestNewsFunc"},
    {0x200D, u"CZTCheckNewsFunc"},
    // domain, statistics, locale, passport, machine identifier, code page
    {0x2101, u"CZTGetDomainFunc"},
    {0x2103, u"CZTSetStatInfoFunc"},
    {0x2104, u"CZTSetLocaleFunc"},
    {0x2105, u"CZTGetBrastelPassportFunc"},
    {0x2106, u"CZTGetSecurityQuestionFunc"},
    {0x2107, u"CZTGetBqHWIDFunc"},
    {0x2108, u"CZTGetSecurityCodeCNFunc"},
    {0x2109, u"CZTSetCodePageFunc"},
    // friends
    {0x4001, u"CZTGetFriendListFunc"},
    {0x4002, u"CZTGetFriendInfoFunc"},
    {0x4003, u"CZTRequestNewFriendFunc"},
    {0x4004, u"CZTConfirmNewFriendFunc"},
    {0x4005, u"CZTBlockFriendFunc"},
    {0x4006, u"CZTChangeFriendMemoFunc"},
    {0x4007, u"CZTAddFriendToCategoryFunc"},
    {0x4008, u"CZTDeleteFriendFromCategoryFunc"},
    {0x4009, u"CZTMoveFriendCategoryFunc"},
    {0x400A, u"CZTChangeFriendMemoExFunc"},
    // friend categories
    {0x4101, u"CZTAddCategoryFunc"},
    {0x4102, u"CZTDeleteCategoryFunc"},
    {0x4103, u"CZTChangeCategoryNameFunc"},
    {0x4104, u"CZTChangeCategoryPropertyFunc"},
    {0x4105, u"CZTChangeCategoryAllowTypeFunc"},
    // block list
    {0x5201, u"CZTGetRejectedUserListFunc"},
    {0x5202, u"CZTAppendRejectedUserFunc"},
    {0x5203, u"CZTRemoveRejectedUserFunc"},
    // notes
    {0x6001, u"CZTGetNoteBoxFunc"},
    {0x6002, u"CZTSendNoteMsgFunc"},
    {0x6003, u"CZTProcessNoteFunc"},
    {0x6004, u"CZTSendNoteInfoFunc"},
    {0x6005, u"CZTGetNoteBox2Func"},
    {0x6006, u"CZTSendAccuseNoteMsgFunc"},
    // guild
    {0x7002, u"CZTMonitorGuildOnlineInfoFunc"},
    {0x7003, u"CZTGetMyGuildListExFunc"},
    {0x7004, u"CZTMonitorGuildOnlineInfoExFunc"},
    // processes, addresses, paths, downloads, game information, configuration, server information
    {0x8001, u"CZTExecutePatcherFunc"},
    {0x8002, u"CZTExecuteLauncherFunc"},
    {0x8003, u"CZTExecuteCommonFunc"},
    {0x8004, u"CZTGetUrlFunc"},
    {0x8005, u"CZTGetPathFunc"},
    {0x8006, u"CZTSetSessionValueFunc"},
    {0x8007, u"CZTGetSessionValueFunc"},
    {0x8008, u"CZTGetGameListFunc"},
    {0x8009, u"CZTGetUrlExFunc"},
    {0x800A, u"CZTDownloadFileFunc"},
    {0x800B, u"CZTUploadFileFunc"},
    {0x800C, u"CZTGetSupportGameListFunc"},
    {0x800D, u"CZTGetGameServerListFunc"},
    {0x800E, u"CZTGetGameFullNameFunc"},
    {0x800F, u"CZTGetGameShortNameFunc"},
    {0x8010, u"CZTGetGameFriendTitleFunc"},
    {0x8011, u"CZTGetGameServerNameFunc"},
    {0x8012, u"CZTGetConnConfigFunc"},
    {0x8013, u"CZTSetConnConfigFunc"},
    {0x8015, u"CZTExecuteTPVPatcherFunc"},
    {0x8016, u"CZTExecuteTPVLauncherFunc"},
    {0x8017, u"CZTIsTPVInstalledFunc"},
    {0x8018, u"CZTRestrictedWordsFunc"},
    {0x8019, u"CZTMinimizeAllFunc"},
    {0x801A, u"CZTLogReportSyncFunc"},
    {0x801C, u"CZTSetServerInfoFunc"},
    {0x801D, u"CZTDownloadGuildMarkFileFunc"},
    {0x801E, u"CZTGetServerInfoFunc"},
    {0x801F, u"CZTWriteToWiselogFunc"},
    {0x8020, u"CZTExecuteTPVInstallerFunc"},
    {0x8021, u"CZTOpenGameSummaryFunc"},
    // user information, search, reports, custom notification
    {0x9001, u"CZTGetUserInfoFunc"},
    {0x9002, u"CZTFindUserFunc"},
    {0x9003, u"CZTGetFindUserResultFunc"},
    {0x9004, u"CZTSendNoteExMsgFunc"},
    {0x9005, u"CZTSendReportMsgFunc"},
    {0x9006, u"CZTCustomNotifyFunc"},
    // session requests, chat-room and channel creation and joining
    {0xA001, u"CZTRequestChatSessionFunc"},
    {0xA002, u"CZTRequestMultiChatSessionFunc"},
    {0xA003, u"CZTRequestFileUploadSessionFunc"},
    {0xA004, u"CZTRequestWBSessionFunc"},
    {0xA005, u"CZTReplySessionRequestFunc"},
    {0xA006, u"CZTCreateChatRoomFunc"},
    {0xA007, u"CZTJoinToChatRoomFunc"},
    {0xA008, u"CZTRequestSessionToOtherFunc"},
    {0xA009, u"CZTCreateChatRoomExFunc"},
    {0xA00A, u"CZTJoinToChatRoomExFunc"},
    {0xA00B, u"CZTRequestChatSessionExFunc"},
    {0xA00D, u"CZTRequestFileUploadSessionExFunc"},
    {0xA010, u"CZTCreateChannelFunc"},
    {0xA011, u"CZTJoinChannelFunc"},
    // chat room
    {0xB001, u"CZTCRRegisterCallbackFunc"},
    {0xB002, u"CZTCRCloseFunc"},
    {0xB003, u"CZTCRGetRoomInfoFunc"},
    {0xB004, u"CZTCRChangeRoomInfoFunc"},
    {0xB005, u"CZTCRChangeMyInfoFunc"},
    {0xB006, u"CZTCRGetMemberListFunc"},
    {0xB007, u"CZTCRInviteUserFunc"},
    {0xB008, u"CZTCRBanUserFunc"},
    {0xB009, u"CZTCRSendChatMessageFunc"},
    {0xB00A, u"CZTCRGetMemberInfoFunc"},
    {0xB00B, u"CZTCRGetRoomInfoExFunc"},
    // general session
    {0xC001, u"CZTGSRegisterCallbackFunc"},
    {0xC002, u"CZTGSWantCloseFunc"},
    {0xC003, u"CZTGSGetSessionInfoFunc"},
    {0xC004, u"CZTGSSetServingProcessIDFunc"},
    {0xC005, u"CZTGSGetMemberListFunc"},
    {0xC006, u"CZTGSInviteUserFunc"},
    {0xC007, u"CZTGSGetInviteCandidateListFunc"},
    {0xC008, u"CZTGSInviteUserExFunc"},
    // chat session
    {0xC101, u"CZTCSSendChatMessageFunc"},
    // file upload and download sessions
    {0xC201, u"CZTFUDSGetFileEventFunc"},
    {0xC202, u"CZTFUSSendFileFunc"},
    {0xC203, u"CZTFUSControlFunc"},
    {0xC301, u"CZTFDSControlFunc"},
    {0xC302, u"CZTFDSGetDownloadDirFunc"},
    {0xC303, u"CZTFDSSetDownloadDirFunc"},
    // whiteboard session
    {0xC401, u"CZTWSSendWBMessageFunc"},
    {0xC402, u"CZTWSGetAssocSerialKeyFunc"},
    // channel
    {0xD001, u"CZTCHCloseFunc"},
    {0xD002, u"CZTCHGetChannelInfoFunc"},
    {0xD003, u"CZTCHChangeChannelInfoFunc"},
    {0xD004, u"CZTCHGetMemberInfoListFunc"},
    {0xD005, u"CZTCHChangeMyInfoFunc"},
    {0xD006, u"CZTCHInviteUserFunc"},
    {0xD007, u"CZTCHBanUserFunc"},
    {0xD008, u"CZTCHSendChannelMessageFunc"},
    // character link
    {0xF000, u"CZTCharacterLoginFunc"},
    {0xF001, u"CZTCharacterLogoutFunc"},
    {0xF002, u"CZTCharacterRemoveFunc"},
    {0xF003, u"CZTCharacterChangeNameFunc"},
    {0xF004, u"CZTCharacterLogin64Func"},
    {0xF005, u"CZTCharacterLogout64Func"},
    {0xF006, u"CZTCharacterRemove64Func"},
    {0xF007, u"CZTCharacterChangeName64Func"},
    {0xF008, u"CZTCharacterSyncFunc"},
    {0xF009, u"CZTCharacterSync64Func"},
    // game log
    {0xF010, u"CZTGameLogInitializeFunc"},
    {0xF011, u"CZTGameLogFinalizeFunc"},
    {0xF012, u"CZTGameLogWriteStageLogFunc"},
    {0xF013, u"CZTGameLogWriteErrorLogFunc"},
    {0xF014, u"CZTGameLogGetSessionIDFunc"},
};

TEST(CallFactory, MakesEveryKnownCodeWithItsName) {
    for (const auto& known : kKnownCalls) {
        SCOPED_TRACE(known.code);
        const std::unique_ptr<CZTFunc> call = CreateFuncByCode(CallCode(known.code));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(std::u16string(call->GetClassName()), known.name);
        EXPECT_EQ(call->code, known.code);
        EXPECT_EQ(call->direction, 0u);
        EXPECT_EQ(call->requestKey, 0u);
        EXPECT_EQ(call->replyResult, 0u);
        EXPECT_EQ(call->scramble, known.code == 0x110A ? 1u : 0u);  // only the passport login starts scrambled
        EXPECT_EQ(call->tag, SectionTag('f', 'o'));
        EXPECT_EQ(call->version, 1u);
        EXPECT_EQ(call->layout, 1u);
    }
    EXPECT_EQ(CallFactory::Table().size(), std::size(kKnownCalls));  // nothing registered beyond these
}

TEST(CallFactory, GivesNullForCodesWithoutAClass) {
    // Gaps inside used ranges, the two classes no factory makes, and table codes with high bits set.
    for (uint32_t code : {0u, 0x1001u, 0x1008u, 0x110Bu, 0x1116u, 0x1117u, 0x2102u, 0x8014u, 0x801Bu, 0xA00Cu,
                          0xA00Eu, 0xA00Fu, 0xF00Au, 0xF00Fu, 0xFFFFu, 0x11005u, 0x18001u, 0xFFFF1105u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CreateFuncByCode(CallCode(code)), nullptr);
    }
}

// Random non-default values show what mostly-zero defaults hide: a field missing from a direction's
// list, a writer and reader of a field kind that disagree, a gate or mask read differently from how it
// was written. Both directions come from one declaration, so a field declared in the wrong order
// writes and reads back alike and passes here: only the golden bytes of the byte tables pin the order.
TEST(CallFactory, EveryClassRoundTripsBothDirections) {
    CallFactory::ForEachClass([]<class T>() {
        for (uint32_t direction : {1u, 0u}) {
            for (uint64_t seed = 1; seed <= 4; ++seed) {
                T call;
                qtest::FillRandomly(call, seed * 7919 + direction);
                call.direction = direction;
                qtest::ExpectRoundTrip(call);

                // A factory-made object reads the same frame as the class itself.
                CZTSimpleStream stream;
                ASSERT_EQ(call.Encode(stream), 1);
                stream.Rewind(false);
                std::unique_ptr<CZTFunc> made = CreateFuncByCode(T::kCode);
                ASSERT_NE(made, nullptr);
                made->direction = direction;
                ASSERT_EQ(made->Decode(stream), 1);
                EXPECT_TRUE(call == static_cast<T&>(*made));
            }
        }
    });
}

}  // namespace
