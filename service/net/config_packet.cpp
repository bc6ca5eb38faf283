/*
 * Copies the flags a packet selects into the service's own user record, then posts a single
 * refresh event however many were written.
 */
#include "service/net/config_packet.h"

#include <memory>

#include "serial/events/connection_events.h"
#include "service/core/zt_client.h"
#include "service/net/packets/server_data.h"

namespace {

constexpr uint32_t kSettingsChanged = 4;

}  // namespace

void OnConfigPacket(CZTClient& service, const CConfigPacket& packet) {
    CZTRealUserInfo& self = service.selfInfo();
    int32_t* own[4] = {&self.profileFlag1, &self.profileFlag2, &self.profileFlag3, &self.profileFlag4};
    for (int i = 0; i < 4; ++i) {
        // Mask 0x0A has bits 1 and 3 set, so only profileFlag2 and profileFlag4 change.
        if (packet.validMask & (1u << i)) *own[i] = packet.flags[i];
    }
    // Tests the whole mask: 0x10 writes no flag yet still posts.
    if (packet.validMask != 0) service.PostEvent(std::make_unique<CZTRefreshMessageEvent>(kSettingsChanged));
}
