// Character-link calls, which the client library carries out itself against the character-link web
// service: a game character's log-in, log-out, removal, renaming and synchronisation. The older
// family knows a character by a 32-bit number with a key word in front of it, the newer one by a
// 64-bit number alone. No call has reply fields.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"

// The fields every character call carries.
template <class D, CallCode kCallCode, class Number>
struct CharacterCall : Call<D, kCallCode> {
    CZTFixedString<32> characterName;  // the new name in the renaming calls
    Number characterNumber = 0;
    uint32_t serverCode = 1;

    static constexpr auto reply = wire::fields();

protected:
    CharacterCall() = default;
    CharacterCall(const char16_t* name, Number number, uint32_t server)
        : characterName(name), characterNumber(number), serverCode(server) {}
};

// The 32-bit family carries a key word in front of the number; the client library does not read it.
template <class D, CallCode kCallCode>
struct Character32Call : CharacterCall<D, kCallCode, uint32_t> {
    uint32_t keyWord = 0;

protected:
    Character32Call() = default;
    Character32Call(const char16_t* name, uint32_t key, uint32_t number, uint32_t server)
        : CharacterCall<D, kCallCode, uint32_t>(name, number, server), keyWord(key) {}
};

// Name, key word, number, server code.
template <class D, CallCode kCallCode>
struct CharacterNameFirstCall : Character32Call<D, kCallCode> {
    CharacterNameFirstCall() = default;
    CharacterNameFirstCall(const char16_t* name, uint32_t number, uint32_t server)
        : Character32Call<D, kCallCode>(name, 0, number, server) {}

    using S = CharacterNameFirstCall;
    static constexpr auto request = wire::fields(&S::characterName, &S::keyWord, &S::characterNumber, &S::serverCode);
};

// Key word, number, name, server code.
template <class D, CallCode kCallCode>
struct CharacterNumberFirstCall : Character32Call<D, kCallCode> {
    CharacterNumberFirstCall() = default;
    CharacterNumberFirstCall(uint32_t key, uint32_t number, const char16_t* name, uint32_t server)
        : Character32Call<D, kCallCode>(name, key, number, server) {}

    using S = CharacterNumberFirstCall;
    static constexpr auto request = wire::fields(&S::keyWord, &S::characterNumber, &S::characterName, &S::serverCode);
};

// Name, 64-bit number, server code: no key word.
template <class D, CallCode kCallCode>
struct Character64Call : CharacterCall<D, kCallCode, uint64_t> {
    Character64Call() = default;
    Character64Call(const char16_t* name, uint64_t number, uint32_t server)
        : CharacterCall<D, kCallCode, uint64_t>(name, number, server) {}

    using S = Character64Call;
    static constexpr auto request = wire::fields(&S::characterName, &S::characterNumber, &S::serverCode);
};

// A sync call ends in the skip flag; while it is set the client library sends nothing to the service.
template <class Base>
struct CharacterSyncCall : Base {
    uint32_t skipFlag = 0;

    CharacterSyncCall() = default;
    CharacterSyncCall(const char16_t* name, decltype(Base::characterNumber) number, uint32_t server, uint32_t skip)
        : Base(name, number, server), skipFlag(skip) {}

    using S = CharacterSyncCall;
    static constexpr auto request = wire::fields(Base::request, &S::skipFlag);
};

struct CZTCharacterLoginFunc : CharacterNameFirstCall<CZTCharacterLoginFunc, CallCode(0xF000)> {
    using CharacterNameFirstCall::CharacterNameFirstCall;
};
struct CZTCharacterLogoutFunc : CharacterNameFirstCall<CZTCharacterLogoutFunc, CallCode(0xF001)> {
    using CharacterNameFirstCall::CharacterNameFirstCall;
};
struct CZTCharacterRemoveFunc : CharacterNumberFirstCall<CZTCharacterRemoveFunc, CallCode(0xF002)> {
    using CharacterNumberFirstCall::CharacterNumberFirstCall;
};
struct CZTCharacterChangeNameFunc : CharacterNumberFirstCall<CZTCharacterChangeNameFunc, CallCode(0xF003)> {
    using CharacterNumberFirstCall::CharacterNumberFirstCall;
};
struct CZTCharacterSyncFunc
    : CharacterSyncCall<CharacterNameFirstCall<CZTCharacterSyncFunc, CallCode(0xF008)>> {
    using CharacterSyncCall::CharacterSyncCall;
};

struct CZTCharacterLogin64Func : Character64Call<CZTCharacterLogin64Func, CallCode(0xF004)> {
    using Character64Call::Character64Call;
};
struct CZTCharacterLogout64Func : Character64Call<CZTCharacterLogout64Func, CallCode(0xF005)> {
    using Character64Call::Character64Call;
};
struct CZTCharacterRemove64Func : Character64Call<CZTCharacterRemove64Func, CallCode(0xF006)> {
    using Character64Call::Character64Call;
};
struct CZTCharacterChangeName64Func : Character64Call<CZTCharacterChangeName64Func, CallCode(0xF007)> {
    using Character64Call::Character64Call;
};
struct CZTCharacterSync64Func : CharacterSyncCall<Character64Call<CZTCharacterSync64Func, CallCode(0xF009)>> {
    using CharacterSyncCall::CharacterSyncCall;
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTCharacterLoginFunc);
QUOR_CALL_INSTANCE(CZTCharacterLogoutFunc);
QUOR_CALL_INSTANCE(CZTCharacterRemoveFunc);
QUOR_CALL_INSTANCE(CZTCharacterChangeNameFunc);
QUOR_CALL_INSTANCE(CZTCharacterSyncFunc);
QUOR_CALL_INSTANCE(CZTCharacterLogin64Func);
QUOR_CALL_INSTANCE(CZTCharacterLogout64Func);
QUOR_CALL_INSTANCE(CZTCharacterRemove64Func);
QUOR_CALL_INSTANCE(CZTCharacterChangeName64Func);
QUOR_CALL_INSTANCE(CZTCharacterSync64Func);
