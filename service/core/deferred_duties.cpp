// The duties the login, the logout, the offline path, the attach and the tick hand to components of
// the service that are not built yet: sessions, chat rooms and channels, guild presence, the
// reachability checks and the system-information reporter. Each is called where it belongs; the
// component that comes fills its body.
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kStatusAppearOffline = 13;

}  // namespace

void CZTClient::CloseAllObjects() {
    // Sessions (whiteboards first), chat rooms and channels: none exist yet.
}

void CZTClient::RefreshSessionMemberInfo() {
    // Each session sends the own member record again once sessions exist.
    if (status_ == kStatusAppearOffline) CloseAllObjects();
}

void CZTClient::RemoveGuildMonitors(uint32_t /*processId*/) {
    // No guild is monitored yet.
}

bool CZTClient::HasMonitoredGuilds() const { return false; }

void CZTClient::RefreshMonitoredGuilds() {}

void CZTClient::AnnounceLiveObjects() {
    // Sessions, chat rooms and channels post their records again once they exist.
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
