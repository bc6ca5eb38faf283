// The dispatcher: which calls the library answers itself, which it hands to the client-side room,
// channel and session objects, and which go to the service. The calls it answers are the On
// overloads of ClientCalls; every other class of the call list is named in one of the lists below,
// so a class added to the list breaks the build here until it is placed.
#include <type_traits>

#include "calls/call_factory.h"
#include "client/auth_calls.h"
#include "client/call_routes.h"
#include "client/character_calls.h"
#include "client/client_object.h"
#include "client/friend_calls.h"
#include "client/game_info_calls.h"
#include "client/game_log_calls.h"
#include "client/guild_calls.h"
#include "client/identity_link_calls.h"
#include "client/note_calls.h"
#include "client/objects/channel_object.h"
#include "client/objects/chat_room_object.h"
#include "client/objects/session_object.h"
#include "client/profile_calls.h"
#include "client/refusal_line.h"
#include "client/room_request_calls.h"
#include "client/session_request_calls.h"
#include "client/settings_calls.h"
#include "client/user_info_calls.h"
#include "client/utility_calls.h"
#include "client/virtual_user_calls.h"
#include "config/path_utils.h"
#include "platform/host_window.h"

namespace {

template <class... Lists>
struct JoinLists;
template <class... Ts>
struct JoinLists<WireList<Ts...>> {
    using type = WireList<Ts...>;
};
template <class... Ts, class... Us, class... Rest>
struct JoinLists<WireList<Ts...>, WireList<Us...>, Rest...> {
    using type = typename JoinLists<WireList<Ts..., Us...>, Rest...>::type;
};

constexpr uint32_t kInitializeCode = 0x1111;
constexpr uint32_t kSetLocaleCode = 0x2104;
constexpr uint32_t kSetCodePageCode = 0x2109;
constexpr uint32_t kMakerPassportLoginCode = 0x110C;

// What answers before CZTInitializeFunc.
bool PassesGate(uint32_t code) {
    return code == kInitializeCode || code == kSetLocaleCode || code == kSetCodePageCode ||
           (code >= 0x8000 && code <= 0x8022);
}

struct ClientCalls {
    using NotServed = JoinLists<SentToService, RoutedByKey>::type;

    CZTClientObject& client;

