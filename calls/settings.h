// Calls of the settings area: the domain's key-value store, the connection settings, the filtered-word test, a log dump, the
// hand-over of server address entries, and a statistics hit.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/game_info.h"
#include "serial/server_info.h"

// Stores a value under a key in the service's key-value store.
struct CZTSetSessionValueFunc : Call<CZTSetSessionValueFunc, CallCode(0x8006)> {
    CZTFixedString<32> key;
    CZTFixedString<256> value;
    uint32_t reservedFlag = 1;
    uint32_t ownerProcessId = 0;  // kept with the pair

    CZTSetSessionValueFunc() = default;
    CZTSetSessionValueFunc(const char16_t* keyText, const char16_t* valueText, uint32_t flag)
        : key(keyText), value(valueText), reservedFlag(flag) {}

    using S = CZTSetSessionValueFunc;
    static constexpr auto request = wire::fields(&S::key, &S::value, wire::u8(&S::reservedFlag), &S::ownerProcessId);
    static constexpr auto reply = wire::fields();
};

// Reads the value stored under a key: the key travels in the request, the value in the reply.
struct CZTGetSessionValueFunc : Call<CZTGetSessionValueFunc, CallCode(0x8007)> {
    CZTFixedString<32> key;
    CZTFixedString<256> value;

    CZTGetSessionValueFunc() = default;
    explicit CZTGetSessionValueFunc(const char16_t* keyText) : key(keyText) {}

    using S = CZTGetSessionValueFunc;
    static constexpr auto request = wire::fields(&S::key);
    static constexpr auto reply = wire::fields(&S::value);
};

enum RestrictedWordsKind : uint32_t {
    kRestrictedWordsTest = 1,
    kRestrictedWordsMask = 2,  // also return the text with every filtered word overwritten by '*'
};

// Tests a text against one category of the service's filtered words. The reply carries the masked
// text only for kind 2, and its reader goes by the kind the receiving object holds: the requester's
// own object kept the kind it asked with.
struct CZTRestrictedWordsFunc : Call<CZTRestrictedWordsFunc, CallCode(0x8018)> {
    uint32_t kind = kRestrictedWordsTest;
    uint32_t category = 0;  // the client library sets the game code it serves
    CZTFixedString<1024> text;
    uint32_t found = 0;

    CZTRestrictedWordsFunc() = default;
    CZTRestrictedWordsFunc(uint32_t wordsKind, uint32_t wordsCategory, const char16_t* textToTest)
        : kind(wordsKind), category(wordsCategory), text(textToTest) {}

    using S = CZTRestrictedWordsFunc;
    static constexpr auto request = wire::fields(&S::kind, &S::category, &S::text);
    static constexpr auto reply = wire::fields(&S::found, wire::when(&S::kind, kRestrictedWordsMask, &S::text));
};

// Dumps the log lines kept under one log id.
struct CZTLogReportSyncFunc : Call<CZTLogReportSyncFunc, CallCode(0x801A)> {
    uint16_t logId = 0;

    CZTLogReportSyncFunc() = default;
    explicit CZTLogReportSyncFunc(uint16_t id) : logId(id) {}

    using S = CZTLogReportSyncFunc;
    static constexpr auto request = wire::fields(&S::logId);
    static constexpr auto reply = wire::fields();
};

// The connection settings the client library uses.
struct CZTGetConnConfigFunc : Call<CZTGetConnConfigFunc, CallCode(0x8012)> {
    CZTConnConfig settings;

    using S = CZTGetConnConfigFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::settings);
};

// Changes the connection settings; the client library hands the resulting entries to the service.
struct CZTSetConnConfigFunc : Call<CZTSetConnConfigFunc, CallCode(0x8013)> {
    CZTConnConfig settings;

    CZTSetConnConfigFunc() = default;
    explicit CZTSetConnConfigFunc(const CZTConnConfig& newSettings) : settings(newSettings) {}

    using S = CZTSetConnConfigFunc;
    static constexpr auto request = wire::fields(&S::settings);
    static constexpr auto reply = wire::fields();
};

// Hands server address entries, with their URLs, to the service; reading appends to those held.
struct CZTSetServerInfoFunc : Call<CZTSetServerInfoFunc, CallCode(0x801C)> {
    std::vector<ServerInfo> entries;

    CZTSetServerInfoFunc() = default;
    explicit CZTSetServerInfoFunc(const std::vector<ServerInfo>& serverEntries) : entries(serverEntries) {}

    using S = CZTSetServerInfoFunc;
    static constexpr auto request = wire::fields(wire::appending_list(&S::entries));
    static constexpr auto reply = wire::fields();
};

// One page-view hit on the web statistics service; the result is 1 when the address could be opened.
struct CZTWriteToWiselogFunc : Call<CZTWriteToWiselogFunc, CallCode(0x801F)> {
    CZTFixedString<1024> url;

    CZTWriteToWiselogFunc() = default;
    explicit CZTWriteToWiselogFunc(const char16_t* address) : url(address) {}

    using S = CZTWriteToWiselogFunc;
    static constexpr auto request = wire::fields(&S::url);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTSetSessionValueFunc);
QUOR_CALL_INSTANCE(CZTGetSessionValueFunc);
QUOR_CALL_INSTANCE(CZTRestrictedWordsFunc);
QUOR_CALL_INSTANCE(CZTLogReportSyncFunc);
QUOR_CALL_INSTANCE(CZTGetConnConfigFunc);
QUOR_CALL_INSTANCE(CZTSetConnConfigFunc);
QUOR_CALL_INSTANCE(CZTSetServerInfoFunc);
QUOR_CALL_INSTANCE(CZTWriteToWiselogFunc);
