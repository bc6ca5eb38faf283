// What one user of the messenger test servers has changed: the status text and nickname, the four
// settings flags, the categories with the virtual friends filed in them, the virtual friends'
// records as last set (blocked, memo), the game identities the user has logged in (with whether
// each is logged in now, which is not kept), and the notes waiting for the user to come online.
// Each kind is bounded; a change beyond a bound is refused.
//
// The state is kept as the packets that state it (UserTable "keep" lines): Kept writes them,
// Restore reads one back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/packet_relay.h"
#include "testpeers/messenger/user_table.h"

namespace qmsg {

class UserState {
public:
    static constexpr std::size_t kMostCategories = 100;
    static constexpr std::size_t kMostFiled = 1000;  // friends filed in categories
    static constexpr std::size_t kMostVirtualFriends = 1000;
    static constexpr std::size_t kMostWaitingNotes = 100;
    static constexpr std::size_t kMostGameIdentities = 100;

    struct Filed {
        uint32_t categoryCode = 0;
        uint64_t friendKey = 0;
        uint32_t friendKeyParts[2] = {};
        uint64_t friendId = 0;
        bool SameFriend(const CCategoryInfoPacket& p) const;
        // The virtual-friend key the parts name: the u64 holds the owner's game code (high) and
        // id, the two parts the friend's game code and id, the id the friend's user key.
        CZTVirtualFriendKey Key() const {
            return {friendId, {uint32_t(friendKey >> 32), uint32_t(friendKey)}, {friendKeyParts[0], friendKeyParts[1]}};
        }
    };

    std::optional<std::u16string> word;      // the status text, once changed
    std::optional<std::u16string> nickname;  // once changed
    uint32_t settingsMask = 0;               // the settings flags ever set (0x1 to 0x8)
    uint8_t settings[4] = {};
    std::vector<CZTCategoryInfo> categories;
    std::vector<Filed> filed;
    std::vector<CZTVirtualFriendInfo> virtualFriends;
    std::vector<HeldPacket> waitingNotes;  // CNoteInfoPacket

    // One of the user's game identities (a virtual user).
    struct GameIdentity {
        uint32_t gameCode = 0;
        uint32_t virtualID = 0;
        CZTFixedString<32> nickname;
        CZTFixedString<64> position;
        CZTFixedString<1000> metaData;
        uint32_t level = 0;
        bool loggedIn = false;
    };
    std::vector<GameIdentity> gameIdentities;

    // A profile change (15): the status text (0x4) and the nickname (0x8).
    void ApplyProfile(const CChangeUserInfoPacket& change);
    // A settings change (32): the flags its mask selects.
    void ApplySettings(const CConfigPacket& change);
    // A category request (25). Kind 1 files a new category under the next free code (with
    // `assignCode`; a restored one keeps its own) and writes the code into the packet. False when the
    // request names a category or friend that is not there, or goes beyond a bound.
    bool ApplyCategory(CCategoryInfoPacket& request, bool assignCode);
    // A virtual friend's record (22) replaces the one of its key; false beyond the bound.
    bool ApplyVirtualFriend(const CZTVirtualFriendInfo& record);
    // Keeps a note for later; false beyond the bound.
    bool KeepNote(HeldPacket note);
    // A change of a game identity (17): a login (1) makes or updates it and logs it in, a logout (2)
    // logs it out, 3, 7, 9 and 10 change its position, level, nickname or meta data, 8 removes it.
    // The identity as it is now (removed: as it was, logged out); null when the change names none
    // (an unknown identity, an unknown kind, a new one beyond the bound).
    std::optional<GameIdentity> ApplyGameIdentity(const CVirtualUserInfoPacket& change);

    // The state as the packets that state it, as "keep" entries.
    std::vector<MessengerUser::Kept> Kept() const;
    // Applies one kept entry; false when it does not read back.
    bool Restore(const MessengerUser::Kept& kept);

private:
    CZTCategoryInfo* FindCategory(uint32_t code);
};

}  // namespace qmsg
