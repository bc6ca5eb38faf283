// Calls of the login area: the two messenger-server logins, the messenger login and logout, the auth
// server's sign-ins, sign-out and game token, initializing and finalizing the client library for one
// game, and the host callback for a closed auth connection. The messenger-server logins are executed
// by the service; everything else by the client library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"

// Flags value that stands for the game's default flags, which the client library puts in.
inline constexpr uint32_t kGameDefaultFlags = 0x80000000u;
// Option word of a messenger-server login unless the caller gives another.
inline constexpr uint32_t kDefaultLoginOptions = 0x10000u;
// What an auth call's result holds until a sign-in answers.
inline constexpr uint32_t kAuthResultNotAnswered = 20000u;

// Logs in to the messenger server with a login id, a password and a passport. The client library
// fills in the game code, the game's default flags for kGameDefaultFlags and the current region for
// region 0. A new object is scrambled on the shared-memory transfer; one made from values is not.
struct CZTLoginPassportFunc : Call<CZTLoginPassportFunc, CallCode(0x110A)> {
    static constexpr uint32_t kMaxPassportBytes = 4096;

    CZTFixedString<32> loginId;
    CZTFixedString<32> password;
    uint32_t uGameCode = 0;
    uint64_t hostVersion = 0;  // the host's file version, four 16-bit parts, most significant first
    std::vector<uint8_t> passport;  // narrow text, at most kMaxPassportBytes
    uint32_t optionWord = kDefaultLoginOptions;
    uint32_t flags = kGameDefaultFlags;
    uint32_t region = 0;  // 0: the current region

    CZTLoginPassportFunc() : Call(1) {}
    CZTLoginPassportFunc(const char16_t* id, const char16_t* pass, uint64_t version, const char* passportText,
                         uint32_t passportLength, uint32_t options, uint32_t regionNumber)
        : loginId(id), password(pass), hostVersion(version), optionWord(options), region(regionNumber) {
        SetPassport(passportText, passportLength);
    }
    CZTLoginPassportFunc(const char16_t* id, const char16_t* pass, const char* passportText, uint32_t passportLength,
                         uint32_t loginFlags, uint32_t regionNumber)
        : loginId(id), password(pass), flags(loginFlags), region(regionNumber) {
        SetPassport(passportText, passportLength);
    }

    using S = CZTLoginPassportFunc;
    static constexpr auto request =
        wire::fields(&S::loginId, &S::password, &S::uGameCode, &S::hostVersion,
                     wire::blob<kMaxPassportBytes>(&S::passport), &S::optionWord, &S::flags, &S::region);
    static constexpr auto reply = wire::fields();

private:
    // A longer passport keeps its first kMaxPassportBytes; a null one is empty.
    void SetPassport(const char* text, uint32_t length) {
        if (text) passport.assign(text, text + std::min(length, kMaxPassportBytes));
    }
};

// Logs in to the messenger server with the maker's passport string. The messenger-login path sets
// the game code after construction.
struct CZTLoginBrastelPassportFunc : Call<CZTLoginBrastelPassportFunc, CallCode(0x110C)> {
    CZTFixedString<4096> passport;
    uint32_t uGameCode = 0;
    uint64_t hostVersion = 0;
    uint32_t optionWord = kDefaultLoginOptions;

    CZTLoginBrastelPassportFunc() = default;
    CZTLoginBrastelPassportFunc(const char16_t* passportText, uint64_t version)
        : passport(passportText), hostVersion(version) {}

    using S = CZTLoginBrastelPassportFunc;
    static constexpr auto request = wire::fields(&S::passport, &S::uGameCode, &S::hostVersion, &S::optionWord);
    static constexpr auto reply = wire::fields();
};

// Logs in to the messenger once the primary auth connection is signed in.
struct CZTLoginMessengerFunc : Call<CZTLoginMessengerFunc, CallCode(0x110D)> {
    uint32_t flags = kGameDefaultFlags;

    CZTLoginMessengerFunc() = default;
    explicit CZTLoginMessengerFunc(uint32_t loginFlags) : flags(loginFlags) {}

    using S = CZTLoginMessengerFunc;
    static constexpr auto request = wire::fields(&S::flags);
    static constexpr auto reply = wire::fields();
};

struct CZTLogoutMessengerFunc : Call<CZTLogoutMessengerFunc, CallCode(0x110E)> {
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// Signs in to the auth server, by passport (kind 1) or by login id and password (kind 2).
struct CZTLoginAuthFunc : Call<CZTLoginAuthFunc, CallCode(0x110F)> {
    static constexpr uint32_t kPassportSignIn = 1;
    static constexpr uint32_t kPasswordSignIn = 2;

    uint32_t kind = 0;
    CZTFixedString<4096> passport;
    CZTFixedString<256> loginId;
    CZTFixedString<128> password;
    uint32_t connection = 0;  // 0 the primary auth connection, any other value the secondary
    uint32_t region = 0;      // 0: the current region
    CZTFixedString<512> extraText;
    uint32_t signInValue = 0;
    uint32_t authResult = kAuthResultNotAnswered;
    uint32_t resultDetail = 0;

    CZTLoginAuthFunc() = default;
    CZTLoginAuthFunc(const char16_t* passportText, uint32_t regionNumber)
        : kind(kPassportSignIn), passport(passportText), region(regionNumber) {}
    CZTLoginAuthFunc(const char16_t* id, const char16_t* pass, uint32_t regionNumber)
        : kind(kPasswordSignIn), loginId(id), password(pass), region(regionNumber) {}
    CZTLoginAuthFunc(const char16_t* id, const char16_t* pass, uint32_t regionNumber, const char16_t* extra,
                     uint32_t value)
        : kind(kPasswordSignIn), loginId(id), password(pass), region(regionNumber), extraText(extra),
          signInValue(value) {}

