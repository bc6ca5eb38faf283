// The client object's side of the periodic refresh: the requests its event handlers raised go to the
// cache, and the pass runs with the domain's global lock held.
#include "client/client_object.h"
#include "client/user_data_list.h"

OwnDataService CZTClientObject::RefreshService() {
    OwnDataService service;
    service.send = [this](CZTFunc& call) { return SendFuncToService(call, timing_.sliceMs); };
    service.attached = [this] { return attached(); };
    service.hasWindow = [this] { return HasWindow(); };
    service.broadcast = [this](const CZTEvent& event) { ForwardEvent(event, true); };
    return service;
}

void CZTClientObject::DecodeUserDataList(CISmartStream& in) {
    std::vector<CZTVirtualUserInfo> identities;
    friendCache_.With([&](CZTCateFriendDllObject& list) { ReadUserDataList(in, list, identities); });
    ownData_.SetVirtualUsers(std::move(identities));
}

void CZTClientObject::ResetOwnData(bool signedIn) {
    ownData_.ResetOwnInfo(signedIn);
    friendCache_.With([](CZTCateFriendDllObject& list) { list.Clear(); });
}

void CZTClientObject::RefreshOwnRecordAtAttach() {
    try {
        ownData_.RefreshMyInfo(RefreshService());
    } catch (...) {
        // Out of memory: the event thread's passes fetch it later when asked.
    }
}

void CZTClientObject::RefreshLocalLists() {
    try {
        constexpr uint32_t kRowBits = 0xF;  // bit k: refresh row k asked for by an event
        const uint32_t asked = staleFlags_.fetch_and(~kRowBits) & kRowBits;
        for (uint32_t row = 0; row < 4; ++row)
            if (asked & (1u << row)) ownData_.Request(static_cast<OwnDataRow>(row));
        if (loginReplied_.exchange(false)) ownData_.RequestLogin(loginReply_.load());
        if (ownData_.requests() == 0 && ownData_.results() == 0 && !ownData_.loginRefreshPending()) return;

        const auto link = CurrentLink();
        // A busy lock leaves the whole pass to the next loop pass.
        if (!link || serviceGone_.load() || !link->TryHoldGlobalLock()) return;
        struct Release {
            ClientLink& link;
            ~Release() { link.ReleaseGlobalLock(); }
        } release{*link};
        ownData_.RunPass(RefreshService());
    } catch (...) {
        // Out of memory in a pass: the requests stay for the next one.
    }
}
