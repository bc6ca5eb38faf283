// Where a chat log writer attaches to the sessions: every line a session logs (a shown chat message,
// a file transfer's offer, end or cancel) goes to the conversation with one member, and the end of
// a conversation with a member writes it out.
#pragma once

#include <string_view>

#include "serial/records/session.h"

class ChatLogHook {
public:
    virtual ~ChatLogHook() = default;
    virtual void AddMessage(const CZTSessionMemberInfo& member, std::u16string_view memberGameShortName,
                            std::u16string_view senderName, std::u16string_view text) = 0;
    virtual void FlushWith(const CZTSessionMemberInfo& member) = 0;
};