    using S = CZTLoginAuthFunc;
    static constexpr auto request = wire::fields(&S::kind, &S::passport, &S::loginId, &S::password, &S::connection,
                                                 &S::region, &S::extraText, &S::signInValue);
    static constexpr auto reply = wire::fields(&S::authResult, &S::resultDetail);
};

// Signs out of one auth connection; with the messenger-logout flag set the service logs out too.
struct CZTLogoutAuthFunc : Call<CZTLogoutAuthFunc, CallCode(0x1110)> {
    uint8_t logoutMessenger = 0;
    uint32_t connection = 0;  // 0 primary, any other value secondary

    CZTLogoutAuthFunc() = default;
    CZTLogoutAuthFunc(uint8_t messengerLogout, uint32_t authConnection)
        : logoutMessenger(messengerLogout), connection(authConnection) {}

    using S = CZTLogoutAuthFunc;
    static constexpr auto request = wire::fields(&S::logoutMessenger, &S::connection);
    static constexpr auto reply = wire::fields();
};

// Initializes the client library for one game.
struct CZTInitializeFunc : Call<CZTInitializeFunc, CallCode(0x1111)> {
    uint32_t uGameCode = 0;
    uint32_t flags = kGameDefaultFlags;

    CZTInitializeFunc() = default;
    CZTInitializeFunc(uint32_t gameCode, uint32_t initFlags) : uGameCode(gameCode), flags(initFlags) {}

    using S = CZTInitializeFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::flags);
    static constexpr auto reply = wire::fields();
};

// A security sign-in on the primary auth connection, with the answer text.
struct CZTLoginAuthSecurityCNFunc : Call<CZTLoginAuthSecurityCNFunc, CallCode(0x1112)> {
    CZTFixedString<4096> firstText;
    CZTFixedString<1024> answerText;
    uint32_t authResult = kAuthResultNotAnswered;

    CZTLoginAuthSecurityCNFunc() = default;
    CZTLoginAuthSecurityCNFunc(const char16_t* first, const char16_t* answer) : firstText(first), answerText(answer) {}

    using S = CZTLoginAuthSecurityCNFunc;
    static constexpr auto request = wire::fields(&S::firstText, &S::answerText);
    static constexpr auto reply = wire::fields(&S::authResult);
};

// Requests a game token from the auth server.
struct CZTGetGameTokenFunc : Call<CZTGetGameTokenFunc, CallCode(0x1113)> {
    CZTFixedString<32> tokenText;
    uint32_t authResult = kAuthResultNotAnswered;
    uint32_t tokenValue = 0;

    CZTGetGameTokenFunc() = default;
    explicit CZTGetGameTokenFunc(const char16_t* text) : tokenText(text) {}

    using S = CZTGetGameTokenFunc;
    static constexpr auto request = wire::fields(&S::tokenText);
    static constexpr auto reply = wire::fields(&S::authResult, &S::tokenValue);
};

struct CZTFinalizeFunc : Call<CZTFinalizeFunc, CallCode(0x1114)> {
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// The internet-cafe sign-in on the primary auth connection.
struct CZTPCBangLoginFunc : Call<CZTPCBangLoginFunc, CallCode(0x1115)> {
    CZTFixedString<9> cafeText;  // at most 8 characters
    uint32_t authResult = kAuthResultNotAnswered;

    CZTPCBangLoginFunc() = default;
    explicit CZTPCBangLoginFunc(const char16_t* text) : cafeText(text) {}

    using S = CZTPCBangLoginFunc;
    static constexpr auto request = wire::fields(&S::cafeText);
    static constexpr auto reply = wire::fields(&S::authResult);
};

// Sets the host function called when an auth connection closes. The client library keeps the
// function in its callback table; the call carries the table id, which travels sign-extended.
struct CZTSetAuthClosedCallbackFunc : Call<CZTSetAuthClosedCallbackFunc, CallCode(0x1118)> {
    uint32_t callbackId = 0;

    CZTSetAuthClosedCallbackFunc() = default;
    explicit CZTSetAuthClosedCallbackFunc(uint32_t id) : callbackId(id) {}

    using S = CZTSetAuthClosedCallbackFunc;
    static constexpr auto request = wire::fields(wire::i64(&S::callbackId));
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTLoginPassportFunc);
QUOR_CALL_INSTANCE(CZTLoginBrastelPassportFunc);
QUOR_CALL_INSTANCE(CZTLoginMessengerFunc);
QUOR_CALL_INSTANCE(CZTLogoutMessengerFunc);
QUOR_CALL_INSTANCE(CZTLoginAuthFunc);
QUOR_CALL_INSTANCE(CZTLogoutAuthFunc);
QUOR_CALL_INSTANCE(CZTInitializeFunc);
QUOR_CALL_INSTANCE(CZTLoginAuthSecurityCNFunc);
QUOR_CALL_INSTANCE(CZTGetGameTokenFunc);
QUOR_CALL_INSTANCE(CZTFinalizeFunc);
QUOR_CALL_INSTANCE(CZTPCBangLoginFunc);
QUOR_CALL_INSTANCE(CZTSetAuthClosedCallbackFunc);
