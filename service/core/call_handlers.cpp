// The service's own call handlers: attaching and detaching clients, the own record and guild list,
// the key-value store, the log dump, and the server-address hand-over.
#include "config/log_report_manager.h"
#include "config/server_info_manager.h"
#include "service/core/zt_client.h"

uint32_t CZTClient::On(CZTAttachToZTCOServerFunc& call) {
    // Only a process for itself: its pid is the one the block names as the caller.
    if (call.processId != call.callerValue) return 0;
    // A process that cannot be watched is refused: counted, it would never be found gone.
    if (!clients_.Attach(call.processId, call.flags, call.uGameCode)) return 0;
    link_->SetAttachedCount(clients_.ProcessCount());
    if (!firstAttachDone_) FirstAttach(call.localeId, call.region);
    if (call.uGameCode == kPlugHostGameCode) link_->SetHostMode(kHostModePlug);
    // Sessions, chat rooms and channels announce themselves again here once they exist.
    noAttachYet_ = 0;
    return 1;
}

uint32_t CZTClient::On(CZTDetachFromZTCOServerFunc& call) {
    if (call.processId != call.callerValue) return 0;
    if (const auto left = clients_.Detach(call.processId)) {
        ProcessLeft(*left);
        link_->SetAttachedCount(clients_.ProcessCount());
        // While online the last detach logs out: that comes with the messenger login.
    }
    return 1;
}

uint32_t CZTClient::On(CZTGetMyInfoFunc& call) {
    call.userInfo = selfInfo_;
    return 1;
}

uint32_t CZTClient::On(CZTGetMyGuildListExFunc& call) {
    call.guildList = guildList_;
    return 1;
}

uint32_t CZTClient::On(CZTSetSessionValueFunc& call) {
    // The owner is the calling process as the block names it, not the word the request carries.
    return values_.Set(call.key.c_str(), call.value.c_str(), call.callerValue);
}

uint32_t CZTClient::On(CZTGetSessionValueFunc& call) {
    std::u16string value;
    if (!values_.Get(call.key.c_str(), value)) return 0;
    call.value.Assign(value);
    return 1;
}

uint32_t CZTClient::On(CZTLogReportSyncFunc& call) {
    CLogReportManager::GetInstance()->DumpLog(call.logId);
    return 1;
}

uint32_t CZTClient::On(CZTSetServerInfoFunc& call) {
    CZTServerInfoManager::GetInstance()->SetLayerEntries(CZTServerInfoManager::kCustom, call.entries);
    return 1;
}

uint32_t CZTClient::On(CZTGetServerInfoFunc& call) {
    if (call.layer >= uint32_t(CZTServerInfoManager::kLayerCount)) return 1;
    ServerInfoList entries;
    CZTServerInfoManager::GetInstance()->GetLayerEntries(int(call.layer), entries);
    for (const ServerInfo& entry : entries) {
        if (entry.GetKind() == call.serverKind) call.entries.push_back(entry);
    }
    return 1;
}

uint32_t CZTClient::On(CZTCreateChannelFunc&) { return 0; }  // not supported: channels are joined
