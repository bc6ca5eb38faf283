#include "calls/cate_friend_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls/cate_friend_testing.h"
#include "platform/testing/golden.h"
#include "platform/text.h"
#include "serial/records/record_testing.h"
#include "serial/wire_testing.h"

namespace {

using qtest::Category;
using qtest::RealFriend;
using qtest::VirtualFriend;
constexpr uint64_t kOid = qtest::kFriendOid;
constexpr CZTVirtualUserKey kOwner = qtest::kFriendOwner;

CZTVirtualFriendKey Key(uint32_t virtualId, uint64_t oid = kOid, CZTVirtualUserKey owner = kOwner) {
    return qtest::FriendKey(virtualId, oid, owner);
}
CZTVirtualFriendKey Partial(uint64_t oid, CZTVirtualUserKey owner = {}, CZTVirtualUserKey virtualId = {}) {
    return qtest::PartialKey(oid, owner, virtualId);
}

TEST(CateFriendObjectTest, CategoryRules) {
    CZTCateFriendObject list;
    constexpr CZTVirtualUserKey kOther{0x20001, 2};
    const struct {
        CZTCategoryInfo category;
        uint32_t result;
        FriendListError error;
    } adds[] = {
        {Category(40, u"pals"), 40, kNoFriendListError},
        {Category(41, u"a_#b"), 0, kErrorNameNotAllowed},
        {Category(41, u"a#_b"), 0, kErrorNameNotAllowed},
        {Category(41, u"PALS"), 0, kErrorCategoryNameTaken},      // ignoring case, same owner
        {Category(41, u"pals", 0, kOther), 41, kNoFriendListError},  // another owner may
        {Category(42, u"home", 0x1D), 42, kNoFriendListError},      // the default: flags normalized
        {Category(43, u"home2", 0x01), 0, kErrorDefaultCategoryExists},
    };
    for (const auto& c : adds) {
        EXPECT_EQ(list.AddCategory(c.category), c.result) << c.category.categoryCode;
        if (c.result == 0) {
            EXPECT_EQ(list.LastError(), c.error);
        }
    }
    EXPECT_EQ(list.FindCategory(42)->categoryFlags, 0x07);  // (0x1D & 0xE7) | 0x03
    EXPECT_EQ(list.FindDefaultCategory(kOwner)->categoryCode, 42u);

    // 50 categories in all: a further one is refused, a default one still comes in.
    for (uint32_t code = 100; list.categories().size() < 50; ++code) {
        ASSERT_EQ(list.AddCategory(Category(code, plat::Widen("c" + std::to_string(code)).c_str())), code);
    }
    EXPECT_EQ(list.AddCategory(Category(300, u"one more")), 0u);
    EXPECT_EQ(list.LastError(), kErrorTooManyCategories);
    EXPECT_EQ(list.AddCategory(Category(301, u"other home", 0x01, kOther)), 301u);

    EXPECT_FALSE(list.DeleteCategory(999, false));
    EXPECT_EQ(list.LastError(), kErrorNoSuchCategory);
    EXPECT_FALSE(list.DeleteCategory(42, false));  // the default cannot be deleted unless forced
    EXPECT_EQ(list.LastError(), kErrorCategoryUndeletable);
    EXPECT_TRUE(list.DeleteCategory(100, false));
}

TEST(CateFriendObjectTest, MembershipRulesAndTheFriendsTheyKeep) {
    CZTCateFriendObject list;
    list.AddCategory(Category(40, u"pals"));
    list.AddCategory(Category(41, u"closed", CZTCateFriendObject::kClosedToNew));
    list.AddCategory(Category(42, u"keeps", CZTCateFriendObject::kKeepsMembers));
    list.AddCategory(Category(43, u"theirs", 0, {0x20001, 2}));
    ASSERT_TRUE(list.AddRealFriend(RealFriend(kOid)));
    EXPECT_FALSE(list.AddRealFriend(RealFriend(kOid)));
    ASSERT_TRUE(list.AddVirtualFriend(VirtualFriend(Key(5))));
    EXPECT_FALSE(list.AddVirtualFriend(VirtualFriend(Key(5))));

    const struct {
        uint32_t code;
        CZTVirtualFriendKey key;
        bool added;
        FriendListError error;
    } adds[] = {
        {40, Key(0), false, kNoFriendListError},  // an identity word 0: silent
        {0, Key(5), false, kNoFriendListError},
        {99, Key(5), false, kErrorNoSuchCategory},
        {41, Key(5), false, kErrorCategoryClosedToNew},
        {43, Key(5), false, kNoFriendListError},  // another owner's category: silent
        {40, Key(7), false, kErrorNoSuchFriend},
        {40, Key(5), true, kNoFriendListError},
        {40, Key(5), false, kErrorAlreadyInCategory},
        {42, Key(5), true, kNoFriendListError},
    };
    for (const auto& c : adds) {
        EXPECT_EQ(list.AddVirtualFriendToCategory(c.code, c.key), c.added) << c.code;
        if (!c.added) {
            EXPECT_EQ(list.LastError(), c.error) << c.code;
        }
    }
    EXPECT_TRUE(list.HasMembership(0, Partial(kOid)));  // zero parts match anything
    EXPECT_FALSE(list.HasMembership(41, Key(5)));

    EXPECT_FALSE(list.RemoveVirtualFriend(Key(5)));  // still filed
    EXPECT_FALSE(list.RemoveRealFriend(kOid));       // still has a virtual friend
    EXPECT_FALSE(list.DeleteCategory(40, true));     // not empty
    EXPECT_EQ(list.LastError(), kErrorCategoryNotEmpty);
    EXPECT_FALSE(list.DeleteVirtualFriendFromCategory(42, Key(5), false));
    EXPECT_EQ(list.LastError(), kErrorCategoryKeepsFriends);
    EXPECT_TRUE(list.DeleteVirtualFriendFromCategory(42, Key(5), true));
    EXPECT_FALSE(list.DeleteVirtualFriendFromCategory(42, Key(5), true));  // no longer there
    EXPECT_TRUE(list.FindVirtualFriend(Key(5)));
    // The last membership takes the virtual friend with it, and the account with its last one.
    EXPECT_TRUE(list.DeleteVirtualFriendFromCategory(40, Key(5), false));
    EXPECT_FALSE(list.FindVirtualFriend(Key(5)));
    EXPECT_FALSE(list.FindRealFriend(kOid));

    // A new virtual friend lands in its owner's default category; code 0 removes one in no category.
    list.AddCategory(Category(44, u"home", CZTCateFriendObject::kDefaultCategory));
    list.AddRealFriend(RealFriend(kOid));
    list.AddVirtualFriend(VirtualFriend(Key(8)));
    EXPECT_TRUE(list.HasMembership(44, Key(8)));
    list.AddVirtualFriend(VirtualFriend(Key(9, kOid, {0x20001, 3})));  // an owner without a default
    EXPECT_FALSE(list.HasMembership(0, Key(9, kOid, {0x20001, 3})));
    EXPECT_TRUE(list.DeleteVirtualFriendFromCategory(0, Key(9, kOid, {0x20001, 3}), false));
    EXPECT_FALSE(list.FindVirtualFriend(Key(9, kOid, {0x20001, 3})));
    EXPECT_TRUE(list.FindRealFriend(kOid));  // Key(8) is left
}

TEST(CateFriendObjectTest, AKeyWithBothIdentitiesIsExactAndZeroPartsAreWildcards) {
    CZTCateFriendObject list;
    list.AddRealFriend(RealFriend(kOid));
    list.AddVirtualFriend(VirtualFriend(Key(6, kOid, {0x20001, 2})));
    list.AddVirtualFriend(VirtualFriend(Key(5, kOid, {0x20001, 3})));
    const struct {
        CZTVirtualFriendKey key;
        std::optional<CZTVirtualFriendKey> found;
    } cases[] = {
        {Key(5, kOid, {0x20001, 3}), Key(5, kOid, {0x20001, 3})},
        {Key(5, kOid, {0x20001, 2}), std::nullopt},  // both given: no scan
        {Partial(kOid), Key(6, kOid, {0x20001, 2})},
        {Partial(kOid, {}, {0x20001, 5}), Key(5, kOid, {0x20001, 3})},
        {Partial(kOid, {0x20001, 3}), Key(5, kOid, {0x20001, 3})},
        {Partial(kOid + 1), std::nullopt},
    };
    for (const auto& c : cases) {
        const CZTVirtualFriendInfo* found = list.FindVirtualFriend(c.key);
        ASSERT_EQ(found != nullptr, c.found.has_value()) << c.key.keyVirtual.uVirtualIDcode;
        if (found) {
            EXPECT_EQ(found->key, *c.found);
        }
    }
}

// ---- the "cf" section ----

std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> bytes;
    qtest::PutU32(bytes, v);
    return bytes;
}

