// Calls that address one channel the caller has joined: leave it, read and change its description,
// list its members, change the caller's member record, invite, ban and send a message. The request
// key of each is the channel key.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/keyed_calls.h"
#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/channel.h"

// Leaves the channel.
struct CZTCHCloseFunc : KeyedCall<CZTCHCloseFunc, CallCode(0xD001)> {
    using KeyedCall::KeyedCall;

    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

struct CZTCHGetChannelInfoFunc : KeyedCall<CZTCHGetChannelInfoFunc, CallCode(0xD002)> {
    CZTClientChannelInfo channelInfo;

    using KeyedCall::KeyedCall;

    using S = CZTCHGetChannelInfoFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::channelInfo);
};

struct CZTCHChangeChannelInfoFunc : KeyedCall<CZTCHChangeChannelInfoFunc, CallCode(0xD003)> {
    CZTClientChannelInfo channelInfo;

    CZTCHChangeChannelInfoFunc() = default;
    // The whole description travels, status and owner process included.
    CZTCHChangeChannelInfoFunc(uint32_t channelKey, const CZTClientChannelInfo& channel)
        : KeyedCall(channelKey), channelInfo(channel) {}

    using S = CZTCHChangeChannelInfoFunc;
    static constexpr auto request = wire::fields(&S::channelInfo);
    static constexpr auto reply = wire::fields();
};

struct CZTCHGetMemberInfoListFunc
    : KeyedListCall<CZTCHGetMemberInfoListFunc, CallCode(0xD004), CZTChannelMemberInfo> {
    using KeyedListCall::KeyedListCall;
};

// Changes the caller's own member record in the channel.
struct CZTCHChangeMyInfoFunc : KeyedCall<CZTCHChangeMyInfoFunc, CallCode(0xD005)> {
    CZTChannelMemberInfo member;

    CZTCHChangeMyInfoFunc() = default;
    using KeyedCall::KeyedCall;  // a default member record
    CZTCHChangeMyInfoFunc(uint32_t channelKey, const CZTChannelMemberInfo& own) : KeyedCall(channelKey), member(own) {}

    using S = CZTCHChangeMyInfoFunc;
    static constexpr auto request = wire::fields(&S::member);
    static constexpr auto reply = wire::fields();
};

// The service answers it with result 0 and sends no invitation.
struct CZTCHInviteUserFunc : KeyedCall<CZTCHInviteUserFunc, CallCode(0xD006)> {
    CZTFixedString<1024> invitees;
    CZTFixedString<2048> invitationText;

    CZTCHInviteUserFunc() = default;
    CZTCHInviteUserFunc(uint32_t channelKey, const char16_t* inviteeText, const char16_t* text)
        : KeyedCall(channelKey), invitees(inviteeText), invitationText(text) {}

    using S = CZTCHInviteUserFunc;
    static constexpr auto request = wire::fields(&S::invitees, &S::invitationText);
    static constexpr auto reply = wire::fields();
};

struct CZTCHBanUserFunc : KeyedCall<CZTCHBanUserFunc, CallCode(0xD007)> {
    uint32_t memberId = 0;  // the member's channel user number

    CZTCHBanUserFunc() = default;
    CZTCHBanUserFunc(uint32_t channelKey, uint32_t member) : KeyedCall(channelKey), memberId(member) {}

    using S = CZTCHBanUserFunc;
    static constexpr auto request = wire::fields(&S::memberId);
    static constexpr auto reply = wire::fields();
};

struct CZTCHSendChannelMessageFunc : KeyedCall<CZTCHSendChannelMessageFunc, CallCode(0xD008)> {
    CZTChannelMessage message;

    CZTCHSendChannelMessageFunc() = default;
    using KeyedCall::KeyedCall;  // a default message
    CZTCHSendChannelMessageFunc(uint32_t channelKey, const CZTChannelMessage& channelMessage)
        : KeyedCall(channelKey), message(channelMessage) {}

    using S = CZTCHSendChannelMessageFunc;
    static constexpr auto request = wire::fields(&S::message);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTCHCloseFunc);
QUOR_CALL_INSTANCE(CZTCHGetChannelInfoFunc);
QUOR_CALL_INSTANCE(CZTCHChangeChannelInfoFunc);
QUOR_CALL_INSTANCE(CZTCHGetMemberInfoListFunc);
QUOR_CALL_INSTANCE(CZTCHChangeMyInfoFunc);
QUOR_CALL_INSTANCE(CZTCHInviteUserFunc);
QUOR_CALL_INSTANCE(CZTCHBanUserFunc);
QUOR_CALL_INSTANCE(CZTCHSendChannelMessageFunc);
