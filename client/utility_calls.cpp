/*
 * Turns call objects into requests for the game manager, the portal address builders and the
 * transfer functions, and writes the outcome back into the call. The launch and install answers
 * read the user from the client's own data at the time of the call, and the two launch answers
 * also attach a callback that reports the launched game to the service. The older address call is
 * answered by filling the newer one and copying its address back. Tokens and sids are registered
 * as secret values before the operation that uses them starts.
 */
#include "client/utility_calls.h"

#include "client/client_object.h"
#include "client/game_manager.h"
#include "client/portal.h"
#include "client/web_transfer.h"
#include "calls/identity.h"
#include "infra/constants.h"
#include "infra/secret_mask.h"
#include "platform/http.h"
#include "platform/text.h"

namespace {

// The page given when no address could be built for the requested kind.
constexpr char16_t kPortalHomePath[] = u"/BQ/Page/Tarvo.aspx?URL=Home/Index";
constexpr char kPassportCookie[] = "BQS";

// Makes an owning string, so a request does not point into the call's own buffer.
template <uint32_t N>
std::u16string Text(const CZTFixedString<N>& text) {
    return std::u16string(text.view());
}

// Joins the sign-in state with an age worked out from the own record: the test's profileValue1 of
// 33 reaches the launched program as -age:33.
TpvUser GameManagerUser(CZTClientObject& client) {
    const PrimaryAuthState auth = client.ownData().primaryAuth();
    CZTRealUserInfo own = client.ownData().ownRecord();
    return TpvUser{auth.signedIn, auth.passport, static_cast<int32_t>(OwnDataCache::Age(own))};
}

// A game handed to the game manager counts for the statistics the service asked for.
void CountLaunch(CZTClientObject& client, uint32_t launchedGame) {
    // The result of the send below is dropped, so a failed report does not change the answer of
    // the launch.
    if (!client.attached() || !client.attendanceOn()) return;
    CZTSetStatInfoFunc launched(client.gameCode(), launchedGame);
    client.SendFuncToService(launched, client.sliceMs());
}

// Carries the user key and status where GameManagerUser carries an age; the upload checks both
// before it lets the passport go out.
PortalUser RedirectUser(CZTClientObject& client) {
    const PrimaryAuthState auth = client.ownData().primaryAuth();
    const CZTRealUserInfo own = client.ownData().ownRecord();
    return PortalUser{auth.signedIn, own.userKey, own.status, auth.passport};
}

}  // namespace

uint32_t AnswerCall(CZTClientObject&, CZTBringForwardStandAloneMsgFunc&) {
    BringStandAloneForward();
    return 1;
}

uint32_t AnswerCall(CZTClientObject&, CZTExecutePatcherFunc& call) {
    // Fields this call does not carry, such as the game code and the sid, keep the request's
    // defaults.
    TpvPatchRequest request;
    request.patchUrls = Text(call.patchUrls);
    request.patchFolder = Text(call.patchFolder);
    request.patchCommand = Text(call.patchCommand);
    request.passProcessId = call.passProcessId != 0;
    request.service = call.service;
    return uint32_t(ExecuteTPVPatcher(request));
}

uint32_t AnswerCall(CZTClientObject& client, CZTExecuteLauncherFunc& call) {
    TpvLaunchRequest request;
    request.gameCode = call.uGameCode;
    request.passArgument = Text(call.passArguments);
    request.passProcessId = call.passProcessId != 0;
    request.service = call.service;
    // The callback holds client and call by reference, so it is valid only until this function
    // returns.
    request.afterAttempt = [&] { CountLaunch(client, call.uGameCode); };
    return uint32_t(ExecuteTPVLauncher(request, GameManagerUser(client)));
}

uint32_t AnswerCall(CZTClientObject&, CZTExecuteTPVPatcherFunc& call) {
    TpvPatchRequest request;
    request.gameCode = call.uGameCode;
    request.patchUrls = Text(call.patchUrls);
    request.patchFolder = Text(call.patchFolder);
    request.patchCommand = Text(call.patchCommand);
    request.passProcessId = call.passProcessId != 0;
    request.smallPatch = call.smallPatch != 0;
    request.fromProgramFolder = call.loadFromLocal != 0;
    request.sid = Text(call.sid);
    // Registered before the patcher is started, so the value is already known to the masking while
    // the request is carried out.
    RegisterSecretValue(call.sid.view());
    request.modeSelector = call.patchMode;
    request.position = Text(call.position);
    request.service = call.service;
    return uint32_t(ExecuteTPVPatcher(request));
}

uint32_t AnswerCall(CZTClientObject& client, CZTExecuteTPVLauncherFunc& call) {
    TpvLaunchRequest request;
    request.gameCode = call.uGameCode;
    request.passArgument = Text(call.passArguments);
    request.passProcessId = call.passProcessId != 0;
    request.token = Text(call.token);
    RegisterSecretValue(call.token.view());  // the game's ticket
    request.fromProgramFolder = call.loadFromLocal != 0;
    request.position = Text(call.position);
    request.service = call.service;
    request.afterAttempt = [&] { CountLaunch(client, call.uGameCode); };
    return uint32_t(ExecuteTPVLauncher(request, GameManagerUser(client)));
}