// Two categories, two virtual friends of one account, each filed in one category: the second
// category added holds the lower code, so array order and code order differ.
void FillSmall(CZTCateFriendObject& list) {
    ASSERT_EQ(list.AddCategory(Category(41, u"ab")), 41u);
    ASSERT_EQ(list.AddCategory(Category(40, u"c", 0x20)), 40u);
    ASSERT_TRUE(list.AddRealFriend(RealFriend(kOid)));
    ASSERT_TRUE(list.AddVirtualFriend(VirtualFriend(Key(5))));
    ASSERT_TRUE(list.AddVirtualFriend(VirtualFriend(Key(6))));
    ASSERT_TRUE(list.AddVirtualFriendToCategory(41, Key(5)));
    ASSERT_TRUE(list.AddVirtualFriendToCategory(40, Key(6)));
}

TEST(CateFriendWireTest, TheSectionLaysOutCountsRecordsAndTwentyEightByteMemberships) {
    CZTCateFriendObject empty;
    EXPECT_EQ(qtest::Encoded(empty), qtest::Section("cf", 1, qtest::Hex("00000000 00000000 00000000 00000000")));

    CZTCateFriendObject list;
    FillSmall(list);
    const std::vector<uint8_t> expected = qtest::Section(
        "cf", 1,
        qtest::Join({
            U32(1), qtest::Encoded(RealFriend(kOid)),
            U32(2), qtest::Encoded(VirtualFriend(Key(5))), qtest::Encoded(VirtualFriend(Key(6))),
            U32(2),
            qtest::Section("ci", 1, qtest::Hex("29000000 01000200 01000000 08 6100 6200 00 00")),
            qtest::Section("ci", 1, qtest::Hex("28000000 01000200 01000000 04 6300 20 00")),
            U32(2),
            // code | oid low, high | owner gc, vid | virtual gc, vid
            qtest::Hex("28000000 09000000 07000000 01000200 01000000 01000200 06000000"),
            qtest::Hex("29000000 09000000 07000000 01000200 01000000 01000200 05000000"),
        }));
    EXPECT_BYTES(qtest::Encoded(list), expected);
}

