// The duties the login, the logout, the offline path, the attach and the tick hand to other
// components of the service: the sessions, chat rooms and channels (through the service's network
// side, when it has one), and guild presence, the reachability checks and the system-information
// reporter, which are not built yet and do nothing here until they are.
#include "service/core/service_network.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kStatusAppearOffline = 13;

}  // namespace

void CZTClient::CloseAllObjects() {
    if (network_) network_->CloseAllObjects();
}

void CZTClient::RefreshSessionMemberInfo() {
    if (network_) network_->RefreshSessionMemberInfo();
    if (status_ == kStatusAppearOffline) CloseAllObjects();
}

void CZTClient::RemoveGuildMonitors(uint32_t /*processId*/) {
    // No guild is monitored yet.
}

bool CZTClient::HasMonitoredGuilds() const { return false; }

void CZTClient::RefreshMonitoredGuilds() {}

void CZTClient::AnnounceLiveObjects() {
    if (network_) network_->NotifyObjects();
}

void CZTClient::DeleteCheckConnections() {
    // No reachability check is made yet.
}

void CZTClient::EndSystemEventThread() {
    // The system-event thread is started by packet 204, which nothing serves yet.
}

void CZTClient::RecordReporterPair(uint32_t /*gameCode*/, uint32_t /*serial*/) {}

void CZTClient::ClearReporterPairs() {}

void CZTClient::SendSystemInformation() {
    // The reporter collects nothing yet, so there is nothing to send.
}
