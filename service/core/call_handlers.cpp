// The service's own call handlers and the dispatch that picks them: attaching and detaching
// clients, the own record, guild list and user data list, the key-value store, the log dump, and the server-address
// hand-over. The dispatch over the whole call list is compiled here only.
#include "config/log_report_manager.h"
#include "config/server_info_manager.h"
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

uint32_t CZTClient::OnFunc(CZTFunc& call) {
    DispatchCall(*this, call);
    return call.handled;
}

void CZTClient::On(CZTAttachToZTCOServerFunc& call) {
    // Only a process for itself: its pid is the one the block names as the caller. A process that
    // cannot be watched is refused: counted, it would never be found gone.
    if (call.processId != call.callerValue) return AnswerCall(call, 0);
    const AttachedClients::AttachResult attach = clients_.Attach(call.processId, call.flags, call.uGameCode);
    // The ended process whose id the caller reuses leaves as any ended one does.
    if (attach.ended) ProcessLeft(*attach.ended);
    link_->SetAttachedCount(clients_.ProcessCount());
    if (!attach.attached) return AnswerCall(call, 0);
    if (!firstAttachDone_) FirstAttach(call.localeId, call.region);
    if (call.uGameCode == kPlugHostGameCode) {
        link_->SetHostMode(kHostModePlug);
        SendPlugHostIdentity(true);  // nothing goes out while offline: the login reply sends it then
    }
    AnnounceLiveObjects();
    noAttachYet_ = 0;
    AnswerCall(call, 1);
}

void CZTClient::On(CZTDetachFromZTCOServerFunc& call) {
    if (call.processId != call.callerValue) return AnswerCall(call, 0);
    if (const auto left = clients_.Detach(call.processId)) {
        ProcessLeft(*left);
        link_->SetAttachedCount(clients_.ProcessCount());
        LogoutIfNoClientLeft();
    }
    AnswerCall(call, 1);
}

void CZTClient::On(CZTGetMyInfoFunc& call) {
    call.userInfo = selfInfo_;
    AnswerCall(call, 1);
}

void CZTClient::On(CZTGetMyGuildListExFunc& call) {
    call.guildList = guildList_;
    AnswerCall(call, 1);
}

void CZTClient::On(CZTGetUserDataListFunc& call) {
    if (call.offset == 0) userDataList_.Rebuild(selfInfo_.szLoginID.view(), friendCore_, myVirtualUsers_);
    AnswerCall(call, userDataList_.Answer(call));
}

void CZTClient::On(CZTSetSessionValueFunc& call) {
    // The owner is the calling process as the block names it, not the word the request carries.
    AnswerCall(call, values_.Set(call.key.c_str(), call.value.c_str(), call.callerValue));
}

void CZTClient::On(CZTGetSessionValueFunc& call) {
    std::u16string value;
    if (!values_.Get(call.key.c_str(), value)) return AnswerCall(call, 0);
    call.value.Assign(value);
    AnswerCall(call, 1);
}

void CZTClient::On(CZTLogReportSyncFunc& call) {
    CLogReportManager::GetInstance()->DumpLog(call.logId);
    AnswerCall(call, 1);
}

void CZTClient::On(CZTSetServerInfoFunc& call) {
    CZTServerInfoManager::GetInstance()->SetLayerEntries(CZTServerInfoManager::kCustom, call.entries);
    AnswerCall(call, 1);
}

void CZTClient::On(CZTGetServerInfoFunc& call) {
    if (call.layer < uint32_t(CZTServerInfoManager::kLayerCount)) {
        ServerInfoList entries;
        CZTServerInfoManager::GetInstance()->GetLayerEntries(int(call.layer), entries);
        for (const ServerInfo& entry : entries) {
            if (entry.GetKind() == call.serverKind) call.entries.push_back(entry);
        }
    }
    AnswerCall(call, 1);  // a layer that does not exist has no entries
}

void CZTClient::On(CZTCreateChannelFunc& call) { AnswerCall(call, 0); }  // not supported: channels are joined
