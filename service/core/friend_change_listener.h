// The service's ear on its friend list: changes of a real or a virtual friend reach the clients as
// 0x100E and 0x100F; the list's other reports have nothing to tell them here.
#pragma once

#include <cstdint>

#include "serial/records/friend.h"
#include "serial/records/user.h"

class CZTClient;

class CServiceFriendListener : public CZTQuietSelfUserInfo {
public:
    // The service outlives this object.
    explicit CServiceFriendListener(CZTClient& service) : service_(service) {}

    void OnRealFriendInfoChanged(uint32_t changeMask, const CZTRealFriendInfo& record, int notifyHint) override;
    void OnVirtualFriendInfoChanged(uint32_t changeMask, const CZTVirtualFriendInfo& record) override;

private:
    CZTClient& service_;
};
