// General-session notifications (0xA001 to 0xA00A) and those of the chat, file-transfer and
// whiteboard sessions (0xA101 to 0xA403), routed by the session's serial key, their first field.
// A one-byte value or flag is 32 bits in memory and its low byte on the wire.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "serial/event.h"
#include "serial/fixed_string.h"
#include "serial/records/chat_message.h"
#include "serial/records/file.h"
#include "serial/records/session.h"

// The session record, its members and the value handed from one receiver to the next.
template <class D, uint32_t kCode, uint32_t kArgument>
struct SessionAnnounceEvent : Event<D, EventCode(kCode)> {
    uint32_t uSerialKey = 0;
    CZTSessionInfo session;
    std::vector<CZTSessionMemberInfo> members;
    int32_t value = 0;

    SessionAnnounceEvent() : Event<D, EventCode(kCode)>(kArgument) {}
    SessionAnnounceEvent(uint32_t key, const CZTSessionInfo& info, const std::vector<CZTSessionMemberInfo>& list,
                         int32_t passed)
        : Event<D, EventCode(kCode)>(kArgument), uSerialKey(key), session(info), members(list), value(passed) {}

    using S = SessionAnnounceEvent;
    static constexpr auto serialKey = &S::uSerialKey;
    static constexpr auto returnValue = &S::value;
};

struct CZTGSSessionCreatedEvent : SessionAnnounceEvent<CZTGSSessionCreatedEvent, 0xA001, 1> {
    int32_t openedByMessage = 0;  // announced because a message arrived before the host had a window

    using SessionAnnounceEvent::SessionAnnounceEvent;
    CZTGSSessionCreatedEvent(uint32_t key, const CZTSessionInfo& info, const std::vector<CZTSessionMemberInfo>& list,
                             int32_t /*unused*/, int32_t openedFlag)
        : SessionAnnounceEvent(key, info, list, 0) {
        openedByMessage = openedFlag;
    }

    using S = CZTGSSessionCreatedEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::session, &S::members, wire::u8(&S::value),
                                                wire::u8(&S::openedByMessage));
};

template <class D, uint32_t kCode, uint32_t kArgument>
struct SessionListEvent : SessionAnnounceEvent<D, kCode, kArgument> {
    using SessionAnnounceEvent<D, kCode, kArgument>::SessionAnnounceEvent;

    using S = SessionListEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::session, &S::members, wire::u8(&S::value));
};

struct CZTGSSessionEstablishedEvent : SessionListEvent<CZTGSSessionEstablishedEvent, 0xA002, 1> {
    using SessionListEvent::SessionListEvent;
};

struct CZTGSSessionInfoEvent : SessionListEvent<CZTGSSessionInfoEvent, 0xA009, 0> {
    using SessionListEvent::SessionListEvent;
};

// The session record alone: failed, closed, changed.
template <class D, uint32_t kCode>
struct SessionRecordEvent : Event<D, EventCode(kCode)> {
    uint32_t uSerialKey = 0;
    CZTSessionInfo session;

    SessionRecordEvent() = default;
    SessionRecordEvent(uint32_t key, const CZTSessionInfo& info) : uSerialKey(key), session(info) {}

    using S = SessionRecordEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::session);
    static constexpr auto serialKey = &S::uSerialKey;
};

struct CZTGSSessionFailedEvent : SessionRecordEvent<CZTGSSessionFailedEvent, 0xA003> {
    using SessionRecordEvent::SessionRecordEvent;
};

struct CZTGSSessionClosedEvent : SessionRecordEvent<CZTGSSessionClosedEvent, 0xA004> {
    using SessionRecordEvent::SessionRecordEvent;
};

struct CZTGSSessionInfoChangedEvent : SessionRecordEvent<CZTGSSessionInfoChangedEvent, 0xA005> {
    using SessionRecordEvent::SessionRecordEvent;
};

