// Messages, notes and notices for the host (0x1006 to 0x1008, 0x1011, 0x1014, 0x1016), and the
// guild notifications (0x100D, 0x1012, 0x1013).
#pragma once

#include <cstdint>

#include "serial/event.h"
#include "serial/fixed_string.h"
#include "serial/records/chat_message.h"
#include "serial/records/guild.h"
#include "serial/records/message_data.h"
#include "serial/records/note.h"

// A message record from the server (0x1006) or a custom or composed one (0x1007).
template <class D, uint32_t kCode>
struct MessageDataEvent : Event<D, EventCode(kCode)> {
    CZTMessageData message;

    MessageDataEvent() = default;
    explicit MessageDataEvent(const CZTMessageData& data) : message(data) {}

    static constexpr auto fields = wire::fields(&MessageDataEvent::message);
};

struct CZTServerMessageEvent : MessageDataEvent<CZTServerMessageEvent, 0x1006> {
    using MessageDataEvent::MessageDataEvent;
};

struct CZTCustomMessageEvent : MessageDataEvent<CZTCustomMessageEvent, 0x1007> {
    using MessageDataEvent::MessageDataEvent;
};

// A note for instant display in the older record form.
struct CZTNoteInstantMsgEvent : Event<CZTNoteInstantMsgEvent, EventCode(0x1008)> {
    CZTNoteInfo note;

    CZTNoteInstantMsgEvent() = default;
    explicit CZTNoteInstantMsgEvent(const CZTNoteInfo& info) : note(info) {}
    explicit CZTNoteInstantMsgEvent(const CZTNoteInfo2& info) : note(info) {}

    using S = CZTNoteInstantMsgEvent;
    static constexpr auto fields = wire::fields(&S::note);
};

// Kind 1: a game identity was logged out; kind 2: a game process detached for the last time.
struct CZTNotifyEvent : Event<CZTNotifyEvent, EventCode(0x1011)> {
    uint32_t kind = 0;
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    uint64_t firstValue = 0;
    uint64_t secondValue = 0;
    CZTFixedString<1024> firstText;
    CZTFixedString<1024> secondText;

    using S = CZTNotifyEvent;
    static constexpr auto fields = wire::fields(&S::kind, &S::uGameCode, &S::uVirtualIDcode, &S::firstValue,
                                                &S::secondValue, &S::firstText, &S::secondText);
};

struct CZTCustomNotifyEvent : Event<CZTCustomNotifyEvent, EventCode(0x1014)> {
    CZTCustomNotifyData notification;

    CZTCustomNotifyEvent() = default;
    explicit CZTCustomNotifyEvent(const CZTCustomNotifyData& data) : notification(data) {}

    using S = CZTCustomNotifyEvent;
    static constexpr auto fields = wire::fields(&S::notification);
};

// The same note in the newer form, with sender and recipients as character records.
struct CZTNoteInfoEvent : Event<CZTNoteInfoEvent, EventCode(0x1016)> {
    CZTNoteInfo2 note;

    CZTNoteInfoEvent() = default;
    explicit CZTNoteInfoEvent(const CZTNoteInfo2& info) : note(info) {}

    using S = CZTNoteInfoEvent;
    static constexpr auto fields = wire::fields(&S::note);
};

// Online members of a watched guild in the older record form, built from the extended one.
struct CZTGuildOnlineInfoEvent : Event<CZTGuildOnlineInfoEvent, EventCode(0x100D)> {
    CZTGuildOnlineInfo guild;

    CZTGuildOnlineInfoEvent() = default;
    explicit CZTGuildOnlineInfoEvent(const CZTGuildOnlineInfo& info) : guild(info) {}
    explicit CZTGuildOnlineInfoEvent(const CZTGuildOnlineInfoEx& extended) { guild = extended; }

    using S = CZTGuildOnlineInfoEvent;
    static constexpr auto fields = wire::fields(&S::guild);
};

struct CZTGuildOnlineInfoExEvent : Event<CZTGuildOnlineInfoExEvent, EventCode(0x1012)> {
    CZTGuildOnlineInfoEx guild;

    CZTGuildOnlineInfoExEvent() = default;
    explicit CZTGuildOnlineInfoExEvent(const CZTGuildOnlineInfoEx& info) : guild(info) {}

    using S = CZTGuildOnlineInfoExEvent;
    static constexpr auto fields = wire::fields(&S::guild);
};

struct CZTGuildChatMessageEvent : Event<CZTGuildChatMessageEvent, EventCode(0x1013)> {
    uint64_t firstKey = 0;
    uint64_t secondKey = 0;
    int32_t flag = 0;
    CZTChatMessage message;

    CZTGuildChatMessageEvent() = default;
    CZTGuildChatMessageEvent(uint64_t first, uint64_t second, int32_t value, const CZTChatMessage& chat)
        : firstKey(first), secondKey(second), flag(value), message(chat) {}

    using S = CZTGuildChatMessageEvent;
    static constexpr auto fields = wire::fields(&S::firstKey, &S::secondKey, wire::u8(&S::flag), &S::message);
};

// Their wire operations are instantiated once, with the event factory.
QUOR_EVENT_INSTANCE(CZTServerMessageEvent);
QUOR_EVENT_INSTANCE(CZTCustomMessageEvent);
QUOR_EVENT_INSTANCE(CZTNoteInstantMsgEvent);
QUOR_EVENT_INSTANCE(CZTNotifyEvent);
QUOR_EVENT_INSTANCE(CZTCustomNotifyEvent);
QUOR_EVENT_INSTANCE(CZTNoteInfoEvent);
QUOR_EVENT_INSTANCE(CZTGuildOnlineInfoEvent);
QUOR_EVENT_INSTANCE(CZTGuildOnlineInfoExEvent);
QUOR_EVENT_INSTANCE(CZTGuildChatMessageEvent);
