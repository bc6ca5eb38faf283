// The categorized friend list: real friends (accounts, by friend oid), virtual friends (their game
// identities, by virtual-friend key), the categories (friend groups, each owned by one of the
// user's identities) and the membership of virtual friends in categories, with the rules every
// change of them keeps. Each change is reported to the owner's listener (CZTSelfUserInfo) while the
// notify flag is 1; a subclass may veto changes through the Can... hooks. A refused change leaves
// everything as it was and names the server message that tells the user why (0 when the refusal
// is silent). The client library keeps one as its friend cache, the service's friend core derives
// from it. It has no lock: its owner runs every operation from one thread at a time.
//
// Its wire form is one "cf" section (version 1, layout 1), the body:
//   u32 count | that many "ui" v2 CZTRealFriendInfo sections, by friend oid
//   u32 count | that many "fv" CZTVirtualFriendInfo sections, by key
//   u32 count | that many "ci" v1 CZTCategoryInfo sections, in the order they were added
//   u32 count | that many memberships of 28 bytes: category code u32 | virtual-friend key (24 bytes),
//               by ascending code, in the order they were added within a code
// A body that does not read whole (a short count or membership, a count the bytes left cannot hold,
// an element that is not a whole section of its record inside the body) is refused whole: the list
// is left empty and Decode answers 0. Of repeated keys the first element wins.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "serial/records/category.h"
#include "serial/records/friend.h"
#include "serial/records/user.h"
#include "serial/serializable.h"
#include "serial/wire.h"

// The server-message slots of the refusals.
enum FriendListError : uint32_t {
    kNoFriendListError = 0,
    kErrorTooManyCategories = 17,
    kErrorNoSuchCategory = 18,
    kErrorCategoryNotEmpty = 19,
    kErrorCategoryNotAdded = 20,
    kErrorCategoryNotDeleted = 21,
    kErrorCategoryNotChanged = 22,
    kErrorCategoryNameTaken = 23,
    kErrorNameNotAllowed = 24,
    kErrorAlreadyInCategory = 25,
    kErrorNoSuchFriend = 26,
    kErrorNotPrivileged = 27,
    kErrorCategoryUndeletable = 28,
    kErrorCategoryUnrenamable = 29,
    kErrorCategoryClosedToNew = 30,
    kErrorCategoryKeepsFriends = 31,
    kErrorDefaultCategoryExists = 32,
};

// One membership as it travels: the category code, then the member's key.
struct CZTCategoryMember {
    uint32_t categoryCode = 0;
    CZTVirtualFriendKey key;

    friend bool operator==(const CZTCategoryMember&, const CZTCategoryMember&) = default;
    using S = CZTCategoryMember;
    static constexpr auto fields = wire::fields(&S::categoryCode, &S::key);
};

// The body of the "cf" section in the order it travels.
struct CZTCateFriendWireForm {
    std::vector<CZTRealFriendInfo> realFriends;
    std::vector<CZTVirtualFriendInfo> virtualFriends;
    std::vector<CZTCategoryInfo> categories;
    std::vector<CZTCategoryMember> memberships;

    using S = CZTCateFriendWireForm;
    static constexpr auto fields = wire::fields(wire::fresh_list(&S::realFriends), wire::fresh_list(&S::virtualFriends),
                                                wire::fresh_list(&S::categories), &S::memberships);
};

// What the list needs from outside its layer; its owner supplies them from its configuration.
struct CZTCateFriendLinks {
    // The text of a server-message slot (empty when unset).
    std::function<std::u16string(uint32_t slot)> serverMessage{};
    // The game code of the game-information record for a game code (the code itself when unset).
    std::function<uint32_t(uint32_t gameCode)> registeredGameCode{};
    // One check-log line (the process's check log when unset).
    std::function<void(std::u16string_view line)> checkLog{};
};

// The new values of an update of a real friend; what is not given is left as it is.
struct CZTRealFriendUpdate {
    struct Position {
        uint32_t localAddress = 0, virtualAddress = 0;
        uint16_t sessionPort = 0;
    };
    struct Date {
        plat::SystemTime date{};  // its year, month and day are tested
        uint8_t dateFlag = 0;
    };
    std::optional<uint32_t> status{};
    std::optional<uint32_t> flags{};
    std::optional<std::u16string> word{};
    std::optional<Position> position{};
    std::optional<Date> date{};
};