TEST(CateFriendWireTest, AFilledListComesBackWhole) {
    CZTCateFriendObject list;
    constexpr CZTVirtualUserKey kSecondOwner{0x30001, 4};
    for (uint32_t n = 1; n <= 3; ++n) {
        CZTRealFriendInfo real;
        qtest::FillRandomly(real, n);
        real.userKey = kOid + n;
        ASSERT_TRUE(list.AddRealFriend(real));
        for (uint32_t v = 1; v <= 2; ++v) {
            CZTVirtualFriendInfo info;
            qtest::FillRandomly(info, n * 10 + v);
            info.key = Key(v, kOid + n, v == 1 ? kOwner : kSecondOwner);
            ASSERT_TRUE(list.AddVirtualFriend(info));
        }
    }
    for (uint32_t code : {7u, 3u}) {
        CZTCategoryInfo category;
        qtest::FillRandomly(category, code);
        category.categoryCode = code;
        category.ownerGameCode = kOwner.uGameCode;
        category.ownerVirtualIDcode = kOwner.uVirtualIDcode;
        category.name = code == 7 ? u"seven" : u"three";
        category.categoryFlags = 0x20;
        ASSERT_EQ(list.AddCategory(category), code);
    }
    for (uint32_t n = 1; n <= 3; ++n) ASSERT_TRUE(list.AddVirtualFriendToCategory(n == 2 ? 3 : 7, Key(1, kOid + n)));

    const std::vector<uint8_t> bytes = qtest::Encoded(list);
    CZTCateFriendObject back;
    ASSERT_EQ(qtest::DecodeFrom(back, bytes), 1);
    EXPECT_EQ(qtest::Encoded(back), bytes);
    const CZTCateFriendWireForm a = list.WireForm(), b = back.WireForm();
    ASSERT_EQ(b.realFriends.size(), 3u);
    ASSERT_EQ(b.virtualFriends.size(), 6u);
    ASSERT_EQ(b.categories.size(), 2u);
    EXPECT_EQ(b.categories[0].categoryCode, 7u);  // array order kept
    for (size_t i = 0; i < a.realFriends.size(); ++i) EXPECT_EQ(b.realFriends[i], a.realFriends[i]);
    for (size_t i = 0; i < a.virtualFriends.size(); ++i) EXPECT_EQ(b.virtualFriends[i], a.virtualFriends[i]);
    for (size_t i = 0; i < a.categories.size(); ++i) EXPECT_EQ(b.categories[i], a.categories[i]);
    EXPECT_EQ(b.memberships, a.memberships);
    // The decoded memberships hold: a filed friend cannot be removed, the last one out takes it along.
    EXPECT_FALSE(back.RemoveVirtualFriend(Key(1, kOid + 2)));
    EXPECT_TRUE(back.DeleteVirtualFriendFromCategory(3, Key(1, kOid + 2), false));
    EXPECT_FALSE(back.FindVirtualFriend(Key(1, kOid + 2)));

    // A copy goes through the same form.
    CZTCateFriendObject copy;
    copy = list;
    EXPECT_EQ(qtest::Encoded(copy), bytes);
}