// One member record: joined, left.
template <class D, uint32_t kCode>
struct SessionMemberEvent : Event<D, EventCode(kCode)> {
    uint32_t uSerialKey = 0;
    CZTSessionMemberInfo member;

    SessionMemberEvent() = default;
    SessionMemberEvent(uint32_t key, const CZTSessionMemberInfo& info) : uSerialKey(key), member(info) {}

    using S = SessionMemberEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::member);
    static constexpr auto serialKey = &S::uSerialKey;
};

struct CZTGSNewMemberJoinedEvent : SessionMemberEvent<CZTGSNewMemberJoinedEvent, 0xA006> {
    using SessionMemberEvent::SessionMemberEvent;
};

struct CZTGSMemberLeavedEvent : SessionMemberEvent<CZTGSMemberLeavedEvent, 0xA007> {
    using SessionMemberEvent::SessionMemberEvent;
};

struct CZTGSMemberInfoChangedEvent : Event<CZTGSMemberInfoChangedEvent, EventCode(0xA008)> {
    uint32_t uSerialKey = 0;
    CZTSessionMemberInfo previousMember;
    CZTSessionMemberInfo newMember;

    CZTGSMemberInfoChangedEvent() = default;
    CZTGSMemberInfoChangedEvent(uint32_t key, const CZTSessionMemberInfo& previous, const CZTSessionMemberInfo& now)
        : uSerialKey(key), previousMember(previous), newMember(now) {}

    using S = CZTGSMemberInfoChangedEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::previousMember, &S::newMember);
    static constexpr auto serialKey = &S::uSerialKey;
};

// Reason 1: the invited user declined (the texts name them); 4: nobody was queued to invite.
struct CZTGSInviteRejectedEvent : Event<CZTGSInviteRejectedEvent, EventCode(0xA00A)> {
    uint32_t uSerialKey = 0;
    CZTSessionInfo session;
    CZTFixedString<32> firstText;
    CZTFixedString<32> secondText;
    uint32_t reason = 0;

    CZTGSInviteRejectedEvent() = default;
    CZTGSInviteRejectedEvent(uint32_t key, const CZTSessionInfo& info, const char16_t* first, const char16_t* second,
                             uint32_t why)
        : uSerialKey(key), session(info), firstText(first), secondText(second), reason(why) {}

    using S = CZTGSInviteRejectedEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::session, &S::firstText, &S::secondText, &S::reason);
    static constexpr auto serialKey = &S::uSerialKey;
};

// The value marks a message one client instance has presented already.
struct CZTCSChatMessageReceivedEvent : Event<CZTCSChatMessageReceivedEvent, EventCode(0xA101)> {
    uint32_t uSerialKey = 0;
    CZTChatMessage message;
    int32_t value = 0;

    CZTCSChatMessageReceivedEvent() = default;
    CZTCSChatMessageReceivedEvent(uint32_t key, const CZTChatMessage& chat, uint32_t /*unused*/)
        : uSerialKey(key), message(chat) {}

    using S = CZTCSChatMessageReceivedEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::message, wire::u8(&S::value));
    static constexpr auto serialKey = &S::uSerialKey;
    static constexpr auto returnValue = &S::value;
};

// A session key and one number: the serving process, an acknowledged message, the associated key.
template <class D, uint32_t kCode>
struct SessionNumberEvent : Event<D, EventCode(kCode)> {
    uint32_t uSerialKey = 0;
    uint32_t number = 0;

    SessionNumberEvent() = default;
    SessionNumberEvent(uint32_t key, uint32_t value) : uSerialKey(key), number(value) {}

    using S = SessionNumberEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::number);
    static constexpr auto serialKey = &S::uSerialKey;
};

// number: the process id of the client process that serves the session.
struct CZTCSMultiChatCreatedEvent : SessionNumberEvent<CZTCSMultiChatCreatedEvent, 0xA102> {
    using SessionNumberEvent::SessionNumberEvent;
};

