// Messenger-link notifications (0x1001 to 0x1004, 0x1009, 0x1017, 0x1018): one number, 0x1004 a
// number and a text. Body: u32 value (0x1004: then text(256)).
#pragma once

#include <cstdint>

#include "serial/event.h"
#include "serial/fixed_string.h"

// The outcome of a messenger login; routed by its result code.
struct CZTMessengerReplyEvent : Event<CZTMessengerReplyEvent, EventCode(0x1001)> {
    // The login server's result is 0 or 1 for a login, any other value its refusal; these come from
    // the service or the library instead.
    static constexpr int32_t kNoConnection = -99;   // no service reached, or the service reached no login server
    static constexpr int32_t kNotSignedIn = -17;    // no passport: 0x110D unsigned in, 0x110C's text no passport
    static constexpr int32_t kOtherUser = -7;       // the server, or the client's service, has another user
    static constexpr int32_t kPlugHostTooOld = -5;  // the plug-in host program is older than its plug-in

    int32_t nResultCode = 0;

    CZTMessengerReplyEvent() = default;
    explicit CZTMessengerReplyEvent(int32_t resultCode) : nResultCode(resultCode) {}

    using S = CZTMessengerReplyEvent;
    static constexpr auto fields = wire::fields(&S::nResultCode);
    static constexpr auto serialKey = &S::nResultCode;
};

struct CZTMsgConnectionClosedEvent : Event<CZTMsgConnectionClosedEvent, EventCode(0x1002)> {
    static constexpr uint32_t kClosedCleanly = 0, kClosedWithError = 1, kClosedByLogout = 2;

    uint32_t reason = 0;

    CZTMsgConnectionClosedEvent() = default;
    explicit CZTMsgConnectionClosedEvent(uint32_t why) : reason(why) {}

    using S = CZTMsgConnectionClosedEvent;
    static constexpr auto fields = wire::fields(&S::reason);
};

struct CZTRefreshEvent : Event<CZTRefreshEvent, EventCode(0x1003)> {
    uint32_t kind = 0;  // 1 own profile, 2 friend and category lists, 3 guild list

    CZTRefreshEvent() = default;
    explicit CZTRefreshEvent(uint32_t refreshKind) : kind(refreshKind) {}

    using S = CZTRefreshEvent;
    static constexpr auto fields = wire::fields(&S::kind);
};

struct CZTSpecialEvent : Event<CZTSpecialEvent, EventCode(0x1004)> {
    uint32_t value = 0;
    CZTFixedString<256> text;

    CZTSpecialEvent() = default;
    CZTSpecialEvent(uint32_t number, const char16_t* notice) : value(number), text(notice) {}

    using S = CZTSpecialEvent;
    static constexpr auto fields = wire::fields(&S::value, &S::text);
};

struct CZTRefreshMessageEvent : Event<CZTRefreshMessageEvent, EventCode(0x1009)> {
    uint32_t kind = 1;  // 3 own nickname changed, 4 settings changed, others a host's value

    CZTRefreshMessageEvent() = default;
    explicit CZTRefreshMessageEvent(uint32_t messageKind) : kind(messageKind) {}

    using S = CZTRefreshMessageEvent;
    static constexpr auto fields = wire::fields(&S::kind);
};

// The end of an auth-server sign-in: 1 unlisted, 2 the connection failed, else the server's answer.
template <class D, uint32_t kCode>
struct AuthClosedEvent : Event<D, EventCode(kCode)> {
    uint32_t reason = 1;

    AuthClosedEvent() = default;
    explicit AuthClosedEvent(uint32_t why) : reason(why) {}

    static constexpr auto fields = wire::fields(&AuthClosedEvent::reason);
};

struct CZTAuthConnectionClosedEvent : AuthClosedEvent<CZTAuthConnectionClosedEvent, 0x1017> {
    using AuthClosedEvent::AuthClosedEvent;
};

// Built only by its raiser: the factory does not make it from its code.
struct CZTAuthSecondaryConnectionClosedEvent : AuthClosedEvent<CZTAuthSecondaryConnectionClosedEvent, 0x1018> {
    using AuthClosedEvent::AuthClosedEvent;
};

// Their wire operations are instantiated once, with the event factory.
QUOR_EVENT_INSTANCE(CZTMessengerReplyEvent);
QUOR_EVENT_INSTANCE(CZTMsgConnectionClosedEvent);
QUOR_EVENT_INSTANCE(CZTRefreshEvent);
QUOR_EVENT_INSTANCE(CZTSpecialEvent);
QUOR_EVENT_INSTANCE(CZTRefreshMessageEvent);
QUOR_EVENT_INSTANCE(CZTAuthConnectionClosedEvent);
QUOR_EVENT_INSTANCE(CZTAuthSecondaryConnectionClosedEvent);