    void On(CZTRegisterCallbackFunc& call) {
        // A window no post can reach would leave the host waiting for events that never come.
        if (!plat::WindowReachable(call.windowHandle)) {
            call.replyResult = 0;
            return;
        }
        client.RegisterCallback(call.windowHandle, call.messageId);
        call.replyResult = 1;
    }
    void On(CZTResetCallbackFunc& call) {
        client.ResetCallback(call.windowHandle);
        call.replyResult = 1;
    }
    // Initialization and the auth sign-ins (client/auth_calls.cpp).
    void On(CZTInitializeFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTLoginAuthFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTLogoutAuthFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTLoginAuthSecurityCNFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetGameTokenFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTPCBangLoginFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTSetAuthClosedCallbackFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The friend list (client/friend_calls.cpp).
    void On(CZTGetFriendListFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetFriendInfoFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRequestNewFriendFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The game identities (client/virtual_user_calls.cpp).
    void On(CZTGetMyVirtualUserListFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTChangeMyPositionFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTChangeMyLevelFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The game identities the character link hears about (client/identity_link_calls.cpp).
    void On(CZTLoginVirtualFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTLogoutVirtualFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRemoveMyVirtualUserFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTChangeNicknameFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The own profile, locale and identity (client/profile_calls.cpp) and the guilds (client/guild_calls.cpp).
    void On(CZTGetMyInfoFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTChangeMyInfoFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTChangeMetaDataFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetDomainFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTSetStatInfoFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTSetLocaleFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetBrastelPassportFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetSecurityQuestionFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetBqHWIDFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetMyGuildListExFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTMonitorGuildOnlineInfoExFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTMonitorGuildOnlineInfoFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The user information calls (client/user_info_calls.cpp).
    void On(CZTGetUserInfoFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCustomNotifyFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The session requests (client/session_request_calls.cpp) and the room requests
    // (client/room_request_calls.cpp).
    void On(CZTRequestChatSessionFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRequestChatSessionExFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRequestMultiChatSessionFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRequestFileUploadSessionFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRequestFileUploadSessionExFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRequestWBSessionFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTReplySessionRequestFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRequestSessionToOtherFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCreateChatRoomFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCreateChatRoomExFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTJoinToChatRoomFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTJoinToChatRoomExFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTFinalizeFunc& call) {
        client.Finalize();
        call.replyResult = 1;
    }
    // The messenger login and logout (client/messenger_login.cpp); a detached client has nothing to
    // log out.
    void On(CZTLoginPassportFunc& call) { call.replyResult = client.OnLoginPassportFunc(call); }
    void On(CZTLoginMessengerFunc& call) { call.replyResult = client.OnLoginMessengerFunc(call); }
    void On(CZTLogoutMessengerFunc& call) { call.replyResult = client.attached() ? client.OnLogoutMessengerFunc() : 0; }
    // The block list, the notes and the note count (client/note_calls.cpp).
    void On(CZTGetRejectedUserListFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTSendNoteMsgFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTAppendRejectedUserFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRemoveRejectedUserFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetNoteBoxFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTProcessNoteFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetNoteBox2Func& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTSendAccuseNoteMsgFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetCountFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The primary auth connection's value: 0 until a sign-in sets one.
    void On(CZTGetSecurityCodeCNFunc& call) {
        call.securityCode = client.auth().primary().GetSecurityCode();
        call.replyResult = 1;
    }
    void On(CZTBlockFriendFunc& call) { call.replyResult = client.SendFuncToService(call, client.sliceMs()); }
    void On(CZTIsTPVInstalledFunc& call) {
        call.installed = IsTPVExePresent() ? 1 : 0;
        call.replyResult = 1;
    }
    // There is no desktop shell to minimise windows through: the shell object is never created.
    void On(CZTMinimizeAllFunc& call) { call.replyResult = 0; }
    void On(CZTGameLogFinalizeFunc& call) {
        client.gameLog().Stop();
        call.replyResult = 1;
    }

    // The game manager, the plug host, portal addresses, folders and transfers (client/utility_calls.cpp).
    void On(CZTBringForwardStandAloneMsgFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTExecutePatcherFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTExecuteLauncherFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTExecuteTPVPatcherFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTExecuteTPVLauncherFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTExecuteTPVInstallerFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetUrlFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetUrlExFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetPathFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTDownloadFileFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTDownloadGuildMarkFileFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTUploadFileFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The game table, the connection settings and the calls that go on to the service
    // (client/game_info_calls.cpp, client/settings_calls.cpp).
    void On(CZTGetSupportGameListFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetGameServerListFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetGameFullNameFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetGameShortNameFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetGameFriendTitleFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetGameServerNameFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGetConnConfigFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTSetConnConfigFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTSetServerInfoFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTRestrictedWordsFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTLogReportSyncFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTWriteToWiselogFunc& call) { call.replyResult = AnswerCall(client, call); }
    // The character-link reports (client/character_calls.cpp).
    void On(CZTCharacterLoginFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterLogoutFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterRemoveFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterChangeNameFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterLogin64Func& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterLogout64Func& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterRemove64Func& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterChangeName64Func& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterSyncFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTCharacterSync64Func& call) { call.replyResult = AnswerCall(client, call); }
    // The game log (client/game_log_calls.cpp).
    void On(CZTGameLogInitializeFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGameLogWriteStageLogFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGameLogWriteErrorLogFunc& call) { call.replyResult = AnswerCall(client, call); }
    void On(CZTGameLogGetSessionIDFunc& call) { call.replyResult = AnswerCall(client, call); }

    void On(CZTStartStandAloneMsgFunc& call) { call.replyResult = 0; }
    void On(CZTSetCountFunc& call) { call.replyResult = 0; }
    void On(CZTExecuteCommonFunc& call) { call.replyResult = 0; }
    void On(CZTGetGameListFunc& call) { call.replyResult = 0; }
    void On(CZTSetCodePageFunc& call) { call.replyResult = 1; }
    void On(CZTOpenGameSummaryFunc& call) { call.replyResult = 1; }
};

}  // namespace

int CZTClientObject::CallZTFunc(CZTFunc& call) {
    // The call that first seeks the service does not also pay for the reports' start: the next does.
    const bool serviceSoughtBefore = serviceSought_.load();
    const int result = AnswerHostCall(call);
    if (reportStartPending_.load(std::memory_order_relaxed)) StartReportsWhenDue(serviceSoughtBefore);
    return result;
}

int CZTClientObject::AnswerHostCall(CZTFunc& call) {
    const uint32_t code = call.code;
    if (!initialized() && !PassesGate(code)) {
        quorlink::TellRefusedCallOnce(code, "the library is not initialized: call 0x1111 (CZTInitializeFunc) first");
        call.replyResult = 0;
        return 1;
    }
    const uint32_t group = code & 0xF000;
    if (group == 0xB000) {
        // Channels answer the room calls for the channel of their key.
        if (const auto room = objects_.FindRoom(call.requestKey)) room->OnFunc(&call);
        else if (const auto channel = objects_.FindChannel(call.requestKey)) channel->OnFunc(&call);
    } else if (group == 0xC000) {
        auto session = objects_.FindSession(call.requestKey);
        if (!session) session = FindOrCreateSession(call.requestKey);
        if (session) session->OnFunc(&call);
    } else {
        ClientCalls side{*this};
        if (DispatchCall(side, call) == DispatchFate::kHandled) call.handled = 1;
    }
    if (call.handled == 0 || call.forwardAnyway != 0) {
        // The host's own maker-passport login starts the passport's service (or attaches to the one
        // that runs). Any other call goes to the service this client is attached to; with none,
        // nothing is sent and the call comes back with the result its request carried.
        if (code == kMakerPassportLoginCode) {
            if (auto* login = dynamic_cast<CZTLoginBrastelPassportFunc*>(&call)) {
                call.replyResult = HostPassportLogin(*login);
                call.handled = 1;
                return 1;
            }
        }
        SendFuncToService(call, sliceMs());
        call.handled = 1;
    }
    return 1;
}
