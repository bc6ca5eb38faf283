// Calls that apply to a session of any kind (chat, multi-chat, file upload or download,
// whiteboard); the request key is the session's serial key. The client library's session objects
// answer the callback, the description and the member list themselves and pass the others on to the
// service's session.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/keyed_calls.h"
#include "serial/func.h"
#include "serial/records/friend.h"
#include "serial/records/session.h"

// For the session's notifications.
struct CZTGSRegisterCallbackFunc : KeyedCallbackCall<CZTGSRegisterCallbackFunc, CallCode(0xC001)> {
    using KeyedCallbackCall::KeyedCallbackCall;
};

// Asks to close the session. The close mode travels in the reply as well.
struct CZTGSWantCloseFunc : KeyedCall<CZTGSWantCloseFunc, CallCode(0xC002)> {
    uint8_t closeMode = 0;  // 1 for file-transfer and whiteboard sessions, 0 for the others

    CZTGSWantCloseFunc() = default;
    CZTGSWantCloseFunc(uint32_t sessionKey, uint8_t mode) : KeyedCall(sessionKey), closeMode(mode) {}

    using S = CZTGSWantCloseFunc;
    static constexpr auto request = wire::fields(&S::closeMode);
    static constexpr auto reply = request;
};

// The session description and its members. A session record of another tag is stepped over, so the
// member list still reads from its own bytes.
struct CZTGSGetSessionInfoFunc : KeyedCall<CZTGSGetSessionInfoFunc, CallCode(0xC003)> {
    CZTSessionInfo session;
    std::vector<CZTSessionMemberInfo> members;

    using KeyedCall::KeyedCall;

    using S = CZTGSGetSessionInfoFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(wire::skip_refused(&S::session), &S::members);
};

// Names the client process that serves the session; process id 0 withdraws the caller before it
// closes a session it serves.
struct CZTGSSetServingProcessIDFunc : KeyedCall<CZTGSSetServingProcessIDFunc, CallCode(0xC004)> {
    uint32_t processId = 0;

    CZTGSSetServingProcessIDFunc() = default;
    CZTGSSetServingProcessIDFunc(uint32_t sessionKey, uint32_t process) : KeyedCall(sessionKey), processId(process) {}

    using S = CZTGSSetServingProcessIDFunc;
    static constexpr auto request = wire::fields(&S::processId);
    static constexpr auto reply = wire::fields();
};

struct CZTGSGetMemberListFunc : KeyedListCall<CZTGSGetMemberListFunc, CallCode(0xC005), CZTSessionMemberInfo> {
    using KeyedListCall::KeyedListCall;
};

// Invites a friend, named by user id and the virtual-user key of his game identity.
struct CZTGSInviteUserFunc : KeyedCall<CZTGSInviteUserFunc, CallCode(0xC006)> {
    uint64_t userId = 0;
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;

    CZTGSInviteUserFunc() = default;
    CZTGSInviteUserFunc(uint32_t sessionKey, uint64_t user, uint32_t gameCode, uint32_t virtualIdCode)
        : KeyedCall(sessionKey), userId(user), uGameCode(gameCode), uVirtualIDcode(virtualIdCode) {}

    using S = CZTGSInviteUserFunc;
    static constexpr auto request = wire::fields(&S::userId, &S::uGameCode, &S::uVirtualIDcode);
    static constexpr auto reply = wire::fields();
};

// The friends who could be invited.
struct CZTGSGetInviteCandidateListFunc
    : KeyedListCall<CZTGSGetInviteCandidateListFunc, CallCode(0xC007), CZTFriendInfo> {
    using KeyedListCall::KeyedListCall;
};

// Invites a friend with a further key pair; the service addresses the invitee by the user id and the
// virtual-user key.
struct CZTGSInviteUserExFunc : KeyedCall<CZTGSInviteUserExFunc, CallCode(0xC008)> {
    uint64_t userId = 0;
    uint32_t keyPair[2] = {};
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;

    CZTGSInviteUserExFunc() = default;
    CZTGSInviteUserExFunc(uint32_t sessionKey, uint64_t user, uint32_t firstKey, uint32_t secondKey,
                          uint32_t gameCode, uint32_t virtualIdCode)
        : KeyedCall(sessionKey), userId(user), keyPair{firstKey, secondKey}, uGameCode(gameCode),
          uVirtualIDcode(virtualIdCode) {}

    using S = CZTGSInviteUserExFunc;
    static constexpr auto request = wire::fields(&S::userId, &S::keyPair, &S::uGameCode, &S::uVirtualIDcode);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGSRegisterCallbackFunc);
QUOR_CALL_INSTANCE(CZTGSWantCloseFunc);
QUOR_CALL_INSTANCE(CZTGSGetSessionInfoFunc);
QUOR_CALL_INSTANCE(CZTGSSetServingProcessIDFunc);
QUOR_CALL_INSTANCE(CZTGSGetMemberListFunc);
QUOR_CALL_INSTANCE(CZTGSInviteUserFunc);
QUOR_CALL_INSTANCE(CZTGSGetInviteCandidateListFunc);
QUOR_CALL_INSTANCE(CZTGSInviteUserExFunc);
