// AuthResult: what every auth exchange ends with, a local error and the server's code, and the
// tables that turn it into the results the host sees.
#pragma once

#include <cstdint>

// The auth calls' results that the library gives itself; the others in 20000 to 20100 are the auth
// server's codes, passed on.
inline constexpr uint32_t kAuthResultFailure = 20000u;  // no usable answer came
inline constexpr uint32_t kAuthResultNotSignedIn = 20015u;
inline constexpr uint32_t kAuthResultSecurityLoginFollows = 20041u;
inline constexpr uint32_t kAuthResultNotInitialized = 30002u;

struct AuthResult {
    enum LocalError : uint32_t {
        kOk = 0,               // the expected reply came; the server code is valid
        kNoServer = 1,         // no usable address, or no connection
        kNoReply = 2,          // nothing within the wait, after the last try
        kUnexpectedReply = 3,  // another code came, after the last try
        kNotSignedIn = 5,      // the operation needs a signed-in connection
        kNoSecurityLogin = 6,  // no security login is asked for
        kWrongLocale = 7,      // PC-bang login outside locale 0x001
    };

    uint32_t localError = 0;
    uint32_t serverCode = 0;

    bool operator==(const AuthResult&) const = default;

    // Local error 0 and server code 0, 20019 or 20042.
    bool IsSuccess() const { return localError == kOk && IsSuccessCode(serverCode); }
    static bool IsSuccessCode(uint32_t code) { return code == 0 || code == 20019 || code == 20042; }
    // Codes on which the game-token and session exchanges try again.
    static bool IsRetryCode(uint32_t code);

    // The result code of a login call (server code only).
    uint32_t ToLoginResult() const;
    // The result code of the game-token call (server code only).
    uint32_t ToGameTokenResult() const;
    // The reason given to the host for a lost session.
    uint32_t ToClosedReason() const;
};
