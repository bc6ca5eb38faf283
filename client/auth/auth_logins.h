// The client's auth logins: the primary and the secondary auth connection, the login operations the
// host's auth calls run on them (each gives the one result code the call returns), and a keep-alive
// thread per connection that renews its session at the server's interval and reports a lost one.
//
// Result codes: 0 success; 20000 any failure without a code of its own; 20026 refused by the attempt
// table; 20041 signed in, a security login must follow; other server codes as ToLoginResult maps them.
//
// What the operations change outside the connections (own data, objects, the host's notices) goes
// through AuthLoginHooks, which the client object fills; an empty hook does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "client/auth/auth_connection.h"
#include "platform/thread.h"

struct AuthLoginHooks {
    std::function<uint32_t()> gameCode;
    std::function<uint32_t()> countryCode;  // of the system default locale; 0 when unknown
    std::function<bool(uint32_t gameCode)> gameUsesToken;  // the game record's game-token flag
    std::function<void()> resetOwnInfo;                    // own data and the note system
    std::function<void(const OldFashionInfo&)> applyOldFashionInfo;
    std::function<void(uint32_t status)> setOwnStatus;     // under the client's state lock
    std::function<void(uint32_t serverCode)> reportOldFashionFailure;  // error report, first code 1014
    std::function<void()> closeSession;  // objects closed, close reason 1, detached, offline (14)
    std::function<void(uint32_t reason)> primaryClosed;    // the auth-closed callback, else event 0x1017
    std::function<void(uint32_t reason)> secondaryClosed;  // event 0x1018
};

// Waits of the keep-alive loops; tests shorten the second.
struct KeepAliveTiming {
    uint32_t secondMs = 1000;
    uint32_t signedOutWaitSeconds = 5;
    uint32_t stopWaitMs = 500;
};

// A keep-alive thread and its stop request. Both exist only while started.
class CZTUpdateSessionInfo {
public:
    CZTUpdateSessionInfo() = default;
    virtual ~CZTUpdateSessionInfo() { Stop(0); }
    CZTUpdateSessionInfo(const CZTUpdateSessionInfo&) = delete;
    CZTUpdateSessionInfo& operator=(const CZTUpdateSessionInfo&) = delete;

    // False when one runs already or the thread could not be made (1 MiB stack).
    bool Start(plat::Thread::Body procedure);
    // Asks the thread to stop, waits `waitMs` for it, then as long as its exchange under way may
    // take (`boundMs`): nothing is killed, so the loop leaves at its next look at the stop request.
    void Stop(uint32_t waitMs, uint32_t boundMs = 0);
    bool IsRunning() const { return thread_ != nullptr; }

private:
    std::unique_ptr<plat::Thread> thread_;
};

class AuthLogins {
public:
    explicit AuthLogins(AuthLoginHooks hooks, AuthTiming timing = AuthTiming(), KeepAliveTiming keepAlive = KeepAliveTiming());
    ~AuthLogins();  // stops the keep-alive threads
    AuthLogins(const AuthLogins&) = delete;
    AuthLogins& operator=(const AuthLogins&) = delete;

    CUAuthConnection& primary() { return primary_; }
    CUAuthConnection& secondary() { return secondary_; }

    uint32_t LoginAuth(CUAuthConnection& connection, std::u16string_view id, std::u16string_view password,
                       std::u16string_view extraText, uint32_t number, uint32_t cryptorVersion, uint32_t& finalNumber);
    uint32_t LoginAuthSecondary(CUAuthConnection& connection, std::u16string_view passport);
    uint32_t LoginAuthSecurityCN(CUAuthConnection& connection, std::u16string_view answer);
    // Signs out (flag set) or only forgets the session; always 1.
    uint32_t LogoutAuth(CUAuthConnection& connection, bool signOut);
    bool QueryOldFashionInfo();
    // The end of the library's work: each signed-in connection signs out, the primary's own data
    // going back to a user who is not logged in.
    void SignOutBoth() {
        Leave(primary_);
        Leave(secondary_);
    }

    // One renewal; also run when the messenger connection is lost.
    void UpdatePrimarySession();
    void UpdateSecondarySession();

    // The two keep-alive threads (from the client object's construction to its Finalize).
    bool StartKeepAlive();
    void StopKeepAlive();

private:
    void Leave(CUAuthConnection& connection);
    uint32_t AfterSignIn(CUAuthConnection& connection, const AuthResult& r, bool mayNeedSecurityLogin);
    void KeepAlive(CUAuthConnection& connection, const plat::StopToken& stop, bool isPrimary);
    uint32_t GameCode() const { return hooks_.gameCode ? hooks_.gameCode() : 0; }
    uint32_t ExchangeBoundMs() const;

    const AuthLoginHooks hooks_;
    const AuthTiming timing_;
    const KeepAliveTiming keepAlive_;
    CUAuthConnection primary_;
    CUAuthConnection secondary_;
    std::mutex primaryRenewal_;
    CZTUpdateSessionInfo primaryTimer_;
    CZTUpdateSessionInfo secondaryTimer_;
};
