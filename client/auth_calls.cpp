/*
 * Answers the host's initialize, sign-in, sign-out, game-token and callback calls through the
 * client object. Sign-in and sign-out pick the primary or secondary connection from the call;
 * security login, game token and PC-bang login use the primary. The login overloads leave their
 * result in `authResult` and return 1 when it is 0, while the game-token overload returns 1 either
 * way. Initialize has to come first: until then the sign-in and PC-bang calls answer 30002.
 */
#include "client/auth_calls.h"

#include <string>

#include "client/auth/auth_result.h"
#include "client/client_object.h"
#include "client/game_launch_report.h"
#include "config/locale_manager.h"
#include "infra/constants.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace {

constexpr uint32_t kFailure = kAuthResultFailure;
constexpr uint32_t kNotSignedIn = kAuthResultNotSignedIn;
constexpr uint32_t kNotInitialized = kAuthResultNotInitialized;
constexpr uint32_t kPlugHost = 0x10001;
constexpr int kServiceSliceMs = 5000;
constexpr char16_t kLoginAuthName[] = u"CZTClientObject::OnLoginAuthFunc";

// The failures of a passport sign-in are reported without the passport: a report's comment travels
// in a URL.
std::u16string PassportComment() {
    return plat::FormatWide(u"in %s, passport : %s", kLoginAuthName, quor::constants::kMaskedSecret);
}

// Runs at the start of every sign-in call, even before initialization, and reports only if the
// launch history yields a comment.
void ReportGameLaunchTime(CZTClientObject& client) {
    const uint32_t gameCode = client.gameCode();
    // The clock gives seconds; widening to 64 bits before the multiplication keeps the
    // milliseconds from overflowing.
    const uint64_t nowMs = uint64_t(plat::UnixTime()) * 1000;
    if (auto comment = GameLaunchComment(plat::Narrow(GameLaunchHistoryPath()), gameCode, nowMs)) {
        client.ReportError({5, gameCode, 0, 6001, 30004, *comment});
    }
}

uint32_t LoginByPassport(CZTClientObject& client, CZTLoginAuthFunc& call, CUAuthConnection& connection) {
    const uint32_t gameCode = client.gameCode();
    if (call.passport.view().empty()) {
        client.ReportError({2, gameCode, 0, 1003, 0, plat::FormatWide(u"in %s, Empty Passport", kLoginAuthName)});
        return call.authResult;
    }
    PassportInfo info;
    info.Parse(call.passport.view());
    // A passport that cannot be parsed is turned down here, without asking the server. The report
    // has 0 for the user, since no user number could be read.
    if (!info.valid) {
        client.ReportError({2, gameCode, 0, 1003, int32_t(kNotSignedIn), PassportComment()});
        return kNotSignedIn;
    }
    const uint32_t result = client.auth().LoginAuthSecondary(connection, call.passport.view());
    if (result != 0) client.ReportError({2, gameCode, info.userOid, 1004, int32_t(result), PassportComment()});
    return result;
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTInitializeFunc& call) {
    // A second initialize succeeds but changes nothing: the first game code and flags stay.
    if (client.initialized()) return 1;
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    // The locale code goes into the upper 16 bits and the host's game code into the lower: locale
    // 1 and game 0x0300 give 0x10300. Any upper bits the host passed are dropped.
    const uint32_t gameCode = uint32_t(locales.GetLocaleCode(locales.GetCurrentLocale())) << 16 | (call.uGameCode & 0xFFFF);
    client.Initialize(gameCode, call.flags);
    return client.initialized() ? 1 : 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTLoginAuthFunc& call) {
    // The password is the host's secret: it leaves the call object once the sign-in has used it.
    struct WipeOnExit {
        // A reference, and a destructor instead of a call at the end, so the wipe reaches the
        // host's object on each return path below.
        CZTLoginAuthFunc& call;
        ~WipeOnExit() { call.password.Wipe(); }
    } wipe{call};
    ReportGameLaunchTime(client);
    if (!client.initialized()) {
        uint32_t key = 0;
        std::u16string comment;
        // Only the report needs this: it names the user by number for a passport sign-in and by
        // login ID for a password one.
        if (call.kind == CZTLoginAuthFunc::kPassportSignIn) {
            PassportInfo info;
            info.Parse(call.passport.view());
            key = info.userOid;
        } else if (call.kind == CZTLoginAuthFunc::kPasswordSignIn) {
            comment = std::u16string(call.loginId.view());
        }
        call.authResult = kNotInitialized;
        client.ReportError({2, client.gameCode(), key, 1003, int32_t(kNotInitialized), comment});
        return 0;
    }
    const bool secondary = call.connection != 0;
    CUAuthConnection& connection = secondary ? client.auth().secondary() : client.auth().primary();
    if (!secondary) {
        // Region 0 means the current one. It is written back into the call, so the host sees which
        // region was used; a secondary sign-in leaves the client's region alone.
        if (call.region == 0) call.region = CZTLocaleManager::GetInstance()->GetCurrentRegion();
        client.SetRegion(call.region);
    }
    if (call.kind == CZTLoginAuthFunc::kPassportSignIn) {
        call.authResult = LoginByPassport(client, call, connection);
    } else if (call.kind == CZTLoginAuthFunc::kPasswordSignIn) {
        uint32_t finalNumber = 0;
        call.authResult = client.auth().LoginAuth(connection, call.loginId.view(), call.password.view(),
                                                  call.extraText.view(), call.signInValue, call.cryptorVersion,
                                                  finalNumber);
        // Stored whether or not the sign-in succeeded.
        call.resultDetail = finalNumber;
    } else {
        // An unknown kind is refused without touching `authResult`.
        return 0;
    }
    return call.authResult == 0 ? 1 : 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTLogoutAuthFunc& call) {
    const bool secondary = call.connection != 0;
    CUAuthConnection& connection = secondary ? client.auth().secondary() : client.auth().primary();
    // Signs out; for the primary connection the own record goes back to a signed-out user.
    client.auth().LogoutAuth(connection, true);
    // The rest concerns the messenger: a secondary connection has none, and without a service
    // there is nobody to tell.
    if (secondary || !client.attached()) return 1;
    client.SetMessengerLogoutFlag(call.logoutMessenger);
    uint32_t result = 1;
    // Has to happen before LeaveByHost below, which ends the link to the service. Its answer
    // becomes the result of the call.
    if (call.logoutMessenger != 0) result = client.SendFuncToService(call, kServiceSliceMs);
    if (client.gameCode() == kPlugHost) client.CloseAllObjects();
    // The messenger does not outlive the sign-out: the client leaves the service, which would
    // otherwise keep the user online with no auth session. The host is told as of any end.
    client.LeaveByHost(2, false);
    return result;
}

