// The sessions' hand-off to the user's chat logs: each line (a shown message, a file transfer's status)
// goes to the conversation with a member, keyed by the member's nickname and the short name of its
// game, and the end of a conversation writes it (CZTChatLogManager decides whether and where, from
// settings 2 and 3).
#pragma once

#include "service/net/session/chat_log_hook.h"

class ChatLogWriter final : public ChatLogHook {
public:
    void AddMessage(const CZTSessionMemberInfo& member, std::u16string_view memberGameShortName,
                    std::u16string_view senderName, std::u16string_view text) override;
    void FlushWith(const CZTSessionMemberInfo& member) override;
};
