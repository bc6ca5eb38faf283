// The client object's messenger login: the two entry points (0x110A with the host's passport,
// 0x110D with the primary auth connection's), the logout, and the re-login thread, which logs in
// again whenever automatic re-login is on and the messenger connection was lost or went stale.
//
// The login-busy word keeps the entry points from overlapping: a second one while it is set, or a
// login while attached, answers 0 at once (the latter counts a re-login attempt; two passes in a row
// that find the client attached without a messenger reply in between mean the connection is stale).
#include <cstring>
#include <string>

#include "client/client_object.h"
#include "client/host_program.h"
#include "client/refusal_line.h"
#include "config/game_info.h"
#include "config/locale_manager.h"
#include "config/passport_info.h"
#include "config/path_utils.h"
#include "infra/file_version.h"
#include "infra/secret_mask.h"
#include "infra/text_convert.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"

namespace {

constexpr std::size_t kMaxPassportUnits = 4095;
constexpr int32_t kStaleLoginCode = 1012;

// Secrets leave memory zeroed, not merely freed.
void WipeText(std::u16string& text) {
    volatile char16_t* units = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) units[i] = 0;
    text.clear();
}
void WipeBytes(std::vector<uint8_t>& bytes) {
    volatile uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) at[i] = 0;
    bytes.clear();
}

// Clears the login-busy word however the entry point ends.
struct BusyGuard {
    std::atomic<uint32_t>& word;
    ~BusyGuard() { word.store(0); }
};

}  // namespace

void CZTClientObject::SetPlugInVersionSource(std::function<uint64_t()> source) {
    const std::lock_guard hold(plugInMutex_);
    plugInVersion_ = std::move(source);
}

uint64_t CZTClientObject::PlugInVersion() {
    {
        const std::lock_guard hold(plugInMutex_);
        if (plugInVersion_) return plugInVersion_();
    }
    return GetPlugInVersion();
}

void CZTClientObject::PostLoginFailure(int32_t value) { ForwardEvent(CZTMessengerReplyEvent(value), true); }

uint32_t CZTClientObject::LoginMessenger(std::u16string_view passport) {
    if (loginBusy_.exchange(1) != 0) return 0;
    const BusyGuard busy{loginBusy_};
    const HostProgram host = ReadHostProgram();
    const uint32_t gameCode = host.plugHost ? kPlugHostGameCode : gameCode_.load();
    if (gameCode == kPlugHostGameCode && GetModuleFileVersion(nullptr) < PlugInVersion()) {
        quorlink::TellFailedLogin(CZTMessengerReplyEvent::kPlugHostTooOld);
        PostLoginFailure(CZTMessengerReplyEvent::kPlugHostTooOld);
        return 0;
    }
    if (loginAttached()) {
        reloginCount_.fetch_add(1);
        return 0;
    }
    if (!StartZTCOServer(passport)) {
        quorlink::TellFailedLogin(CZTMessengerReplyEvent::kNoConnection);
        PostLoginFailure(CZTMessengerReplyEvent::kNoConnection);
        return 0;
    }
    loginAttached_.store(true);
    RegisterSecretValue(passport, SecretKind::kLoginPassport);  // blanked in every line the library writes
    CZTLoginBrastelPassportFunc login;
    login.passport.Assign(passport.substr(0, kMaxPassportUnits));
    login.hostVersion = host.version;
    login.uGameCode = gameCode;
    const uint32_t result = SendFuncToService(login, timing_.loginSliceMs);
    login.passport.Wipe();
    return result;
}

uint32_t CZTClientObject::HostPassportLogin(CZTLoginBrastelPassportFunc& call) {
    constexpr uint32_t kCode = uint32_t(CZTLoginBrastelPassportFunc::kCode);
    PassportInfo passport;
    passport.Parse(call.passport.view());
    // No user, no domain: a text that is no passport reaches no service, which would log in
    // whoever it has online.
    if (!passport.valid) {
        quorlink::TellRefusedCall(kCode, "the text is no passport, so it names no user to log in");
        PostLoginFailure(CZTMessengerReplyEvent::kNotSignedIn);
        return 0;
    }
    if (!AttachOnDemand(call.passport.view())) {
        quorlink::TellRefusedCall(kCode, "the service of the passport's user could not be started or reached");
        PostLoginFailure(CZTMessengerReplyEvent::kNoConnection);
        return 0;
    }
    MarkHostLogin();
    const uint32_t result = SendFuncToService(call, sliceMs());
    if (result != 0) return result;
    // The service refuses a passport of another user than the one it has online (its events go to
    // every client of that user, so the refusal is this host's alone to be told).
    const CZTRealUserInfo own = ownData_.ownRecord();
    if (own.status != kOfflineStatus && uint32_t(own.userKey >> 32) != passport.userOid) {
        quorlink::TellRefusedCall(kCode, "this client's service is logged in as another user; log out (0x110E) first");
        PostLoginFailure(CZTMessengerReplyEvent::kOtherUser);
    } else {
        quorlink::TellRefusedCall(
            kCode, "the service refused it: a login is under way, no game code was set, or its domain is another user's");
    }
    return 0;
}

