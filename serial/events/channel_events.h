// Channel notifications (0xC001 to 0xC007), routed by the channel's serial key, their first field.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/event.h"
#include "serial/records/channel.h"

// 1 the channel ended; 2, 3, 5, 6 the server refused the join; 5 also a failed connection.
struct CZTChannelErrorEvent : Event<CZTChannelErrorEvent, EventCode(0xC001)> {
    // Stays 0 until set or decoded, the same value GetSerialKey gives for classes without a key.
    uint32_t uSerialKey = 0;
    uint32_t error = 0;

    // The constructor below suppresses the implicit default one, which the factory needs to build
    // an event before decoding into it.
    CZTChannelErrorEvent() = default;
    // The parameter hides the inherited member of the same name: here it is the error number,
    // while the event code 0xC001 was already set by the base.
    CZTChannelErrorEvent(uint32_t key, uint32_t code) : uSerialKey(key), error(code) {}

    using S = CZTChannelErrorEvent;
    // The table test compares GetSerialKey with the first word of the encoded body, so the key has
    // to stay first.
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::error);
    // Event::GetSerialKey looks this name up with a requires check, so a misspelt or dropped line
    // still compiles and the key silently becomes 0.
    static constexpr auto serialKey = &S::uSerialKey;
};

// The channel record and the user's own member record.
template <class D, uint32_t kCode>
struct ChannelStateEvent : Event<D, EventCode(kCode)> {
    uint32_t uSerialKey = 0;
    CZTClientChannelInfo channel;
    CZTChannelMemberInfo member;

    ChannelStateEvent() = default;
    // Both records are copied, so the event does not depend on the caller's objects afterwards.
    ChannelStateEvent(uint32_t key, const CZTClientChannelInfo& info, const CZTChannelMemberInfo& own)
        : uSerialKey(key), channel(info), member(own) {}

    using S = ChannelStateEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::channel, &S::member);
    // Points into this shared base, yet works for the derived class that Event applies it to,
    // because that class inherits the member.
    static constexpr auto serialKey = &S::uSerialKey;
};

// The body has the same layout as in the two classes below, so the code alone decides which of the
// three a frame becomes.
struct CZTChannelCreatedEvent : ChannelStateEvent<CZTChannelCreatedEvent, 0xC002> {
    using ChannelStateEvent::ChannelStateEvent;
};

struct CZTChannelEstablishedEvent : ChannelStateEvent<CZTChannelEstablishedEvent, 0xC003> {
    using ChannelStateEvent::ChannelStateEvent;
};

struct CZTChannelInfoEvent : ChannelStateEvent<CZTChannelInfoEvent, 0xC004> {
    using ChannelStateEvent::ChannelStateEvent;
};

// Kinds: 1 changed, 2 entered, 3 left, 4 banned.
struct CZTChannelMemberInfoEvent : Event<CZTChannelMemberInfoEvent, EventCode(0xC005)> {
    uint32_t uSerialKey = 0;
    uint32_t kind = 0;
    CZTChannelMemberInfo member;

    CZTChannelMemberInfoEvent() = default;
    // The kind is stored as given, without a range check.
    CZTChannelMemberInfoEvent(uint32_t key, uint32_t memberKind, const CZTChannelMemberInfo& info)
        : uSerialKey(key), kind(memberKind), member(info) {}

    using S = CZTChannelMemberInfoEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::kind, &S::member);
    static constexpr auto serialKey = &S::uSerialKey;
};

struct CZTChannelMemberInfoListEvent : Event<CZTChannelMemberInfoListEvent, EventCode(0xC006)> {
    uint32_t uSerialKey = 0;
    std::vector<CZTChannelMemberInfo> members;

    CZTChannelMemberInfoListEvent() = default;
    // Copies the whole list; an empty one is accepted.
    CZTChannelMemberInfoListEvent(uint32_t key, const std::vector<CZTChannelMemberInfo>& list)
        : uSerialKey(key), members(list) {}

    using S = CZTChannelMemberInfoListEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::members);
    static constexpr auto serialKey = &S::uSerialKey;
};

struct CZTChannelMessageEvent : Event<CZTChannelMessageEvent, EventCode(0xC007)> {
    uint32_t uSerialKey = 0;
    CZTChannelMessage message;

    CZTChannelMessageEvent() = default;
    CZTChannelMessageEvent(uint32_t key, const CZTChannelMessage& chat) : uSerialKey(key), message(chat) {}

    using S = CZTChannelMessageEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::message);
    static constexpr auto serialKey = &S::uSerialKey;
};

// Their wire operations are instantiated once, with the event factory.
QUOR_EVENT_INSTANCE(CZTChannelErrorEvent);
// The factory source asserts that every class in its event lists has such a line. The shared
// template ChannelStateEvent needs none, since just the concrete classes carry a code of their
// own.
QUOR_EVENT_INSTANCE(CZTChannelCreatedEvent);
QUOR_EVENT_INSTANCE(CZTChannelEstablishedEvent);
QUOR_EVENT_INSTANCE(CZTChannelInfoEvent);
QUOR_EVENT_INSTANCE(CZTChannelMemberInfoEvent);
QUOR_EVENT_INSTANCE(CZTChannelMemberInfoListEvent);
QUOR_EVENT_INSTANCE(CZTChannelMessageEvent);
