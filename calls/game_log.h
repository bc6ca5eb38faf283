// Game-log calls, which the client library carries out itself against the web game log: start and
// stop it, write stage and error entries, and read back the session id the log runs under.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"

struct CZTGameLogInitializeFunc : Call<CZTGameLogInitializeFunc, CallCode(0xF010)> {
    CZTFixedString<32> applicationName;  // when set, the product name in the log requests' user agent
    CZTFixedString<256> logAddress;      // empty: no log is started
    CZTFixedString<32> sessionId;        // empty or "%SID%": the client library makes one up

    CZTGameLogInitializeFunc() = default;
    CZTGameLogInitializeFunc(const char16_t* application, const char16_t* address, const char16_t* session)
        : applicationName(application), logAddress(address), sessionId(session) {}

    using S = CZTGameLogInitializeFunc;
    static constexpr auto request = wire::fields(&S::applicationName, &S::logAddress, &S::sessionId);
    static constexpr auto reply = wire::fields();
};

struct CZTGameLogFinalizeFunc : Call<CZTGameLogFinalizeFunc, CallCode(0xF011)> {
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// One log entry: the stage of a stage entry or the error code of an error entry, with a comment.
template <class D, CallCode kCallCode>
struct GameLogEntryCall : Call<D, kCallCode> {
    uint32_t entryCode = 0;
    CZTFixedString<256> comment;

    GameLogEntryCall() = default;
    GameLogEntryCall(uint32_t entry, const char16_t* text) : entryCode(entry), comment(text) {}

    using S = GameLogEntryCall;
    static constexpr auto request = wire::fields(&S::entryCode, &S::comment);
    static constexpr auto reply = wire::fields();
};

struct CZTGameLogWriteStageLogFunc : GameLogEntryCall<CZTGameLogWriteStageLogFunc, CallCode(0xF012)> {
    using GameLogEntryCall::GameLogEntryCall;
};
struct CZTGameLogWriteErrorLogFunc : GameLogEntryCall<CZTGameLogWriteErrorLogFunc, CallCode(0xF013)> {
    using GameLogEntryCall::GameLogEntryCall;
};

struct CZTGameLogGetSessionIDFunc : Call<CZTGameLogGetSessionIDFunc, CallCode(0xF014)> {
    CZTFixedString<32> sessionId;

    using S = CZTGameLogGetSessionIDFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::sessionId);
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGameLogInitializeFunc);
QUOR_CALL_INSTANCE(CZTGameLogFinalizeFunc);
QUOR_CALL_INSTANCE(CZTGameLogWriteStageLogFunc);
QUOR_CALL_INSTANCE(CZTGameLogWriteErrorLogFunc);
QUOR_CALL_INSTANCE(CZTGameLogGetSessionIDFunc);
