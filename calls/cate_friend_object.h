// The categorized friend list: real friends (accounts, by user key), virtual friends (their game
// identities, by virtual-friend key), the categories (friend groups, each owned by one of the
// user's identities) and the membership of virtual friends in categories, with the rules every
// change of them keeps. A refused change leaves everything as it was and names the server message
// that tells the user why (0 when the refusal is silent).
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
#include <map>
#include <utility>
#include <vector>

#include "serial/records/category.h"
#include "serial/records/friend.h"
#include "serial/serializable.h"
#include "serial/wire.h"

// The server-message slots of the refusals.
enum FriendListError : uint32_t {
    kNoFriendListError = 0,
    kErrorTooManyCategories = 17,
    kErrorNoSuchCategory = 18,
    kErrorCategoryNotEmpty = 19,
    kErrorNameNotAllowed = 24,
    kErrorCategoryNameTaken = 23,
    kErrorAlreadyInCategory = 25,
    kErrorNoSuchFriend = 26,
    kErrorCategoryUndeletable = 28,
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

class CZTCateFriendObject : public CZTSerializable {
public:
    static constexpr uint16_t kTag = SectionTag('c', 'f');
    static constexpr std::size_t kMaxCategories = 50;  // of every owner together, the default ones aside

    enum CategoryFlagBits : uint8_t {
        kDefaultCategory = 0x01,
        kUndeletable = 0x02,
        kUnrenamable = 0x04,
        kClosedToNew = 0x08,
        kKeepsMembers = 0x10,
    };

    CZTCateFriendObject() : CZTSerializable(kTag) {}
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

    // The four containers as they travel, and back (Clear, then each element; the first of a key wins).
    CZTCateFriendWireForm WireForm() const;
    void Load(const CZTCateFriendWireForm& form);
    // Each membership's cached virtual friend := the one its key finds now.
    void Relink();

    // ---- real friends ----
    const CZTRealFriendInfo* FindRealFriend(uint64_t oid) const;
    CZTRealFriendInfo* FindRealFriend(uint64_t oid);
    bool AddRealFriend(const CZTRealFriendInfo& info);
    // Refused while a virtual friend of the account remains.
    bool RemoveRealFriend(uint64_t oid);

    // ---- virtual friends ----
    // Exact when both identities of the key are given (neither all zero); else the first virtual
    // friend, in key order, of the key's oid whose identities match where the key gives them.
    const CZTVirtualFriendInfo* FindVirtualFriend(const CZTVirtualFriendKey& key) const;
    // Refused when one is found for its key; otherwise filed into its owner's default category.
    bool AddVirtualFriend(const CZTVirtualFriendInfo& info);
    // True when removed or not stored; refused while it is in a category. The account goes with
    // its last virtual friend.
    bool RemoveVirtualFriend(const CZTVirtualFriendKey& key);

    // ---- categories ----
    const CZTCategoryInfo* FindCategory(uint32_t code) const;
    const CZTCategoryInfo* FindDefaultCategory(const CZTVirtualUserKey& owner) const;
    // The category's code when added (a default one with its flags normalized), 0 when refused.
    uint32_t AddCategory(const CZTCategoryInfo& info);
    bool DeleteCategory(uint32_t code, bool force);

    // ---- membership ----
    bool AddVirtualFriendToCategory(uint32_t code, const CZTVirtualFriendKey& key);
    // Code 0 removes a friend that is in no category. A friend whose last membership goes is
    // removed too.
    bool DeleteVirtualFriendFromCategory(uint32_t code, const CZTVirtualFriendKey& key, bool force);
    // Code 0: in any category. Zero parts of the key's identities match anything.
    bool HasMembership(uint32_t code, const CZTVirtualFriendKey& key) const;
    bool CategoryHasMembers(uint32_t code) const { return membership_.contains(code); }

    virtual void Clear();

    // Why the last refused change was refused (kNoFriendListError for a silent one).
    FriendListError LastError() const { return lastError_; }
    const std::vector<CZTCategoryInfo>& categories() const { return categories_; }

protected:
    struct KeyOrder {
        bool operator()(const CZTVirtualFriendKey& a, const CZTVirtualFriendKey& b) const;
    };
    std::map<uint64_t, CZTRealFriendInfo>& realFriends() { return realFriends_; }

private:
    bool Refuse(FriendListError error) {
        lastError_ = error;
        return false;
    }
    bool HasVirtualFriendsOf(uint64_t oid) const;

    // A member's key and the virtual friend it finds (null when none), kept by Relink.
    struct Member {
        CZTVirtualFriendKey key;
        const CZTVirtualFriendInfo* virtualFriend = nullptr;
    };

    // Ordered maps: every walk (the wildcard lookups, the wire form) goes in one stable order.
    std::map<uint64_t, CZTRealFriendInfo> realFriends_;
    std::map<CZTVirtualFriendKey, CZTVirtualFriendInfo, KeyOrder> virtualFriends_;
    std::vector<CZTCategoryInfo> categories_;  // in the order they were added
    // Category code -> members; one code keeps its members in the order they were added.
    std::multimap<uint32_t, Member> membership_;
    FriendListError lastError_ = kNoFriendListError;
};
