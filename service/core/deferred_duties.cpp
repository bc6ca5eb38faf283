// The duties the login, the logout, the offline path, the attach and the tick hand to other
// components of the service: the sessions, chat rooms and channels (through the service's network
// side, when it has one: the reachability checks too), guild presence (through its room side) and
// the system-information reporter.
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

void CZTClient::RemoveGuildMonitors(uint32_t processId) {
    if (roomCalls_) roomCalls_->RemoveGuildMonitors(processId);
}

bool CZTClient::HasMonitoredGuilds() const { return roomCalls_ && roomCalls_->HasMonitoredGuilds(); }

void CZTClient::RefreshMonitoredGuilds() {
    if (roomCalls_) roomCalls_->RefreshMonitoredGuilds();
}

void CZTClient::AnnounceLiveObjects() {
    if (network_) network_->NotifyObjects();
}

void CZTClient::DeleteCheckConnections() {
    if (network_) network_->DeleteCheckConnections();
}

void CZTClient::EndSystemEventThread() { sysInfo_.EndThread(); }

void CZTClient::RecordReporterPair(uint32_t gameCode, uint32_t serial) { sysInfo_.AddPair(gameCode, serial); }

void CZTClient::ClearReporterPairs() { sysInfo_.ClearPairs(); }

void CZTClient::SendSystemInformation() { sysInfo_.Send(sysInfoSender_); }
