// The chat lines the library makes up for a room, channel or chat session: members who come, go or
// change, and changes of the room. The sender marks them ("_SYSTEM_" in rooms and channels,
// "_NOTICE_" in chat sessions); the text is a client string in the current language.
#pragma once

#include <cstdint>

#include "config/client_string.h"
#include "platform/wide_format.h"
#include "serial/records/chat_message.h"

inline constexpr char16_t kSystemSender[] = u"_SYSTEM_";
inline constexpr char16_t kNoticeSender[] = u"_NOTICE_";
inline constexpr char16_t kOpenSender[] = u"_OPEN_";

// The client string `id` formatted printf-style with `args`, cut to what the message holds; an
// empty text when the strings have none for the id.
template <typename... Args>
CZTChatMessage MadeUpLine(const char16_t* sender, uint32_t id, const Args&... args) {
    CZTChatMessage line;
    line.szSenderName = sender;
    const char16_t* format = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    if (format && *format) line.text.Assign(plat::FormatWide(format, args...));  // cut to what it holds
    return line;
}