// The new values of an update of a virtual friend.
struct CZTVirtualFriendUpdate {
    std::optional<uint32_t> state{};
    std::optional<std::u16string> szNickName{};
    std::optional<std::u16string> position{};
    std::optional<uint32_t> level{};
    uint32_t levelFlags = 0;  // flag bits set with a new level (besides 0x10)
    int setFlag20 = 0;        // non-zero: flag 0x20 is set
    std::optional<std::u16string> fourthText{};
    std::optional<std::u16string> metaData{};
};

class CZTCateFriendObject : public CZTSerializable {
public:
    static constexpr uint16_t kTag = SectionTag('c', 'f');
    static constexpr std::size_t kMaxCategories = 50;  // of every owner together, the default ones aside
    static constexpr uint32_t kStatusOffline = 14;
    static constexpr uint32_t kStatusAway = 13;          // like offline for the virtual friends
    static constexpr uint32_t kStatusKept = 16;          // never replaced by an update
    static constexpr uint32_t kVirtualStateOnline = 2;   // sets the friend record's virtual flag

    enum CategoryFlagBits : uint8_t {
        kDefaultCategory = 0x01,
        kUndeletable = 0x02,
        kUnrenamable = 0x04,
        kClosedToNew = 0x08,
        kKeepsMembers = 0x10,
    };

    // The listener is the owner's own record; it outlives the list (null: nothing is reported).
    explicit CZTCateFriendObject(CZTSelfUserInfo* listener = nullptr, uint32_t = 0, uint32_t = 0)
        : CZTSerializable(kTag), listener_(listener) {}
    // The cached member pointers point into this object's own map: a copy goes through the wire form.
    CZTCateFriendObject(const CZTCateFriendObject&) = delete;
    CZTCateFriendObject& operator=(const CZTCateFriendObject& source) {
        CZTSerializable::operator=(source);
        return *this;
    }
    ~CZTCateFriendObject() override = default;

    int EncodeBody(CZTStreamWriter& out) const override;
    int Encode(CZTSimpleStream& stream) const override;
    int EncodeAsBase(CZTStreamWriter& out) const override;
    int DecodeBody(CZTSerializableDecoder& in) override;
    int Decode(CZTSimpleStream& stream) override;
    int DecodeAsBase(CZTSerializableDecoder& in) override;

    // The four containers as they travel, and back (the four emptied, then each element; the first of a
    // key wins). Only the containers: a derived copy keeps its own state.
    CZTCateFriendWireForm WireForm() const;
    void Load(const CZTCateFriendWireForm& form);

    void SetLinks(CZTCateFriendLinks links) { links_ = std::move(links); }
    // While 0 the listener hears nothing (but OnVirtualFriendRemoved) and no error text.
    uint32_t GetNotify() const { return notify_; }
    void SetNotify(uint32_t notify) { notify_ = notify; }

    // ---- hooks: 1 lets the change happen, 0 refuses it; here every one lets it ----
    virtual int CanAddRealFriend(const CZTRealFriendInfo&) { return 1; }
    virtual int CanAddVirtualFriend(const CZTVirtualFriendInfo&) { return 1; }
    virtual int CanRemoveRealFriend(uint64_t) { return 1; }
    virtual int CanRemoveVirtualFriend(const CZTVirtualFriendKey&, uint32_t, uint32_t) { return 1; }
    virtual int CanMoveVirtualFriend(uint32_t, uint32_t, const CZTVirtualFriendKey&) { return 1; }
    virtual int CanAddToCategory(uint32_t, const CZTVirtualFriendKey&) { return 1; }
    virtual int CanDeleteFromCategory(uint32_t, const CZTVirtualFriendKey&) { return 1; }
    virtual int CanAddCategory(const CZTCategoryInfo&) { return 1; }
    virtual int CanDeleteCategory(uint32_t) { return 1; }
    virtual int CanChangeCategory(const CZTCategoryInfo&) { return 1; }

    // Empties the four containers; no hook, no listener.
    virtual void Clear();
    // Each membership's cached virtual friend := the one its key finds now.
    void Relink();
    // Every friend as of unknown presence: statuses and addresses 0, virtual flags cut to 0xF, no position.
    void ResetPresence();
    // Every virtual friend has its real friend, every real friend a virtual one, every member code a category.
    bool IsConsistent() const;