// number: the message number the sender gave the acknowledged whiteboard message.
struct CZTWSWhiteBoardAckReceivedEvent : SessionNumberEvent<CZTWSWhiteBoardAckReceivedEvent, 0xA402> {
    using SessionNumberEvent::SessionNumberEvent;
};

// uSerialKey: the whiteboard session; number: the key of the session it belongs to.
struct CZTWSAssocSerialKeyEvent : SessionNumberEvent<CZTWSAssocSerialKeyEvent, 0xA403> {
    using SessionNumberEvent::SessionNumberEvent;
};

template <class D, uint32_t kCode>
struct FileEventListEvent : Event<D, EventCode(kCode)> {
    uint32_t uSerialKey = 0;
    std::vector<CZTFileEvent> files;  // one per file of the session

    FileEventListEvent() = default;
    FileEventListEvent(uint32_t key, const std::vector<CZTFileEvent>& list) : uSerialKey(key), files(list) {}

    using S = FileEventListEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::files);
    static constexpr auto serialKey = &S::uSerialKey;
};

struct CZTFUSFileUploadEventReceivedEvent : FileEventListEvent<CZTFUSFileUploadEventReceivedEvent, 0xA201> {
    using FileEventListEvent::FileEventListEvent;
};

struct CZTFDSFileDownloadEventReceivedEvent : FileEventListEvent<CZTFDSFileDownloadEventReceivedEvent, 0xA301> {
    using FileEventListEvent::FileEventListEvent;
};

// Whiteboard data of at most kMaxData bytes; a longer blob on the wire keeps its first kMaxData.
struct CZTWSWhiteBoardMsgReceivedEvent : Event<CZTWSWhiteBoardMsgReceivedEvent, EventCode(0xA401)> {
    static constexpr uint32_t kMaxData = 0x8000;

    uint32_t uSerialKey = 0;
    uint32_t length = 0;
    uint8_t data[kMaxData];  // only the first `length` bytes are meaningful, and only they are copied out

    CZTWSWhiteBoardMsgReceivedEvent() = default;
    CZTWSWhiteBoardMsgReceivedEvent(uint32_t key, const void* bytes, uint32_t size) : uSerialKey(key) {
        length = bytes ? std::min(size, kMaxData) : 0;
        if (length) std::memcpy(data, bytes, length);
    }

    using S = CZTWSWhiteBoardMsgReceivedEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, wire::blob(&S::data, &S::length));
    static constexpr auto serialKey = &S::uSerialKey;
};

// Their wire operations are instantiated once, with the event factory.
QUOR_EVENT_INSTANCE(CZTGSSessionCreatedEvent);
QUOR_EVENT_INSTANCE(CZTGSSessionEstablishedEvent);
QUOR_EVENT_INSTANCE(CZTGSSessionInfoEvent);
QUOR_EVENT_INSTANCE(CZTGSSessionFailedEvent);
QUOR_EVENT_INSTANCE(CZTGSSessionClosedEvent);
QUOR_EVENT_INSTANCE(CZTGSSessionInfoChangedEvent);
QUOR_EVENT_INSTANCE(CZTGSNewMemberJoinedEvent);
QUOR_EVENT_INSTANCE(CZTGSMemberLeavedEvent);
QUOR_EVENT_INSTANCE(CZTGSMemberInfoChangedEvent);
QUOR_EVENT_INSTANCE(CZTGSInviteRejectedEvent);
QUOR_EVENT_INSTANCE(CZTCSChatMessageReceivedEvent);
QUOR_EVENT_INSTANCE(CZTCSMultiChatCreatedEvent);
QUOR_EVENT_INSTANCE(CZTWSWhiteBoardAckReceivedEvent);
QUOR_EVENT_INSTANCE(CZTWSAssocSerialKeyEvent);
QUOR_EVENT_INSTANCE(CZTFUSFileUploadEventReceivedEvent);
QUOR_EVENT_INSTANCE(CZTFDSFileDownloadEventReceivedEvent);
QUOR_EVENT_INSTANCE(CZTWSWhiteBoardMsgReceivedEvent);