uint32_t AnswerCall(CZTClientObject& client, CZTLoginAuthSecurityCNFunc& call) {
    struct WipeOnExit {
        CZTLoginAuthSecurityCNFunc& call;
        ~WipeOnExit() {
            call.firstText.Wipe();
            call.answerText.Wipe();
        }
    } wipe{call};
    CUAuthConnection& primary = client.auth().primary();
    // The answer is sent only while the connection waits for a security login; in any other state
    // the call fails with 20000 and the server is not asked.
    call.authResult = primary.GetState() == CUAuthConnection::kSecurityLoginPending
                          ? client.auth().LoginAuthSecurityCN(primary, call.firstText.view())
                          : kFailure;
    return call.authResult == 0 ? 1 : 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetGameTokenFunc& call) {
    CUAuthConnection& primary = client.auth().primary();
    if (primary.GetState() != CUAuthConnection::kSignedIn) {
        call.authResult = kNotSignedIn;
        // The return value says only that the call was answered; the host learns of the missing
        // sign-in from `authResult`.
        return 1;
    }
    GameTokenInfo token;
    const AuthResult r = primary.GetGameToken(client.gameCode(), primary.GetPassport(), token);
    // The token texts stay here: the host is given the value alone.
    call.tokenValue = token.number;
    // The local error comes first: with no reply the server code can still be 0, which
    // ToGameTokenResult would pass on as success.
    call.authResult = r.localError != AuthResult::kOk ? kFailure : r.ToGameTokenResult();
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTPCBangLoginFunc& call) {
    if (!client.initialized()) {
        call.authResult = kNotInitialized;
        return 0;
    }
    AuthLogins& auth = client.auth();
    CUAuthConnection& primary = auth.primary();
    // The PC-bang login uses the same primary connection, so a session already on it is signed out
    // first.
    if (primary.GetState() == CUAuthConnection::kSignedIn) auth.LogoutAuth(primary, true);
    const AuthResult r = primary.PCBangLogin(call.cafeText.view(), client.gameCode());
    if (r.localError != AuthResult::kOk) call.authResult = kFailure;
    else if (!AuthResult::IsSuccessCode(r.serverCode)) call.authResult = r.ToLoginResult();
    else if (auth.QueryOldFashionInfo()) call.authResult = 0;
    return call.authResult == 0 ? 1 : 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTSetAuthClosedCallbackFunc& call) {
    // An ID of 0 is refused and a callback set earlier stays in place.
    if (call.callbackId == 0) return 0;
    client.SetAuthClosedCallback(call.callbackId);
    return 1;
}
