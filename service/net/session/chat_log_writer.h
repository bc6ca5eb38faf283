// The sessions' hand-off to the user's chat logs: each line (a shown message, a file transfer's status)
// goes to the conversation with a member, keyed by the member's nickname and the short name of its
// game, and the end of a conversation writes it (CZTChatLogManager decides whether and where, from
// settings 2 and 3). Beside them a timed writer takes what waits to the logs every
// CZTChatLogManager::kWriteDelayMs, so that a service that dies loses only the last seconds; its
// end writes what still waits.
#pragma once

#include "platform/thread.h"
#include "service/net/session/chat_log_hook.h"

class ChatLogWriter final : public ChatLogHook {
public:
    ChatLogWriter();
    ~ChatLogWriter() override;
    ChatLogWriter(const ChatLogWriter&) = delete;
    ChatLogWriter& operator=(const ChatLogWriter&) = delete;

    void AddMessage(const CZTSessionMemberInfo& member, std::u16string_view memberGameShortName,
                    std::u16string_view senderName, std::u16string_view text) override;
    void FlushWith(const CZTSessionMemberInfo& member) override;

private:
    plat::Thread timedWriter_;
};