uint32_t CZTClientObject::OnLoginPassportFunc(CZTLoginPassportFunc& call) {
    loginWanted_.store(true);
    const uint32_t gameCode = gameCode_.load();
    flags_.store(call.flags == kGameDefaultFlags ? GameInfo::CGameInfoManagerImpl::GetInstance()->GetDefaultFlags(gameCode)
                                                 : call.flags);
    if (call.region == 0) call.region = CZTLocaleManager::GetInstance()->GetCurrentRegion();
    SetRegion(call.region);
    call.uGameCode = gameCode;
    // The blob is narrow text up to its first zero byte.
    const std::size_t bytes = std::min(call.passport.size(), kMaxPassportUnits);
    std::string narrow(reinterpret_cast<const char*>(call.passport.data()), bytes);
    narrow.resize(std::strlen(narrow.c_str()));
    std::u16string passport(narrow.size() + 1, u'\0');
    AnsiToWide(passport.data(), narrow.c_str(), passport.size());
    passport.resize(std::char_traits<char16_t>::length(passport.c_str()));
    auth_->primary().AdoptPassport(passport);
    std::fill(narrow.begin(), narrow.end(), '\0');
    WipeText(passport);
    return LoginPassport(call);
}

uint32_t CZTClientObject::LoginPassport(CZTLoginPassportFunc& call) {
    if (loginBusy_.exchange(1) != 0) return 0;
    const BusyGuard busy{loginBusy_};
    call.hostVersion = ReadHostProgram().version;
    // Blanked in every line the library writes.
    RegisterSecretValue(call.password.view(), SecretKind::kLoginPassword);
    uint32_t result = 0;
    if (loginAttached()) {
        reloginCount_.fetch_add(1);
    } else if (!StartZTCOServer(u"")) {
        quorlink::TellFailedLogin(CZTMessengerReplyEvent::kNoConnection);
        PostLoginFailure(CZTMessengerReplyEvent::kNoConnection);
    } else {
        loginAttached_.store(true);
        result = SendFuncToService(call, timing_.loginSliceMs);  // scrambled in the call area
    }
    call.password.Wipe();
    WipeBytes(call.passport);
    return result;
}

uint32_t CZTClientObject::OnLoginMessengerFunc(const CZTLoginMessengerFunc& call) {
    if (auth_->primary().GetState() != CUAuthConnection::kSignedIn) {
        quorlink::TellRefusedCall(uint32_t(CZTLoginMessengerFunc::kCode),
                                  "no auth sign-in holds a passport to log in with: sign in (0x110F) first");
        PostLoginFailure(CZTMessengerReplyEvent::kNotSignedIn);
        return 0;
    }
    flags_.store(call.flags == kGameDefaultFlags
                     ? GameInfo::CGameInfoManagerImpl::GetInstance()->GetDefaultFlags(gameCode_.load())
                     : call.flags);
    loggedIn_.store(true);
    autoRelogin_.store(true);
    loginWanted_.store(true);
    reloginTrigger_.Set();
    return 1;
}

void CZTClientObject::MarkHostLogin() {
    // An end not yet told belongs to the attachment before this login.
    AnnounceAttachmentEnd();
    noClosedNotice_.store(false);
    // Set before the call: the service may refuse the login before the call's reply is read.
    loginWanted_.store(true);
    if (!loginAttached()) closingReason_.store(0);
    attached_.store(true);
    loginAttached_.store(true);
}

uint32_t CZTClientObject::OnLogoutMessengerFunc() {
    autoRelogin_.store(false);
    CloseAllObjects();
    LeaveByHost(2, true);  // the host asked for it
    return 1;
}

void CZTClientObject::LeaveByHost(uint32_t reason, bool quiet) {
    // Quiet only when this call ends the attachment: an end that came first (the service's close
    // read a moment before) is told as it came, and a flag left standing would silence the next
    // attachment's end.
    if (quiet) noClosedNotice_.store(true);
    if (!EndAttachment(reason) && quiet) noClosedNotice_.store(false);
    // Detached, not merely marked so: the service then sees this client leave and ends the
    // messenger session once no client is left, instead of keeping the user online.
    DetachFromZTCOServer();
    AnnounceAttachmentEnd();
}

void CZTClientObject::AfterMessengerClosed() {
    CloseAllObjects();
    auth_->UpdatePrimarySession();
}

// Each test reads one atomic value; the event thread changes them with single stores.
bool CZTClientObject::ReloginWanted() {
    return auth_->primary().GetState() == CUAuthConnection::kSignedIn &&
           ownData_.ownRecord().status == kSignedInStatus && autoRelogin_.load();
}

void CZTClientObject::MessengerLoginThread(const plat::StopToken& stop) {
    for (;;) {
        const int woken = plat::WaitAny({stop.target(), reloginTrigger_.target()}, timing_.reloginWaitMs);
        if (woken == 0 || woken == plat::kWaitFailed || stop.StopRequested()) return;
        if (ReloginWanted()) {
            if (reloginCount_.load() >= 1) {
                // Attached, yet no messenger reply since the last attempt: the connection is stale.
                const uint32_t keyHigh = ownData_.ownUserSerial();
                ReportError({3, gameCode_.load(), keyHigh, kStaleLoginCode, 0, u""});
                EndAttachment(1);
                reloginCount_.store(0);
            } else {
                loggedIn_.store(false);
                std::u16string passport = auth_->primary().GetPassport();
                LoginMessenger(passport);
                WipeText(passport);
            }
        }
        reloginPasses_.fetch_add(1);
    }
}
