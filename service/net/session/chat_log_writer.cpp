#include "service/net/session/chat_log_writer.h"

#include "config/game_info.h"
#include "service/core/chat_log_manager.h"

namespace {

constexpr int kStopBoundMs = 30000;  // a write under way ends first

}  // namespace

ChatLogWriter::ChatLogWriter() {
    // Without the thread the lines still reach the logs at their conversations' ends.
    timedWriter_.Start([](const plat::StopToken& stop) {
        while (!stop.WaitFor(int(CZTChatLogManager::kWriteDelayMs))) CZTChatLogManager::GetInstance()->WritePending();
    });
}

ChatLogWriter::~ChatLogWriter() {
    timedWriter_.RequestStop();
    timedWriter_.Join(kStopBoundMs);
    CZTChatLogManager::GetInstance()->WritePending();
}

void ChatLogWriter::AddMessage(const CZTSessionMemberInfo& member, std::u16string_view memberGameShortName,
                               std::u16string_view senderName, std::u16string_view text) {
    CZTChatLogManager::GetInstance()->AddMessage(member.szNickName.view(), memberGameShortName, senderName, text);
}

void ChatLogWriter::FlushWith(const CZTSessionMemberInfo& member) {
    // The same conversation key as the messages: the member's nickname and its game's short name.
    const GameInfo::CGameInfoManagerImpl& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    CZTChatLogManager::GetInstance()->Flush(member.szNickName.view(), games.GetShortName(member.uGameCode));
}