uint32_t AnswerCall(CZTClientObject& client, CZTExecuteTPVInstallerFunc& call) {
    TpvInstallRequest request;
    request.gameCode = call.uGameCode;
    request.passProcessId = call.passProcessId != 0;
    // No launch report is attached to an install, even when the game is to run afterwards.
    request.run = call.runAfterInstall != 0;
    request.passArgument = Text(call.passArguments);
    request.token = Text(call.token);
    request.sid = Text(call.sid);
    RegisterSecretValue(call.token.view());  // the game's ticket
    RegisterSecretValue(call.sid.view());
    request.position = Text(call.position);
    request.service = call.service;
    return uint32_t(ExecuteTPVInstaller(request, GameManagerUser(client)));
}

// The answer is 1 for every kind. The kind picks how the address is made, a kind that is unknown
// or cannot be built falls back to the portal's home page, and the login redirect is a separate
// last step over whichever address came out.
uint32_t AnswerCall(CZTClientObject& client, CZTGetUrlExFunc& call) {
    std::u16string address;
    bool built = false;
    switch (call.urlKind) {
        case kUrlKindPage:
            built = BuildPortalUrl(call.pageNumber, address, call.userId, call.userName.view(), call.reservedFlag1) != 0;
            break;
        case kUrlKindGame: built = GetGameHomeUrl(call.uGameCode, address) != 0; break;
        case kUrlKindGuild: built = GetClubUrl(call.guildKey, client.ownData().guildList(), address) != 0; break;
        case kUrlKindText:
            address = Text(call.urlText);
            built = true;
            break;
        default: break;
    }
    // Assigned rather than appended, so anything a failed builder left in the string is discarded.
    if (!built) address = std::u16string(quor::constants::kPortalMainHost) + kPortalHomePath;
    std::u16string wrapped;
    // The redirect is built in a string of its own, so when it is refused, as for a user who is
    // not signed in, the plain address is still there to return.
    if (call.autoLogin != 0 && BuildLoginRedirectUrl(address, wrapped, call.loginGameCode, RedirectUser(client)) != 0)
        address = std::move(wrapped);
    call.url = address.c_str();
    return 1;
}

// Because the request is handed to the newer call, both share one fallback and one redirect rule.
// loginGameCode is not set here and keeps the newer call's default.
uint32_t AnswerCall(CZTClientObject& client, CZTGetUrlFunc& call) {
    CZTGetUrlExFunc ex;
    ex.urlKind = call.urlKind;
    ex.pageNumber = call.pageNumber;
    ex.uGameCode = call.uGameCode;
    // The older call's 32-bit guild number names no guild of the 64-bit keys: the newer call is
    // asked with key 0, so a guild page request of the older call gives the portal's home page.
    ex.guildKey = 0;
    ex.urlText = call.urlText.c_str();
    ex.userId = call.userId;
    ex.userName = call.userName.c_str();
    ex.autoLogin = call.autoLogin;
    ex.reservedFlag1 = call.reservedFlag1;
    ex.reservedFlag2 = call.reservedFlag2;
    const uint32_t result = AnswerCall(client, ex);
    call.url = ex.url.c_str();
    return result;
}

// Kinds 0 and 2 name a folder; any other answers 0 and leaves the path as it was.
uint32_t AnswerCall(CZTClientObject&, CZTGetPathFunc& call) {
    if (call.pathKind == 0) call.path = GetRegionFolder().c_str();
    else if (call.pathKind == 2) call.path = GetPlugRootPath().c_str();
    else return 0;
    return 1;
}

uint32_t AnswerCall(CZTClientObject&, CZTDownloadFileFunc& call) {
    return uint32_t(DownloadIfNewer(call.url.view(), call.localPath.view()));
}

uint32_t AnswerCall(CZTClientObject&, CZTDownloadGuildMarkFileFunc& call) {
    const std::u16string file = GuildMarkFile(call.localFolder.view(), call.guildKey);
    // Without a local file name the call ends before anything is requested.
    if (file.empty()) return 0;
    return uint32_t(DownloadIfNewer(GuildMarkAddress(quor::constants::kStorageHost, call.guildKey), file));
}

uint32_t AnswerCall(CZTClientObject& client, CZTUploadFileFunc& call) {
    if (call.sendPassport != 0) {
        // The passport goes as the session cookie of this one address, and only for a signed-in user.
        const PortalUser user = RedirectUser(client);
        // A user key of 0 or the offline status counts as not signed in here. The call then
        // answers 0 before the file is read or the server contacted.
        if (!user.signedIn || user.userKey == 0 || user.status == kOfflineStatus) return 0;
        // The cookie must be in place before the upload starts, since UploadFile takes no passport
        // of its own.
        if (!plat::SetUrlCookie(plat::Narrow(call.uploadUrl.view()), kPassportCookie, plat::Narrow(user.passport)))
            return 0;
    }
    std::u16string reply;
    const int result = UploadFile(call.uploadUrl.view(), call.localPath.view(), call.fieldName.view(), reply);
    // Set after a failed upload too: the response is then empty, or the page of a server that
    // refused the file.
    call.response = reply.c_str();
    return uint32_t(result);
}
