// The service's ear on its friend list: changes of a real or a virtual friend reach the clients as
// 0x100E and 0x100F; the list's other reports have nothing to tell them here.
#pragma once

#include <cstdint>

#include "serial/records/friend.h"
#include "serial/records/user.h"

class CZTClient;

class CServiceFriendListener : public CZTSelfUserInfo {
public:
    // The service outlives this object.
    explicit CServiceFriendListener(CZTClient& service) : service_(service) {}

    void OnRealFriendInfoChanged(uint32_t changeMask, const CZTRealFriendInfo& record, int notifyHint) override;
    void OnVirtualFriendInfoChanged(uint32_t changeMask, const CZTVirtualFriendInfo& record) override;

    void OnReservedValue1(uint32_t) override {}
    void OnFriendListError(const char16_t*) override {}
    void OnReservedValue2(uint32_t) override {}
    void OnReservedValue3(uint32_t) override {}
    void OnRealFriendListChanged() override {}
    void OnRealFriendRemoved(uint64_t) override {}
    void OnVirtualFriendListChanged() override {}
    void OnVirtualFriendRemoved(const CZTVirtualFriendKey&) override {}
    void OnCategoryListChanged() override {}
    void OnCategoryChanged() override {}
    void OnCategoryMembersChanged() override {}
    void OnReservedNotice() override {}

private:
    CZTClient& service_;
};
