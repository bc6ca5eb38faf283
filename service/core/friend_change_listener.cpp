/*
 * Turns a change of a real or a virtual friend into an event holding the change mask and the
 * record, and posts it to the service; the real friend's last argument is not passed on.
 */
#include "service/core/friend_change_listener.h"

#include <memory>

#include "serial/events/friend_events.h"
#include "service/core/zt_client.h"

void CServiceFriendListener::OnRealFriendInfoChanged(uint32_t changeMask, const CZTRealFriendInfo& record, int) {
    service_.PostEvent(std::make_unique<CZTRealFriendInfoChangedEvent>(changeMask, record));
}

void CServiceFriendListener::OnVirtualFriendInfoChanged(uint32_t changeMask, const CZTVirtualFriendInfo& record) {
    service_.PostEvent(std::make_unique<CZTVirtualFriendInfoChangedEvent>(changeMask, record));
}
