// The friend list on the main connection: packet 20 in chunks, joined, sealed again and cached as
// "<per-user path>.dat", then loaded from there into the friend core and the own virtual users.
//
// The chunks of one list are joined from chunk 1 on, never past the largest sealed stream; the last
// one (index = count) closes the list, which must be exactly one sealed stream, read within the
// length the packet states and no further than the bytes joined. A list that does not add up is
// dropped and the next one awaited.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/net/chunk_assembly.h"
#include "service/net/packets/friends.h"

class CZTClient;
class CISmartStream;

class FriendListReceiver {
public:
    // The service outlives this object.
    explicit FriendListReceiver(CZTClient& service) : service_(service) {}

    void On(const CFriendListPacket& packet);

    // The cached list of the logged-in user: LoadFriendList of "<per-user path>.dat"; 0 when there is
    // no per-user path yet (nobody logged in) or the file is missing or damaged. The login packet
    // carries the result.
    uint32_t LoadFriendListFromCache(bool keep);
    // Loads the stream's friend list: the friend core and the own virtual users are replaced whole
    // (friends of unknown status become offline). The list flag, or 0: a blob that is not there or
    // older than version 204 changes nothing; a damaged one leaves both empty. With `keep`, a list
    // that loads is also kept, sealed again (keptList).
    uint32_t LoadFriendList(CISmartStream& in, bool keep);

    // Whether the last list that arrived loaded; both false until one arrived.
    bool loaded() const { return loaded_; }
    bool loadFailed() const { return loadFailed_; }
    // The last list loaded with `keep`, as a sealed stream; empty when none.
    const std::vector<uint8_t>& keptList() const { return keptList_; }
    // The bytes held of a list still arriving.
    std::size_t receivedLength() const { return assembly_.size(); }

private:
    void Complete(const CFriendListPacket& last);
    std::string CachePath() const;

    CZTClient& service_;
    ChunkAssembly assembly_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    std::vector<uint8_t> keptList_;
};