TEST(CateFriendWireTest, OfRepeatedKeysTheFirstWinsAndEveryMembershipStays) {
    CZTRealFriendInfo first = RealFriend(kOid, 10), second = RealFriend(kOid, 14);
    CZTVirtualFriendInfo v1 = VirtualFriend(Key(5), 0, u"one"), v2 = VirtualFriend(Key(5), 0, u"two");
    const std::vector<uint8_t> member = qtest::Hex("29000000 09000000 07000000 01000200 01000000 01000200 05000000");
    const std::vector<uint8_t> bytes = qtest::Section(
        "cf", 1,
        qtest::Join({U32(2), qtest::Encoded(first), qtest::Encoded(second), U32(2), qtest::Encoded(v1),
                     qtest::Encoded(v2), U32(1), qtest::Encoded(Category(41, u"ab")), U32(2), member, member}));
    CZTCateFriendObject list;
    ASSERT_EQ(qtest::DecodeFrom(list, bytes), 1);
    EXPECT_EQ(list.FindRealFriend(kOid)->status, 10u);
    EXPECT_EQ(list.FindVirtualFriend(Key(5))->fourthText.view(), u"one");
    EXPECT_EQ(list.WireForm().memberships.size(), 2u);
}

TEST(CateFriendWireTest, ADamagedBodyIsRefusedWholeAndLeavesTheListEmpty) {
    CZTCateFriendObject source;
    FillSmall(source);
    const std::vector<uint8_t> good = qtest::BodyOf(source);
    const std::vector<uint8_t> realFriend = qtest::Encoded(RealFriend(kOid));
    std::vector<uint8_t> foreignTag = realFriend;
    foreignTag[3] = 'x';
    std::vector<uint8_t> pastTheBody = realFriend;
    pastTheBody[4] += 1;  // its length claims one byte more than the body holds

    struct Case {
        std::string what;
        std::vector<uint8_t> body;
    };
    std::vector<Case> cases = {
        {"huge real-friend count", qtest::Join({U32(0xFFFFFFFF), realFriend})},
        {"huge membership count", qtest::Hex("00000000 00000000 00000000 FFFFFFFF 00")},
        {"another record's tag", qtest::Join({U32(1), foreignTag, U32(0), U32(0), U32(0)})},
        {"a record running past the body", qtest::Join({U32(1), pastTheBody})},
        {"an empty body", {}},
    };
    // Every cut of a good body: a count, a record or a membership that is not all there.
    for (size_t size = 1; size < good.size(); ++size) {
        cases.push_back({"cut to " + std::to_string(size), std::vector<uint8_t>(good.begin(), good.begin() + size)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZTCateFriendObject list;
        FillSmall(list);
        EXPECT_EQ(qtest::DecodeFrom(list, qtest::Section("cf", 1, c.body)), 0);
        const CZTCateFriendWireForm form = list.WireForm();
        EXPECT_TRUE(form.realFriends.empty() && form.virtualFriends.empty() && form.categories.empty() &&
                    form.memberships.empty());
    }

    // Another section's tag is not read at all.
    CZTCateFriendObject list;
    FillSmall(list);
    EXPECT_EQ(qtest::DecodeFrom(list, qtest::Section("cg", 1, good)), 0);
    EXPECT_TRUE(list.FindRealFriend(kOid));
}

}  // namespace
