// CUAuthConnection: the client of one auth session. It keeps the passport the auth server issued,
// the sign-in state, the keep-alive interval and the security-login state, and runs every operation
// as a short synchronous exchange on a packet socket of its own: up to 3 tries, each a fresh
// connection (2 connect attempts), one request, the first reply within the wait.
//
// The auth protocol has no transport security: bodies are only scrambled, so the password (hashed
// for locale 0x001 IDs with "@" only) can be read on the way. It is never logged here.
//
// Threads: host calls and the keep-alive threads run operations concurrently on one connection. The
// lock guards the session fields; state and interval are atomics the keep-alive threads read without
// it. Every Reset counts a generation, so a renewal that finishes after a sign-out (or a new sign-in)
// leaves the session as the sign-out left it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/auth/auth_result.h"
#include "client/auth/login_attempt_table.h"
#include "config/passport_info.h"

class CPacketSocket;

// Waits and counts of the exchanges; tests shorten them.
struct AuthTiming {
    uint32_t connectTimeoutMs = 5000;
    uint32_t connectPauseMs = 1000;  // after each failed connect attempt
    uint32_t replyWaitMs = 5000;
    uint32_t longReplyWaitMs = 10000;  // sign-in, its password-hash step, PC-bang login
    int connectAttempts = 2;
    int tries = 3;
};

// A host text and a port; usable when both are set.
struct AuthServerChoice {
    std::u16string host;
    uint16_t port = 0;
    bool IsUsable() const { return !host.empty() && port != 0; }
};

struct OldFashionInfo {
    std::u16string text;  // up to 4095 units
    std::u16string name;  // up to 24 units
    uint32_t userOid = 0;
    uint16_t age = 0;
    uint8_t profileByte = 0;
    uint32_t number = 0;
    uint64_t value1 = 0;
    uint64_t value2 = 0;
};

struct GameTokenInfo {
    std::u16string passport;  // the passport for the game
    uint32_t number = 0;
    std::u16string token;  // up to 4095 units
    std::u16string text;   // up to 32 units
};

// The ID as the sign-in sends it: in its half-width form, blanks trimmed.
std::u16string NormalizeSignInId(std::u16string_view id);

class CUAuthConnection {
public:
    enum State : uint32_t { kSignedOut = 0, kSecurityLoginPending = 1, kSignedIn = 2 };
    static constexpr uint32_t kFlagSecurityLogin = 2;
    static constexpr uint32_t kMaxHiddenUpdateFailures = 5;

    explicit CUAuthConnection(bool secondary, AuthTiming timing = AuthTiming());
    ~CUAuthConnection();
    CUAuthConnection(const CUAuthConnection&) = delete;
    CUAuthConnection& operator=(const CUAuthConnection&) = delete;

    // `finalNumber`: the reply's final number whenever a reply came.
    AuthResult SignIn(std::u16string_view id, std::u16string_view password, uint32_t gameCode,
                      std::u16string_view extraText, uint32_t countryCode, uint32_t number, uint32_t cryptorVersion,
                      uint32_t& finalNumber);
    AuthResult SecurityLoginCN(std::u16string_view answer);
    AuthResult GetGameToken(uint32_t gameCode, std::u16string_view passport, GameTokenInfo& out);
    AuthResult PCBangLogin(std::u16string_view pcBangText, uint32_t gameCode);
    AuthResult SignOut(uint32_t gameCode);
    AuthResult SignInBySession(std::u16string_view passport, uint32_t gameCode);
    AuthResult UpdateSession(std::u16string_view passport, uint32_t gameCode) { return Renew(&passport, gameCode); }
    // With the connection's own passport, taken together with the session it belongs to.
    AuthResult UpdateSession(uint32_t gameCode) { return Renew(nullptr, gameCode); }
    AuthResult RequestOldFashionInfo(OldFashionInfo& out);
    // Passport empty, interval 1, state 0, flags 0, security code 0, question empty.
    void Reset();
    // A passport the host got elsewhere (its messenger login carries one): signed in with it, flags
    // 0, and no renewals of a session this connection did not open (interval 0).
    void AdoptPassport(std::u16string_view passport);

    std::u16string GetPassport() const;
    std::u16string GetSecurityQuestion() const;
    uint32_t GetSecurityCode() const;
    uint32_t GetFlags() const;
    uint32_t GetState() const { return state_.load(std::memory_order_acquire); }
    uint32_t GetKeepAliveInterval() const { return interval_.load(std::memory_order_acquire); }
    bool IsSecondary() const { return secondary_; }
    uint32_t GetFailedUpdates() const;
    // A copy of the attempt table's entries.
    std::vector<LoginAttemptEntry> GetAttempts() const;

    // By passport: the prefix and the locale's auth domain when the locale says so, else the
    // auth-server entry at the passport's server index.
    static AuthServerChoice ChooseServerFromPassport(std::u16string_view passport);

private:
    struct Plan;
    enum class Verdict { kDone, kRetry };
    template <class Request, class Reply, class Fill, class Handle>
    // `exhausted`: set when every try was used up.
    AuthResult Exchange(const Plan& plan, Fill fill, Handle handle, bool* exhausted = nullptr);
    bool ConnectToServer(CPacketSocket& socket, const AuthServerChoice& server, int attempts) const;
    AuthResult Renew(const std::u16string_view* passport, uint32_t gameCode);
    void ResetLocked();
    // Whether no Reset happened since `generation` was read.
    bool SameSession(uint64_t generation) const { return generation_ == generation; }

    const AuthTiming timing_;
    mutable std::recursive_mutex lock_;
    std::u16string passport_;
    std::atomic<uint32_t> interval_{0};
    std::atomic<uint32_t> state_{kSignedOut};
    uint32_t flags_ = 0;
    uint32_t securityCode_ = 0;
    std::u16string securityQuestion_;
    LoginAttemptTable attempts_;
    uint32_t failedUpdates_ = 0;
    uint64_t generation_ = 0;
    const bool secondary_;
};
