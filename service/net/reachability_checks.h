// ReachabilityChecks: whether the user's friends can be reached for sessions run between the two
// users' services. When a friend's packet names its virtual (public) and local (LAN) addresses, a
// check connection goes to each, where the friend's local session server listens. A check that
// connects marks the friend reachable there (accept bit 4 virtual, 8 local) and tells the friend
// with packet 54 that this user reaches it; one that cannot connect marks it (bit 1, 2). A check
// that connected stays open until the friend's server closes it, the friend's checks are reset or
// the main connection closes.
//
// The checks carry routing key 0 (the router hands keys below 1000 here). Service thread only; the
// friends' reports of reaching this user arrive at the local session server and reach the accept
// map through the friend core.
#pragma once

#include <cstdint>
#include <map>

#include "platform/sync.h"

class CZTClient;
class CConnectionManager;
class CPacketConnection;
struct CConnectionNotice;

class ReachabilityChecks {
public:
    static constexpr uint32_t kCheckKey = 0;

    ReachabilityChecks(CZTClient& service, CConnectionManager& manager, plat::Event& notices);
    ~ReachabilityChecks();
    ReachabilityChecks(const ReachabilityChecks&) = delete;
    ReachabilityChecks& operator=(const ReachabilityChecks&) = delete;

    // The friend's addresses changed: its checks end and a check starts to each non-zero address
    // (IPv4 in network order) at `port`.
    void Restart(uint64_t friendKey, uint32_t virtualAddress, uint32_t localAddress, uint16_t port);
    // Every check of that friend ends.
    void Reset(uint64_t friendKey);
    // Every check ends (the main connection closed).
    void DeleteAll();
    // A notice of a check connection. One that no check holds is not this object's and is left be.
    void OnNotice(const CConnectionNotice& notice);

    std::size_t Count() const { return checks_.size(); }
    std::size_t CountOf(uint64_t friendKey) const;

private:
    struct Check {
        uint64_t friendKey = 0;
        bool virtualAddress = false;  // else the local address
    };
    void Open(uint64_t friendKey, uint32_t address, uint16_t port, bool virtualAddress);
    void Erase(std::map<CPacketConnection*, Check>::iterator it);

    CZTClient& service_;
    CConnectionManager& manager_;
    plat::Event& notices_;
    std::map<CPacketConnection*, Check> checks_;
};
