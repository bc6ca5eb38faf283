// The service's copy of the user's friend list: the categorized friend list, plus how each real
// friend can be reached for sessions (the connection-accept map, in memory only) and the friend and
// category calls (0x4003 to 0x4105), each of which becomes one packet to the messenger server on
// the main connection. The stored list changes only when the server answers.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "calls/categories.h"
#include "calls/friends.h"
#include "calls/cate_friend_object.h"
#include "infra/locks.h"

class CWordFilterTable;

// What a category packet (25) carries; which fields count depends on its kind and sub-kind.
struct CategoryPacketContent {
    enum Kind : uint8_t { kAdd = 1, kDelete = 2, kChange = 3, kAddMember = 4, kDeleteMember = 5, kMoveMember = 6 };
    enum SubKind : uint8_t { kNone = 0, kName = 1, kProperty = 2, kAllowType = 4 };

    uint8_t kind = 0;
    uint8_t subKind = kNone;
    uint32_t categoryCode = 0;        // the source category of a move
    CZTVirtualFriendKey key{};        // kinds 4 to 6
    uint32_t targetCategoryCode = 0;  // kind 6
    CZTCategoryInfo category{};       // kind 1
    CZTFixedString<32> name{};        // kind 3, sub-kind 1
    uint8_t value = 0;                // kind 3, sub-kinds 2 and 4
    uint8_t flag = 0;

    friend bool operator==(const CategoryPacketContent&, const CategoryPacketContent&) = default;
};

// The main connection as the friend core uses it: each operation hands one packet over to be sent
// and tells whether it was taken.
class FriendPacketSender {
public:
    enum VirtualFriendPacketKind : uint32_t { kBlock = 1, kMemo = 128 };

    virtual ~FriendPacketSender() = default;
    virtual bool SendVirtualFriendInfo(uint32_t kind, const CZTVirtualFriendInfo& info) = 0;  // packet 22
    virtual bool SendRequestNewFriend(const CZTRequestNewFriendData& request) = 0;           // packet 23
    virtual bool SendConfirmNewFriend(uint32_t requestValue, uint32_t answer, uint32_t thirdValue) = 0;  // 24
    virtual bool SendCategoryInfo(const CategoryPacketContent& content) = 0;                  // packet 25
};

class CZTCateFriendCoreObject : public CZTCateFriendObject {
public:
    // Accept-map bits: connected to the friend's virtual or local address, reachable there, and
    // the two local-session-server bits.
    enum AcceptFlag : uint32_t {
        kConnectedVirtual = 0x1,
        kConnectedLocal = 0x2,
        kReachableVirtual = 0x4,
        kReachableLocal = 0x8,
        kLocalServerVirtual = 0x10,
        kLocalServerLocal = 0x20,
    };
    static constexpr std::size_t kMaxRequestMessageUnits = 255;
    static constexpr uint32_t kBlockedFlag = 0x1;

    // The word filter masks friend-request messages; it outlives this object.
    // The service's copy writes no check-log lines.
    // `listener` (null: none) hears of the list's changes and outlives this object.
    explicit CZTCateFriendCoreObject(const CWordFilterTable& words, CZTSelfUserInfo* listener = nullptr)
        : CZTCateFriendObject(listener), words_(words) {
        SetLinks({.checkLog = [](std::u16string_view) {}});
    }

    // The main connection, null while there is none; the caller keeps it alive while it is set.
    void SetMainConnection(FriendPacketSender* sender) { sender_ = sender; }

    // Each sets the call's result (1 when its packet was handed over, or nothing needed sending;
    // 0 without a main connection or when a condition fails) and its handled flag.
    void On(CZTRequestNewFriendFunc& call);
    void On(CZTConfirmNewFriendFunc& call);
    void On(CZTBlockFriendFunc& call);
    void On(CZTChangeFriendMemoExFunc& call);
    void On(CZTAddFriendToCategoryFunc& call);
    void On(CZTDeleteFriendFromCategoryFunc& call);
    void On(CZTMoveFriendCategoryFunc& call);
    void On(CZTAddCategoryFunc& call);
    void On(CZTDeleteCategoryFunc& call);
    void On(CZTChangeCategoryNameFunc& call);
    void On(CZTChangeCategoryPropertyFunc& call);
    void On(CZTChangeCategoryAllowTypeFunc& call);

    // Online (status 10 to 12) and not marked unreachable for sessions (flag bits 0 and 1).
    bool IsFriendReachable(uint64_t oid) const;
    uint32_t GetConnAcceptFlag(uint64_t oid) const;
    void SetConnAcceptFlag(uint64_t oid, uint32_t flags);
    // Any thread: a friend's check reached this user's virtual address (`virtualAddress` non-zero,
    // kReachableVirtual) or its local one (kReachableLocal), on a connection from `fromAddress`
    // (network order). Applied by the service thread's next use of the map, and only when the report
    // came from one of that friend's announced addresses: anybody who reaches the local session server
    // can report, and steers nobody's sessions so. At most kMaxPendingReports different ones wait, and
    // one that waits already is not kept twice. A report for a friend without a record yet (the friend
    // list of a login still on its way) waits for the record, up to kMaxAwaitingReports of them, the
    // oldest giving way, until the session ends.
    static constexpr std::size_t kMaxPendingReports = 1024;
    // A friend list's worth of friends probing at one login; strangers' made-up keys push out only each other.
    static constexpr std::size_t kMaxAwaitingReports = 256;
    void PostCheckReport(uint64_t oid, uint32_t virtualAddress, uint32_t fromAddress);
    std::size_t PendingCheckReports() const;
    std::size_t AwaitingCheckReports() const { return awaiting_.size(); }
    // The base clear and the accept map, with the reports not applied yet.
    void Clear() override;
    // A login starts with no accept flags: what the checks of an earlier connection found need not
    // hold for this one, and the friend list's address changes make the entries anew.
    void StartLogin();
    // Friends of unknown status (0) become offline; every other status stays.
    void SetAllFriendsOffline();

private:
    bool SendCategory(const CategoryPacketContent& content) { return sender_ && sender_->SendCategoryInfo(content); }

    const CWordFilterTable& words_;
    // Folds the posted reports into the map (service thread).
    void ApplyCheckReports() const;

    FriendPacketSender* sender_ = nullptr;
    mutable std::unordered_map<uint64_t, uint32_t> acceptFlags_;
    struct CheckReport {
        uint64_t oid;
        uint32_t bits;
        uint32_t from;  // network order
    };
    mutable CSLock reportsLock_{4000};
    mutable std::vector<CheckReport> reports_;  // under reportsLock_
    // Taken in for friends the list does not hold yet, oldest first (service thread).
    mutable std::deque<CheckReport> awaiting_;
};
