/*
 * Opens check connections to a friend's addresses and turns their outcome into bits of that
 * friend's accept flag. Restart clears the friend's old checks and opens new ones; the result
 * comes later through OnNotice, which looks the connection up in the map. That map is the one
 * record of running checks and owns their connections, so each removal goes through Erase.
 */
#include "service/net/reachability_checks.h"

#include "platform/net_socket.h"
#include "platform/text.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"

ReachabilityChecks::ReachabilityChecks(CZTClient& service, CConnectionManager& manager, plat::Event& notices)
    : service_(service), manager_(manager), notices_(notices) {}

ReachabilityChecks::~ReachabilityChecks() { DeleteAll(); }

void ReachabilityChecks::Restart(uint64_t friendKey, uint32_t virtualAddress, uint32_t localAddress, uint16_t port) {
    // Old checks end first, so a late notice from a former address finds no entry and can't mark
    // the friend.
    Reset(friendKey);
    if (virtualAddress != 0) Open(friendKey, virtualAddress, port, true);
    if (localAddress != 0) Open(friendKey, localAddress, port, false);
}

void ReachabilityChecks::Open(uint64_t friendKey, uint32_t address, uint16_t port, bool virtualAddress) {
    auto* connection = new CPacketConnection(CPacketConnection::kFlagOutgoing, &notices_, &manager_);
    // Set before connecting, so that the first notice already carries the key that leads it here.
    connection->SetConnectionId(kCheckKey);
    if (!connection->SetAddress(plat::Widen(plat::FormatIpv4(address)), port) || !connection->Connect()) {
        // Not even started: as good as refused.
        DeletePacketConnection(connection);
        using F = CZTCateFriendCoreObject;
        CZTCateFriendCoreObject& friends = service_.friendCore();
        if (friends.FindRealFriend(friendKey)) {
            const uint32_t failed = virtualAddress ? F::kConnectedVirtual : F::kConnectedLocal;
            // The bit is added to the flag and the others stay: with the virtual address failed
            // (1), a failed local one gives 3.
            friends.SetConnAcceptFlag(friendKey, friends.GetConnAcceptFlag(friendKey) | failed);
        }
        return;
    }
    // Only a connection that has started is entered; one that failed above was deleted and will
    // never be looked up.
    checks_[connection] = {friendKey, virtualAddress};
}

// The pointer is copied out first because erasing the entry invalidates the iterator. Callers must
// not use theirs afterwards.
void ReachabilityChecks::Erase(std::map<CPacketConnection*, Check>::iterator it) {
    CPacketConnection* connection = it->first;
    checks_.erase(it);
    DeletePacketConnection(connection);
}

void ReachabilityChecks::Reset(uint64_t friendKey) {
    for (auto it = checks_.begin(); it != checks_.end();) {
        // Taken before Erase, which invalidates only the iterator of the removed entry.
        auto next = std::next(it);
        if (it->second.friendKey == friendKey) Erase(it);
        it = next;
    }
}

void ReachabilityChecks::DeleteAll() {
    while (!checks_.empty()) Erase(checks_.begin());
}

std::size_t ReachabilityChecks::CountOf(uint64_t friendKey) const {
    std::size_t n = 0;
    for (const auto& [connection, check] : checks_) n += check.friendKey == friendKey ? 1 : 0;
    return n;
}

void ReachabilityChecks::OnNotice(const CConnectionNotice& notice) {
    const auto it = checks_.find(notice.connection);
    if (it == checks_.end()) return;
    const Check check = it->second;
    CZTCateFriendCoreObject& friends = service_.friendCore();
    using F = CZTCateFriendCoreObject;
    // Notices of another kind, and those for a user who is no longer a friend, skip this block and
    // end the check below.
    if (notice.kind == kEventOnConnection && friends.FindRealFriend(check.friendKey)) {
        const uint32_t before = friends.GetConnAcceptFlag(check.friendKey);
        if (notice.error != 0) {
            friends.SetConnAcceptFlag(check.friendKey,
                                      before | (check.virtualAddress ? F::kConnectedVirtual : F::kConnectedLocal));
        } else if (notice.connection->CompleteConnect(0)) {
            // Bits add up across the two checks: a virtual address that failed (1) and a local one
            // that connected (8) leave 9.
            friends.SetConnAcceptFlag(check.friendKey,
                                      before | (check.virtualAddress ? F::kReachableVirtual : F::kReachableLocal));
            auto* report = new CCheckConnectionPacket;
            report->userKey = service_.selfInfo().userKey;
            report->virtualAddress = check.virtualAddress ? 1 : 0;
            notice.connection->Send(report);
            report->Release();
            return;  // kept until the friend's server lets it go
        }
    }
    // Reached by every outcome except a completed connection, which returned above and keeps its
    // entry.
    Erase(it);
}
