// Calls of the block list: reading it, adding a game character to it and removing one.
#pragma once

#include <vector>

#include "serial/func.h"
#include "serial/records/category.h"

struct CZTGetRejectedUserListFunc : Call<CZTGetRejectedUserListFunc, CallCode(0x5201)> {
    std::vector<CZTRejectedUser> rejectedUsers;

    using S = CZTGetRejectedUserListFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::rejectedUsers);
};

// One block-list entry in a request.
template <class D, CallCode kCallCode>
struct RejectedUserCall : Call<D, kCallCode> {
    CZTRejectedUser rejectedUser;

    RejectedUserCall() = default;
    explicit RejectedUserCall(const CZTRejectedUser& entry) : rejectedUser(entry) {}

    using S = RejectedUserCall;
    static constexpr auto request = wire::fields(&S::rejectedUser);
    static constexpr auto reply = wire::fields();
};

struct CZTAppendRejectedUserFunc : RejectedUserCall<CZTAppendRejectedUserFunc, CallCode(0x5202)> {
    using RejectedUserCall::RejectedUserCall;
};

// The memo is not passed to the web service when removing.
struct CZTRemoveRejectedUserFunc : RejectedUserCall<CZTRemoveRejectedUserFunc, CallCode(0x5203)> {
    using RejectedUserCall::RejectedUserCall;
    CZTRemoveRejectedUserFunc(const CZTCharacter& character, const char16_t* memo)
        : RejectedUserCall(CZTRejectedUser(character, memo)) {}
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetRejectedUserListFunc);
QUOR_CALL_INSTANCE(CZTAppendRejectedUserFunc);
QUOR_CALL_INSTANCE(CZTRemoveRejectedUserFunc);
