// Calls that address one channel the caller has joined: leave it, read and change its description,
// list its members, change the caller's member record, invite, ban and send a message. The request
// key of each is the channel key.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/channel.h"

// A call whose request key is the channel it addresses.
template <class D, CallCode kCallCode>
struct ChannelCall : Call<D, kCallCode> {
    ChannelCall() = default;
    explicit ChannelCall(uint32_t channelKey) { this->requestKey = channelKey; }
};

// Leaves the channel.
struct CZTCHCloseFunc : ChannelCall<CZTCHCloseFunc, CallCode(0xD001)> {
    using ChannelCall::ChannelCall;

    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

struct CZTCHGetChannelInfoFunc : ChannelCall<CZTCHGetChannelInfoFunc, CallCode(0xD002)> {
    CZTClientChannelInfo channelInfo;

    using ChannelCall::ChannelCall;

    using S = CZTCHGetChannelInfoFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::channelInfo);
};

struct CZTCHChangeChannelInfoFunc : ChannelCall<CZTCHChangeChannelInfoFunc, CallCode(0xD003)> {
    CZTClientChannelInfo channelInfo;

    CZTCHChangeChannelInfoFunc() = default;
    // The whole description travels, status and owner process included.
    CZTCHChangeChannelInfoFunc(uint32_t channelKey, const CZTClientChannelInfo& channel)
        : ChannelCall(channelKey), channelInfo(channel) {}

    using S = CZTCHChangeChannelInfoFunc;
    static constexpr auto request = wire::fields(&S::channelInfo);
    static constexpr auto reply = wire::fields();
};

struct CZTCHGetMemberInfoListFunc : ChannelCall<CZTCHGetMemberInfoListFunc, CallCode(0xD004)> {
    std::vector<CZTChannelMemberInfo> members;

    using ChannelCall::ChannelCall;

    using S = CZTCHGetMemberInfoListFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::members);
};

// Changes the caller's own member record in the channel.
struct CZTCHChangeMyInfoFunc : ChannelCall<CZTCHChangeMyInfoFunc, CallCode(0xD005)> {
    CZTChannelMemberInfo member;

    CZTCHChangeMyInfoFunc() = default;
    using ChannelCall::ChannelCall;  // a default member record
    CZTCHChangeMyInfoFunc(uint32_t channelKey, const CZTChannelMemberInfo& own) : ChannelCall(channelKey), member(own) {}

    using S = CZTCHChangeMyInfoFunc;
    static constexpr auto request = wire::fields(&S::member);
    static constexpr auto reply = wire::fields();
};

// The service answers it with result 0 and sends no invitation.
struct CZTCHInviteUserFunc : ChannelCall<CZTCHInviteUserFunc, CallCode(0xD006)> {
    CZTFixedString<1024> invitees;
    CZTFixedString<2048> invitationText;

    CZTCHInviteUserFunc() = default;
    CZTCHInviteUserFunc(uint32_t channelKey, const char16_t* inviteeText, const char16_t* text)
        : ChannelCall(channelKey), invitees(inviteeText), invitationText(text) {}

    using S = CZTCHInviteUserFunc;
    static constexpr auto request = wire::fields(&S::invitees, &S::invitationText);
    static constexpr auto reply = wire::fields();
};

struct CZTCHBanUserFunc : ChannelCall<CZTCHBanUserFunc, CallCode(0xD007)> {
    uint32_t memberId = 0;  // the member's channel user number

    CZTCHBanUserFunc() = default;
    CZTCHBanUserFunc(uint32_t channelKey, uint32_t member) : ChannelCall(channelKey), memberId(member) {}

    using S = CZTCHBanUserFunc;
    static constexpr auto request = wire::fields(&S::memberId);
    static constexpr auto reply = wire::fields();
};

struct CZTCHSendChannelMessageFunc : ChannelCall<CZTCHSendChannelMessageFunc, CallCode(0xD008)> {
    CZTChannelMessage message;

    CZTCHSendChannelMessageFunc() = default;
    using ChannelCall::ChannelCall;  // a default message
    CZTCHSendChannelMessageFunc(uint32_t channelKey, const CZTChannelMessage& channelMessage)
        : ChannelCall(channelKey), message(channelMessage) {}

    using S = CZTCHSendChannelMessageFunc;
    static constexpr auto request = wire::fields(&S::message);
    static constexpr auto reply = wire::fields();
};