    // ---- real friends ----
    const CZTRealFriendInfo* FindRealFriend(uint64_t oid) const;
    // The real friend behind the first virtual friend of that game and nickname (of any owner
    // identity); null when there is none or its real friend is not listed.
    const CZTRealFriendInfo* FindRealFriendOfNickName(uint32_t gameCode, std::u16string_view nickName) const;
    CZTRealFriendInfo* FindRealFriend(uint64_t oid);
    bool HasRealFriend(uint64_t oid) const { return FindRealFriend(oid) != nullptr; }
    // The stored real-friend part into `out` (which may be the real-friend part of a larger record).
    bool GetRealFriend(uint64_t oid, CZTRealFriendInfo& out) const;
    bool AddRealFriend(const CZTRealFriendInfo& info);
    // Refused while a virtual friend of the account remains.
    bool RemoveRealFriend(uint64_t oid);
    // False for an unknown friend; else true, changed or not (the listener hears of it either way).
    bool UpdateRealFriend(uint64_t oid, const CZTRealFriendUpdate& update);
    // The source's values that `changeMask` selects (RealFriendChange bits).
    bool ApplyRealFriendChange(uint32_t changeMask, const CZTRealFriendInfo& source);

    // ---- virtual friends ----
    // Exact when both identities of the key are given (neither all zero); else the first virtual
    // friend, in key order, of the key's oid whose identities match where the key gives them.
    const CZTVirtualFriendInfo* FindVirtualFriend(const CZTVirtualFriendKey& key) const;
    bool HasVirtualFriend(const CZTVirtualFriendKey& key) const { return FindVirtualFriend(key) != nullptr; }
    bool GetVirtualFriend(const CZTVirtualFriendKey& key, CZTVirtualFriendInfo& out) const;
    // Refused when one is found for its key; otherwise filed into its owner's default category.
    bool AddVirtualFriend(const CZTVirtualFriendInfo& info);
    // True when removed or not stored; refused while it is in a category. The account goes with
    // its last virtual friend.
    bool RemoveVirtualFriend(const CZTVirtualFriendKey& key, uint32_t = 0, uint32_t = 0);
    // False when no stored friend has exactly this key.
    bool UpdateVirtualFriend(const CZTVirtualFriendKey& key, const CZTVirtualFriendUpdate& update);
    // The state of every virtual friend of the oid with that identity (every one when not given);
    // the last update's answer, false when there is none.
    bool SetVirtualFriendsStatus(uint64_t oid, const CZTVirtualUserKey& keyVirtual, uint32_t state);
    bool SetVirtualFriendFlags(const CZTVirtualFriendKey& key, uint32_t statusFlags);
    // The source's values that `changeMask` selects (VirtualFriendChange bits).
    bool ApplyVirtualFriendChange(uint32_t changeMask, const CZTVirtualFriendInfo& source);
    // Every virtual friend, in key order.
    template <class F>
    void ForEachVirtualFriend(F&& visit) const {
        for (const auto& [key, info] : virtualFriends_) visit(info);
    }
    // The first friend whose nickname is exactly `nickName`; both numbers must be non-zero.
    bool FindVirtualFriendKeyByNickname(uint32_t first, uint32_t second, std::u16string_view nickName,
                                        CZTVirtualFriendKey& out) const;

    // ---- categories ----
    const CZTCategoryInfo* FindCategory(uint32_t code) const;
    bool HasCategory(uint32_t code) const { return FindCategory(code) != nullptr; }
    bool GetCategory(uint32_t code, CZTCategoryInfo& out) const;
    const CZTCategoryInfo* FindDefaultCategory(const CZTVirtualUserKey& owner) const;
    bool HasDefaultCategory(const CZTVirtualUserKey& owner) const { return FindDefaultCategory(owner) != nullptr; }
    // Ignoring case; an owner not given matches any.
    bool FindCategoryByName(std::u16string_view name, const CZTVirtualUserKey& owner, CZTCategoryInfo& out) const;
    // The category's code when added (a default one with its flags normalized), 0 when refused.
    uint32_t AddCategory(const CZTCategoryInfo& info);
    bool DeleteCategory(uint32_t code, bool force);
    enum CategoryChangeMask : uint32_t { kChangeName = 0x1, kChangeFlags = 0x2, kChangeSecondFlags = 0x4 };
    // The fields of `info` that `changeMask` selects, into the category of its code; on a refusal
    // everything is as it was.
    bool ChangeCategory(uint32_t changeMask, const CZTCategoryInfo& info, bool privileged);

