#include "client/auth/auth_logins.h"

#include <thread>

#include "client/auth/auth_result.h"

namespace {

constexpr uint32_t kFailure = kAuthResultFailure;
constexpr uint32_t kSecurityLoginFollows = kAuthResultSecurityLoginFollows;
constexpr uint32_t kStatusOnline = 17;
constexpr size_t kKeepAliveStack = size_t(1) << 20;

template <class F, class... A>
void Call(const F& hook, A&&... args) {
    if (hook) hook(std::forward<A>(args)...);
}

}  // namespace

bool CZTUpdateSessionInfo::Start(plat::Thread::Body procedure) {
    if (thread_) return false;
    auto thread = std::make_unique<plat::Thread>();
    if (!thread->Start(std::move(procedure), kKeepAliveStack)) return false;
    thread_ = std::move(thread);
    return true;
}

void CZTUpdateSessionInfo::Stop(uint32_t waitMs, uint32_t boundMs) {
    if (!thread_) return;
    thread_->RequestStop();
    std::this_thread::yield();
    if (!thread_->Join(int(waitMs))) thread_->Join(int(boundMs));
    thread_.reset();  // joins whatever is left: the loop honours its stop request
}

AuthLogins::AuthLogins(AuthLoginHooks hooks, AuthTiming timing, KeepAliveTiming keepAlive)
    : hooks_(std::move(hooks)), timing_(timing), keepAlive_(keepAlive), primary_(false, timing), secondary_(true, timing) {}

AuthLogins::~AuthLogins() { StopKeepAlive(); }

void AuthLogins::Leave(CUAuthConnection& connection) {
    if (connection.GetState() == CUAuthConnection::kSignedIn) connection.SignOut(GameCode());
    if (&connection == &primary_) Call(hooks_.resetOwnInfo);
}

uint32_t AuthLogins::AfterSignIn(CUAuthConnection& connection, const AuthResult& r, bool mayNeedSecurityLogin) {
    if (r.localError != AuthResult::kOk) return kFailure;
    if (!AuthResult::IsSuccessCode(r.serverCode)) return r.ToLoginResult();
    if (mayNeedSecurityLogin && connection.GetState() == CUAuthConnection::kSecurityLoginPending) {
        return kSecurityLoginFollows;
    }
    if (connection.IsSecondary()) return 0;
    return QueryOldFashionInfo() ? 0 : kFailure;
}

uint32_t AuthLogins::LoginAuth(CUAuthConnection& connection, std::u16string_view id, std::u16string_view password,
                               std::u16string_view extraText, uint32_t number, uint32_t cryptorVersion,
                               uint32_t& finalNumber) {
    Leave(connection);
    const uint32_t country = hooks_.countryCode ? hooks_.countryCode() : 0;
    const AuthResult r =
        connection.SignIn(id, password, GameCode(), extraText, country, number, cryptorVersion, finalNumber);
    return AfterSignIn(connection, r, true);
}

uint32_t AuthLogins::LoginAuthSecondary(CUAuthConnection& connection, std::u16string_view givenPassport) {
    Leave(connection);
    std::u16string passport(givenPassport);
    const uint32_t gameCode = GameCode();
    PassportInfo info;
    info.Parse(passport);
    if (hooks_.gameUsesToken && hooks_.gameUsesToken(gameCode) &&
        (info.tokenLevel < 2 || (info.gameCode != 0 && info.gameCode != gameCode))) {
        GameTokenInfo token;
        if (connection.GetGameToken(gameCode, passport, token).IsSuccess()) passport = token.passport;
    }
    return AfterSignIn(connection, connection.SignInBySession(passport, gameCode), false);
}

uint32_t AuthLogins::LoginAuthSecurityCN(CUAuthConnection& connection, std::u16string_view answer) {
    if (connection.GetState() != CUAuthConnection::kSecurityLoginPending) return kFailure;
    return AfterSignIn(connection, connection.SecurityLoginCN(answer), false);
}

uint32_t AuthLogins::LogoutAuth(CUAuthConnection& connection, bool signOut) {
    if (signOut) connection.SignOut(GameCode());
    else connection.Reset();
    if (&connection == &primary_) Call(hooks_.resetOwnInfo);
    return 1;
}

bool AuthLogins::QueryOldFashionInfo() {
    OldFashionInfo info;
    const AuthResult r = primary_.RequestOldFashionInfo(info);
    if (r.IsSuccess()) {
        Call(hooks_.applyOldFashionInfo, info);
        Call(hooks_.setOwnStatus, kStatusOnline);
        return true;
    }
    Call(hooks_.reportOldFashionFailure, r.serverCode);
    return false;
}

void AuthLogins::UpdatePrimarySession() {
    AuthResult r;
    {
        // One renewal round at a time (the keep-alive thread's and the one after a messenger close),
        // so that a lost session is counted and told once. The hooks run outside: they may wait
        // for threads that renew.
        const std::lock_guard round(primaryRenewal_);
        if (primary_.GetState() != CUAuthConnection::kSignedIn) return;
        r = primary_.UpdateSession(GameCode());
        // Success, or a session that a sign-out ended while the renewal ran: nothing was lost.
        if (r.IsSuccess() || r.localError == AuthResult::kNotSignedIn) return;
        primary_.Reset();
    }
    Call(hooks_.closeSession);
    Call(hooks_.resetOwnInfo);
    Call(hooks_.primaryClosed, r.ToClosedReason());
}

void AuthLogins::UpdateSecondarySession() {
    const AuthResult r = secondary_.UpdateSession(GameCode());
    if (r.IsSuccess() || r.localError == AuthResult::kNotSignedIn) return;
    Call(hooks_.secondaryClosed, r.ToClosedReason());
}

void AuthLogins::KeepAlive(CUAuthConnection& connection, const plat::StopToken& stop, bool isPrimary) {
    for (;;) {
        uint32_t seconds = keepAlive_.signedOutWaitSeconds;
        if (connection.GetState() == CUAuthConnection::kSignedIn) {
            const uint32_t interval = connection.GetKeepAliveInterval();
            seconds = interval <= 1 ? 1 : interval;
        }
        if (stop.WaitFor(int(seconds * keepAlive_.secondMs))) return;
        // An interval of 0 keeps the one-second look without renewing.
        if (connection.GetState() != CUAuthConnection::kSignedIn || connection.GetKeepAliveInterval() == 0) continue;
        if (isPrimary) UpdatePrimarySession();
        else UpdateSecondarySession();
    }
}

bool AuthLogins::StartKeepAlive() {
    const bool a = primaryTimer_.Start([this](const plat::StopToken& stop) { KeepAlive(primary_, stop, true); });
    const bool b = secondaryTimer_.Start([this](const plat::StopToken& stop) { KeepAlive(secondary_, stop, false); });
    return a && b;
}

uint32_t AuthLogins::ExchangeBoundMs() const {
    const uint32_t perTry =
        uint32_t(timing_.connectAttempts) * (timing_.connectTimeoutMs + timing_.connectPauseMs) + timing_.replyWaitMs;
    return uint32_t(timing_.tries) * perTry;
}

void AuthLogins::StopKeepAlive() {
    primaryTimer_.Stop(keepAlive_.stopWaitMs, ExchangeBoundMs());
    secondaryTimer_.Stop(keepAlive_.stopWaitMs, ExchangeBoundMs());
}
