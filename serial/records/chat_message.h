// CZTChatMessage ("cm" v1): one message of a chat session, chat room or channel as hosts receive it.
//   sender gc u32 | sender vid u32 | "ai" v1 section | sender name wstr(64) | 2 x wstr(256)
//   | text wstr(1024) | flags u32
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/records/user.h"
#include "serial/wire_class.h"

struct CZTChannelMessage;

struct CZTChatMessage : Record<CZTChatMessage, SectionTag('c', 'm')> {
    // The sender's game code; the service also takes it as the filtered-word category of the text.
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTAvatarItemInfo avatar;
    CZTFixedString<64> szSenderName;
    CZTFixedString<256> secondText;
    CZTFixedString<256> thirdText;
    CZTFixedString<1024> text;
    uint32_t messageFlags = 0;  // bit 0: the service found a restricted word in the text

    CZTChatMessage() = default;
    // A channel message as a chat message of the given sender game code: a notice is sent by
    // "_NOTICE_", a system message by "_SYSTEM_", any other by its sender's name. The channel
    // message's sender number is not carried.
    CZTChatMessage(const CZTChannelMessage& message, uint32_t gameCode);

    using S = CZTChatMessage;
    static constexpr auto fields = wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::avatar, &S::szSenderName,
                                                &S::secondText, &S::thirdText, &S::text, &S::messageFlags);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTChatMessage);