    // ---- membership ----
    bool AddVirtualFriendToCategory(uint32_t code, const CZTVirtualFriendKey& key);
    // Code 0 removes a friend that is in no category. A friend whose last membership goes is
    // removed too.
    bool DeleteVirtualFriendFromCategory(uint32_t code, const CZTVirtualFriendKey& key, bool force);
    // Checks and reports a move; the memberships change when the server's answer arrives.
    bool MoveVirtualFriend(uint32_t sourceCode, uint32_t targetCode, const CZTVirtualFriendKey& key, bool force);
    // Code 0: in any category. Zero parts of the key's identities match anything.
    bool HasMembership(uint32_t code, const CZTVirtualFriendKey& key) const;
    bool CategoryHasMembers(uint32_t code) const { return membership_.contains(code); }

    // ---- combined friend records ----
    bool GetFriendInfo(const CZTVirtualFriendKey& key, CZTFriendInfo& out) const;
    bool GetFriendInfosOfRealFriend(uint64_t oid, std::vector<CZTFriendInfo>& out) const;
    bool GetCategoryWithFriends(uint32_t code, CZTCateFriendInfo& out) const;
    // Categories of the owner (0 in either number: any).
    bool GetCategoryFriendLists(std::vector<CZTCateFriendInfo>& out, uint32_t ownerGameCode,
                                uint32_t ownerVirtualIDcode) const;
    // The friends in no category, of the owner identity of that game (number 0: the first one).
    bool GetFriendInfoList(std::vector<CZTFriendInfo>& out, uint32_t gameCode, uint32_t virtualIDcode) const;

    // Why the last refused change was refused (kNoFriendListError for a silent one).
    FriendListError LastError() const { return lastError_; }
    const std::vector<CZTCategoryInfo>& categories() const { return categories_; }

protected:
    struct KeyOrder {
        bool operator()(const CZTVirtualFriendKey& a, const CZTVirtualFriendKey& b) const;
    };
    std::map<uint64_t, CZTRealFriendInfo>& realFriends() { return realFriends_; }

private:
    // A member's key and the virtual friend it finds (null when none), kept by Relink.
    struct Member {
        CZTVirtualFriendKey key;
        const CZTVirtualFriendInfo* virtualFriend = nullptr;
    };

    bool Refuse(FriendListError error);
    void CheckLog(std::u16string_view what, uint32_t code, const CZTVirtualFriendKey& key) const;
    template <class F>
    void Notify(F&& call) const {
        if (notify_ == 1 && listener_) call(*listener_);
    }
    // Runs `nested` with the notify flag cleared, then restores it.
    template <class F>
    auto Quietly(F&& nested) {
        const uint32_t kept = notify_;
        notify_ = 0;
        auto result = nested();
        notify_ = kept;
        return result;
    }
    bool HasVirtualFriendsOf(uint64_t oid) const;
    CZTVirtualFriendInfo* FindExactVirtualFriend(const CZTVirtualFriendKey& key);
    CZTCategoryInfo* FindStoredCategory(uint32_t code);
    void BuildFriendInfo(const CZTRealFriendInfo& real, const CZTVirtualFriendInfo& virtualFriend,
                         CZTFriendInfo& out) const;

    CZTSelfUserInfo* listener_;
    CZTCateFriendLinks links_;
    uint32_t notify_ = 1;
    // Ordered maps: every walk (the wildcard lookups, the wire form) goes in one stable order.
    std::map<uint64_t, CZTRealFriendInfo> realFriends_;
    std::map<CZTVirtualFriendKey, CZTVirtualFriendInfo, KeyOrder> virtualFriends_;
    std::vector<CZTCategoryInfo> categories_;  // in the order they were added
    // Category code -> members; one code keeps its members in the order they were added.
    std::multimap<uint32_t, Member> membership_;
    FriendListError lastError_ = kNoFriendListError;
};

// The client library's friend cache: the list with the client object's own record as its listener.
class CZTCateFriendDllObject : public CZTCateFriendObject {
public:
    explicit CZTCateFriendDllObject(CZTSelfUserInfo* listener) : CZTCateFriendObject(listener) {}
    ~CZTCateFriendDllObject() override = default;
};
