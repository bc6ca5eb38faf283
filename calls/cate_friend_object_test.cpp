/*
 * Drives the categorized friend list through its public calls and checks the answer, the last
 * error, what the listener hears, the check-log lines and the encoded bytes. Plain tests build a
 * bare list; the FriendListTest fixture wires one to a recording listener and to hooks that can
 * refuse. Many tables run their rows in order against one list, so a row may depend on what
 * earlier rows left behind. Refused changes are proved harmless by comparing the encoded list
 * before and after. The last group checks the "cf" section byte by byte, its round trip and its
 * handling of damaged bodies.
 */
#include "calls/cate_friend_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
// The oid has low word 9 and high word 7, so 7 * 2^32 + 9 = 30064771081. The check-log lines and
// the hex memberships further down spell that value out, as they do the owner's 0x20001 (131073)
// and 1, so changing either constant breaks those literals.
constexpr uint64_t kOid = qtest::kFriendOid;
constexpr CZTVirtualUserKey kOwner = qtest::kFriendOwner;

// Builds a key with both identities given, which makes lookups exact. Key(0) still carries a game
// code but has the number 0, and that is enough for the membership calls to refuse it.
CZTVirtualFriendKey Key(uint32_t virtualId, uint64_t oid = kOid, CZTVirtualUserKey owner = kOwner) {
    return qtest::FriendKey(virtualId, oid, owner);
}
// Leaves identities all zero unless given, and a zero identity acts as a wildcard in lookups:
// Partial(kOid) matches whichever virtual friend of the account comes first in key order.
CZTVirtualFriendKey Partial(uint64_t oid, CZTVirtualUserKey owner = {}, CZTVirtualUserKey virtualId = {}) {
    return qtest::PartialKey(oid, owner, virtualId);
}

// The table fills one list step by step: code 40 has to be in before "PALS" can clash with it, and
// 42 has to be the owner's default before 43 is refused. Refused codes stay free, which is why 41
// is tried again until another owner gets it.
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
    // The error is looked at after a refusal only; the table's kNoFriendListError beside an
    // accepted category is a filler.
    for (const auto& c : adds) {
        EXPECT_EQ(list.AddCategory(c.category), c.result) << c.category.categoryCode;
        if (c.result == 0) {
            EXPECT_EQ(list.LastError(), c.error);
        }
    }
    // 0x1D is 0x10, 0x08, 0x04 and 0x01 together. The mask 0xE7 drops 0x10 (keeps members) and
    // 0x08 (closed to new), leaving 0x05, and 0x03 then adds the undeletable bit. A default
    // category can therefore neither shut new friends out nor hold on to its members.
    EXPECT_EQ(list.FindCategory(42)->categoryFlags, 0x07);  // (0x1D & 0xE7) | 0x03
    EXPECT_EQ(list.FindDefaultCategory(kOwner)->categoryCode, 42u);

    // 50 categories in all: a further one is refused, a default one still comes in.
    for (uint32_t code = 100; list.categories().size() < 50; ++code) {
        // Three categories are in already (40, 41 and 42), so the loop adds the 47 codes 100 to
        // 146. Each gets its own name, since a repeated one would be refused for the name and the
        // limit would not be reached.
        ASSERT_EQ(list.AddCategory(Category(code, plat::Widen("c" + std::to_string(code)).c_str())), code);
    }
    EXPECT_EQ(list.AddCategory(Category(300, u"one more")), 0u);
    EXPECT_EQ(list.LastError(), kErrorTooManyCategories);
    // The owner here has no default yet, so the one-default rule does not apply. This brings the
    // list to 51, one past kMaxCategories.
    EXPECT_EQ(list.AddCategory(Category(301, u"other home", 0x01, kOther)), 301u);

    EXPECT_FALSE(list.DeleteCategory(999, false));
    EXPECT_EQ(list.LastError(), kErrorNoSuchCategory);
    // Normalizing gave category 42 the undeletable bit although 0x1D did not ask for it, and that
    // bit is what refuses the unforced delete.
    EXPECT_FALSE(list.DeleteCategory(42, false));  // the default cannot be deleted unless forced
    EXPECT_EQ(list.LastError(), kErrorCategoryUndeletable);
    EXPECT_TRUE(list.DeleteCategory(100, false));
}

// Follows one friend from unfiled, through two memberships, to removal. No owner has a default
// category in the first half, so Key(5) starts in no category and each membership it gets comes
// from an explicit call.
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

    // The refusals stand before the two additions that succeed, and the row that adds to 40 must
    // precede the one that finds the friend already there. Afterwards Key(5) is in 40 and 42,
    // which the removal steps below rely on.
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
    // A silent refusal has to reset the last error. The row for category 43 follows one that left
    // kErrorCategoryClosedToNew and still expects kNoFriendListError, so an error kept from the
    // row before would fail here.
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
    // Force lifts the undeletable rule but not this one: a category that still has members is
    // refused either way.
    EXPECT_FALSE(list.DeleteCategory(40, true));     // not empty
    EXPECT_EQ(list.LastError(), kErrorCategoryNotEmpty);
    EXPECT_FALSE(list.DeleteVirtualFriendFromCategory(42, Key(5), false));
    EXPECT_EQ(list.LastError(), kErrorCategoryKeepsFriends);
    // Key(5) stays stored after this because it is still in 40. The repeated call below fails
    // since the membership is gone, not because the friend is.
    EXPECT_TRUE(list.DeleteVirtualFriendFromCategory(42, Key(5), true));
    EXPECT_FALSE(list.DeleteVirtualFriendFromCategory(42, Key(5), true));  // no longer there
    EXPECT_TRUE(list.FindVirtualFriend(Key(5)));
    // The last membership takes the virtual friend with it, and the account with its last one.
    EXPECT_TRUE(list.DeleteVirtualFriendFromCategory(40, Key(5), false));
    // Taking the friend out of 40 removed its last membership, so the virtual friend went. It was
    // also the account's last one, so the real friend went with it.
    EXPECT_FALSE(list.FindVirtualFriend(Key(5)));
    EXPECT_FALSE(list.FindRealFriend(kOid));

    // A new virtual friend lands in its owner's default category; code 0 removes one in no category.
    list.AddCategory(Category(44, u"home", CZTCateFriendObject::kDefaultCategory));
    // The cascade above took the account away, so it has to be added again before it can get a new
    // virtual friend.
    list.AddRealFriend(RealFriend(kOid));
    list.AddVirtualFriend(VirtualFriend(Key(8)));
    EXPECT_TRUE(list.HasMembership(44, Key(8)));
    list.AddVirtualFriend(VirtualFriend(Key(9, kOid, {0x20001, 3})));  // an owner without a default
    EXPECT_FALSE(list.HasMembership(0, Key(9, kOid, {0x20001, 3})));
    // Key(9) is in no category because its owner has no default one. With code 0 the call removes
    // the friend itself instead of a membership; for a friend that is filed somewhere the same
    // call is refused.
    EXPECT_TRUE(list.DeleteVirtualFriendFromCategory(0, Key(9, kOid, {0x20001, 3}), false));
    EXPECT_FALSE(list.FindVirtualFriend(Key(9, kOid, {0x20001, 3})));
    EXPECT_TRUE(list.FindRealFriend(kOid));  // Key(8) is left
}

// Both friends belong to one account but differ in owner and in identity. In key order {owner 2,
// identity 6} comes before {owner 3, identity 5}, so the owner ranks ahead of the identity and
// Partial(kOid) finds 6 rather than the smaller 5.
TEST(CateFriendObjectTest, AKeyWithBothIdentitiesIsExactAndZeroPartsAreWildcards) {
    CZTCateFriendObject list;
    list.AddRealFriend(RealFriend(kOid));
    list.AddVirtualFriend(VirtualFriend(Key(6, kOid, {0x20001, 2})));
    list.AddVirtualFriend(VirtualFriend(Key(5, kOid, {0x20001, 3})));
    // The second row separates exact from wildcard lookup: identity 5 exists, but under owner 3.
    // As both identities are given there is no fallback to a near match, while leaving out the
    // owner in the fourth row does find it.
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

// The lookup takes two steps, from nickname to virtual friend and from there to the account by
// oid. Carl's oid, kOid + 1, has no real-friend record, so the second step comes up empty and the
// answer is null.
TEST(CateFriendObjectTest, ANickNameOfAGameFindsTheRealFriendBehindIt) {
    CZTCateFriendObject list;
    list.AddRealFriend(RealFriend(kOid));
    CZTVirtualFriendInfo bob = VirtualFriend(Key(6));
    bob.szNickName = u"bob";
    list.AddVirtualFriend(bob);
    CZTVirtualFriendInfo orphan = VirtualFriend(Key(7, kOid + 1));
    orphan.szNickName = u"carl";
    list.AddVirtualFriend(orphan);
    // The game is taken from the friend's own identity, not from its owner's, as that is the side
    // the nickname belongs to.
    const uint32_t game = bob.key.keyVirtual.uGameCode;
    const CZTRealFriendInfo* found = list.FindRealFriendOfNickName(game, u"bob");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->userKey, kOid);
    EXPECT_EQ(list.FindRealFriendOfNickName(game + 1, u"bob"), nullptr);
    EXPECT_EQ(list.FindRealFriendOfNickName(game, u"Bob"), nullptr);
    EXPECT_EQ(list.FindRealFriendOfNickName(game, u"carl"), nullptr);  // no real friend listed for him
}

// ---- listener, hooks and the rules that report ----

// Records the listener slots the list calls, in order, with what identifies each call.
struct RecordingListener final : CZTSelfUserInfo {
    // Each entry starts with the slot number, followed by what the call carries, so one comparison
    // with a Heard list checks which calls came, their order and their values.
    std::vector<std::string> heard;
    uint64_t lastRealFriend = 0;
    // Hands over what was heard and leaves the record empty, so each check sees the calls since
    // the previous Take. Setup steps are followed by a bare Take() to keep their calls out of the
    // next comparison.
    std::vector<std::string> Take() { return std::exchange(heard, {}); }

    void Hear(std::string what) { heard.push_back(std::move(what)); }
    // The reserved slots are recorded too: a list that called one of them would add an entry and
    // fail the exact comparison.
    void OnReservedValue1(uint32_t) override { Hear("8"); }
    // The text comes from the list's serverMessage link, which the fixture answers with "msg" and
    // the slot. "9 msg18" therefore means that the refusal was reported as kErrorNoSuchCategory.
    void OnFriendListError(const char16_t* message) override { Hear("9 " + plat::Narrow(message)); }
    void OnReservedValue2(uint32_t) override { Hear("10"); }
    void OnReservedValue3(uint32_t) override { Hear("11"); }
    void OnRealFriendListChanged() override { Hear("12"); }
    void OnRealFriendRemoved(uint64_t oid) override { Hear("13 " + std::to_string(oid)); }
    // Written as slot, mask, hint: "14 12 1" is a change of mask 12, that is status (4) and
    // address (8), with hint 1. The oid is kept aside in lastRealFriend so that the expected
    // strings stay short.
    void OnRealFriendInfoChanged(uint32_t mask, const CZTRealFriendInfo& record, int hint) override {
        Hear("14 " + std::to_string(mask) + " " + std::to_string(hint));
        lastRealFriend = record.userKey;
    }
    void OnVirtualFriendListChanged() override { Hear("15"); }
    void OnVirtualFriendRemoved(const CZTVirtualFriendKey& key) override {
        Hear("16 " + std::to_string(key.keyVirtual.uVirtualIDcode));
    }
    void OnVirtualFriendInfoChanged(uint32_t mask, const CZTVirtualFriendInfo& record) override {
        Hear("17 " + std::to_string(mask) + " " + std::to_string(record.key.keyVirtual.uVirtualIDcode));
    }
    void OnCategoryListChanged() override { Hear("18"); }
    void OnCategoryChanged() override { Hear("19"); }
    void OnCategoryMembersChanged() override { Hear("20"); }
    void OnReservedNotice() override { Hear("21"); }
};

// A list whose hooks refuse what a test names.
struct VetoingList final : CZTCateFriendObject {
    using CZTCateFriendObject::CZTCateFriendObject;
    // The numbers are labels shared between this set and the test tables. An empty set lets
    // everything through, like the base class.
    std::set<int> refused;  // hook slots

    // Answers in the hooks' own terms, 1 to go ahead and 0 to refuse. The hooks change nothing, so
    // whatever differs after a refused call was done by the list itself.
    int Allow(int slot) const { return refused.contains(slot) ? 0 : 1; }
    int CanAddRealFriend(const CZTRealFriendInfo&) override { return Allow(9); }
    int CanAddVirtualFriend(const CZTVirtualFriendInfo&) override { return Allow(10); }
    int CanRemoveRealFriend(uint64_t) override { return Allow(11); }
    int CanRemoveVirtualFriend(const CZTVirtualFriendKey&, uint32_t, uint32_t) override { return Allow(12); }
    int CanMoveVirtualFriend(uint32_t, uint32_t, const CZTVirtualFriendKey&) override { return Allow(16); }
    int CanAddToCategory(uint32_t, const CZTVirtualFriendKey&) override { return Allow(17); }
    int CanDeleteFromCategory(uint32_t, const CZTVirtualFriendKey&) override { return Allow(18); }
    int CanAddCategory(const CZTCategoryInfo&) override { return Allow(19); }
    int CanDeleteCategory(uint32_t) override { return Allow(20); }
    int CanChangeCategory(const CZTCategoryInfo&) override { return Allow(21); }
};

using Heard = std::vector<std::string>;
// Same game as kOwner but number 2, so tests that use it prove that owners are told apart by the
// number as well as the game code.
constexpr CZTVirtualUserKey kSecondOwner{0x20001, 2};

// The listener is declared before the list that keeps a pointer to it, so it is built first and
// destroyed last. Swapping the two members would break the rule that the listener outlives the
// list.
class FriendListTest : public ::testing::Test {
public:
    FriendListTest() {
        me_.szLoginID = u"me";
        // The links make outside answers recognizable: an error text names its slot, game code
        // 0x99 is registered as 0x20001 while others map to themselves, and check-log lines are
        // collected in log_.
        list_.SetLinks({.serverMessage = [](uint32_t slot) { return plat::Widen("msg" + std::to_string(slot)); },
                        .registeredGameCode = [](uint32_t gameCode) { return gameCode == 0x99 ? 0x20001u : gameCode; },
                        .checkLog = [this](std::u16string_view line) { log_.push_back(plat::Narrow(line)); }});
    }
    // One account with Key(5) in the default category 40 and Key(6) in 41, the empty category 45;
    // Key(7) of a second account, owned by the second identity, in no category.
    void Fill() {
        // A failed ASSERT in this helper ends the helper, not the test that called it, so the
        // first failure reported is the one to look at.
        ASSERT_EQ(list_.AddCategory(Category(40, u"home", CZTCateFriendObject::kDefaultCategory)), 40u);
        ASSERT_EQ(list_.AddCategory(Category(41, u"pals")), 41u);
        ASSERT_TRUE(list_.AddRealFriend(RealFriend(kOid)));
        ASSERT_TRUE(list_.AddVirtualFriend(VirtualFriend(Key(5))));
        ASSERT_TRUE(list_.AddVirtualFriend(VirtualFriend(Key(6))));
        // Adding Key(6) filed it in the default category 40. It has to enter 41 before it leaves
        // 40: the other way round, leaving 40 would be its last membership and would remove the
        // friend.
        ASSERT_TRUE(list_.AddVirtualFriendToCategory(41, Key(6)));
        ASSERT_TRUE(list_.DeleteVirtualFriendFromCategory(40, Key(6), false));  // still in 41, so it stays
        ASSERT_EQ(list_.AddCategory(Category(45, u"spare")), 45u);
        ASSERT_TRUE(list_.AddRealFriend(RealFriend(kOid + 1)));
        ASSERT_TRUE(list_.AddVirtualFriend(VirtualFriend(Key(7, kOid + 1, kSecondOwner))));
        // Setup calls are dropped here, so tests that call Fill start with nothing heard and
        // nothing logged.
        me_.Take();
        log_.clear();
    }

    RecordingListener me_;
    VetoingList list_{&me_};
    std::vector<std::string> log_;
};

// Checks which parts of a compound change reach the listener. Nested steps run with the notify
// flag cleared, so the caller hears about the outer change, while the removal of a virtual friend
// ignores the flag.
TEST_F(FriendListTest, CascadesGoSilentlyButTheRemovedVirtualFriendIsAlwaysHeard) {
    ASSERT_TRUE(list_.AddRealFriend(RealFriend(kOid)));
    EXPECT_EQ(me_.Take(), (Heard{"12"}));
    ASSERT_EQ(list_.AddCategory(Category(40, u"home", CZTCateFriendObject::kDefaultCategory)), 40u);
    EXPECT_EQ(me_.Take(), (Heard{"18"}));
    // Filed into the owner's default category as part of the addition: only the list change is heard.
    ASSERT_TRUE(list_.AddVirtualFriend(VirtualFriend(Key(5))));
    EXPECT_EQ(me_.Take(), (Heard{"15"}));
    EXPECT_TRUE(list_.HasMembership(40, Key(5)));

    // The last membership takes the virtual friend and then the account along, without a word of the account.
    ASSERT_TRUE(list_.DeleteVirtualFriendFromCategory(40, Key(5), false));
    // The order counts: the friend's removal (16) is heard before the change of members (20). The
    // account disappears in the same call, yet neither 12 nor 13 is heard.
    EXPECT_EQ(me_.Take(), (Heard{"16 5", "20"}));
    EXPECT_FALSE(list_.HasRealFriend(kOid));
    EXPECT_FALSE(list_.HasVirtualFriend(Key(5)));

    // With the flag cleared only the removal of the virtual friend is heard.
    ASSERT_TRUE(list_.AddRealFriend(RealFriend(kOid)));
    // The second owner has no default category, so Key(9) is in none. A filed friend could not be
    // removed by RemoveVirtualFriend directly.
    ASSERT_TRUE(list_.AddVirtualFriend(VirtualFriend(Key(9, kOid, kSecondOwner))));
    me_.Take();
    list_.SetNotify(0);
    EXPECT_TRUE(list_.RemoveVirtualFriend(Key(9, kOid, kSecondOwner)));
    EXPECT_EQ(list_.AddCategory(Category(41, u"a_#b")), 0u);  // no error text either
    // Two calls were made with the flag at 0. The removal is heard through slot 16, its account
    // goes without 12 or 13, and the refused category name adds no "9 msg24".
    EXPECT_EQ(me_.Take(), (Heard{"16 9"}));
    EXPECT_EQ(list_.GetNotify(), 0u);  // the nested calls gave the flag back as they found it
    list_.SetNotify(1);

    // A real friend removed on its own is heard before the list change; one with a virtual friend stays.
    ASSERT_TRUE(list_.AddRealFriend(RealFriend(kOid + 1)));
    ASSERT_TRUE(list_.AddVirtualFriend(VirtualFriend(Key(3, kOid + 1, kSecondOwner))));
    me_.Take();
    EXPECT_FALSE(list_.RemoveRealFriend(kOid + 1));
    ASSERT_TRUE(list_.AddRealFriend(RealFriend(kOid + 2)));
    me_.Take();
    EXPECT_TRUE(list_.RemoveRealFriend(kOid + 2));
    EXPECT_EQ(me_.Take(), (Heard{"13 " + std::to_string(kOid + 2), "12"}));
}

TEST_F(FriendListTest, HooksRefuseTheirChangesSilentlyOrWithTheirFailureText) {
    Fill();
    // Each change would succeed if its hook allowed it, so the hook is the one reason for the
    // refusal. Slots 9 to 12 and 17 refuse without a text; 16 and 18 report message 18, and 19, 20
    // and 21 report 20, 21 and 22. The row for slot 11 first adds account 78, hence its "12".
    const struct {
        int hook;
        std::function<bool(CZTCateFriendObject&)> change;
        Heard heard;
    } cases[] = {
        {9, [](auto& l) { return l.AddRealFriend(RealFriend(77)); }, {}},
        {10, [](auto& l) { return l.AddVirtualFriend(VirtualFriend(Key(8))); }, {}},
        {11, [](auto& l) { return l.AddRealFriend(RealFriend(78)) && l.RemoveRealFriend(78); }, {"12"}},
        {12, [](auto& l) { return l.RemoveVirtualFriend(Key(7, kOid + 1, kSecondOwner)); }, {}},
        {16, [](auto& l) { return l.MoveVirtualFriend(40, 41, Key(5), false); }, {"9 msg18"}},
        {17, [](auto& l) { return l.AddVirtualFriendToCategory(41, Key(5)); }, {}},
        {18, [](auto& l) { return l.DeleteVirtualFriendFromCategory(41, Key(6), false); }, {"9 msg18"}},
        {19, [](auto& l) { return l.AddCategory(Category(42, u"new")) != 0; }, {"9 msg20"}},
        {20, [](auto& l) { return l.DeleteCategory(45, false); }, {"9 msg21"}},
        {21, [](auto& l) { return l.ChangeCategory(CZTCateFriendObject::kChangeName, Category(41, u"renamed"), false); },
         {"9 msg22"}},
    };
    // The encoded form covers all four containers in a fixed order, so equal bytes mean that a
    // refusal left no trace in any of them.
    const std::vector<uint8_t> before = qtest::Encoded(list_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        list_.refused = {c.hook};
        EXPECT_FALSE(c.change(list_));
        EXPECT_EQ(me_.Take(), c.heard);
        list_.refused.clear();
        // Puts back the one row that leaves something behind, the account 78 whose removal was
        // refused. It must come after refused is cleared, or slot 11 would refuse it again, and
        // before the byte comparison. In the other rows there is no such account and the answer is
        // ignored.
        list_.RemoveRealFriend(78);
        me_.Take();
        EXPECT_BYTES(qtest::Encoded(list_), before);
    }
    list_.refused.clear();
    // Code 0 asks for the removal of a friend in no category: answered 1 even when the hook refuses it.
    list_.refused = {12};
    // The true answer does not prove the removal: here the friend is still stored after it.
    // Callers that need to know have to look the friend up, as the next line does.
    EXPECT_TRUE(list_.DeleteVirtualFriendFromCategory(0, Key(7, kOid + 1, kSecondOwner), false));
    EXPECT_TRUE(list_.HasVirtualFriend(Key(7, kOid + 1, kSecondOwner)));
    list_.refused.clear();
    EXPECT_TRUE(list_.DeleteVirtualFriendFromCategory(0, Key(7, kOid + 1, kSecondOwner), false));
    EXPECT_FALSE(list_.HasVirtualFriend(Key(7, kOid + 1, kSecondOwner)));
}

// The rows share one list and build on each other: "add" creates category 42 for the second owner
// and "delete" takes it away again, while the change of letter case leaves 41 named "Pals" for the
// checks after the loop. Moving a row can change what later rows expect.
TEST_F(FriendListTest, CategoryRulesReportTheirServerMessage) {
    Fill();
    using C = CZTCateFriendObject;
    // Some rows break two rules at once to show which counts: deleting 41 with force still meets
    // the not-empty rule. The unprivileged change of name and flags is refused as a whole, so the
    // byte comparison would also catch a name "gone" stored before the flags were refused.
    const struct {
        const char* what;
        std::function<bool(CZTCateFriendObject&)> change;
        Heard heard;
    } cases[] = {
        {"add a name with _#", [](auto& l) { return l.AddCategory(Category(42, u"a_#")) != 0; }, {"9 msg24"}},
        {"add a name with #_", [](auto& l) { return l.AddCategory(Category(42, u"#_a")) != 0; }, {"9 msg24"}},
        {"add a second default", [](auto& l) { return l.AddCategory(Category(42, u"x", C::kDefaultCategory)) != 0; },
         {"9 msg32"}},
        {"add a taken name", [](auto& l) { return l.AddCategory(Category(42, u"PALS")) != 0; }, {"9 msg23"}},
        {"add a name taken by any owner", [](auto& l) { return l.AddCategory(Category(42, u"Pals", 0, {})) != 0; },
         {"9 msg23"}},
        {"add", [](auto& l) { return l.AddCategory(Category(42, u"pals", 0, kSecondOwner)) != 0; }, {"18"}},
        {"delete an unknown one", [](auto& l) { return l.DeleteCategory(99, true); }, {"9 msg18"}},
        {"delete the default", [](auto& l) { return l.DeleteCategory(40, false); }, {"9 msg28"}},
        {"delete one with members", [](auto& l) { return l.DeleteCategory(41, true); }, {"9 msg19"}},
        {"delete", [](auto& l) { return l.DeleteCategory(42, false); }, {"18"}},
        {"change an unknown one", [](auto& l) { return l.ChangeCategory(C::kChangeName, Category(99, u"x"), true); },
         {"9 msg18"}},
        {"rename with a marker", [](auto& l) { return l.ChangeCategory(C::kChangeName, Category(41, u"x_#"), true); },
         {"9 msg24"}},
        {"rename to a taken name",
         [](auto& l) { return l.ChangeCategory(C::kChangeName, Category(41, u"HOME"), true); }, {"9 msg23"}},
        {"rename in letter case only",
         [](auto& l) { return l.ChangeCategory(C::kChangeName, Category(41, u"Pals"), false); }, {"19"}},
        {"flags without privilege, with a rename",
         [](auto& l) { return l.ChangeCategory(C::kChangeName | C::kChangeFlags, Category(41, u"gone", 0x10), false); },
         {"9 msg27"}},
        {"second byte", [](auto& l) {
             // The name is left empty on purpose. The mask selects the second flags alone, so the
             // empty name must not be stored, and the check after the loop finds "Pals" still
             // there. No privilege is needed for this field, unlike for the category flags.
             CZTCategoryInfo info = Category(41, u"");
             info.secondFlags = 9;
             return l.ChangeCategory(C::kChangeSecondFlags, info, false);
         }, {"19"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = qtest::Encoded(list_);
        const bool changed = c.change(list_);
        // Derives the expected answer from the expected calls: success is heard as one entry of
        // slot 18 or 19, a refusal as one of slot 9. "18" begins with '1' and passes, "9 msg24"
        // begins with '9' and does not.
        EXPECT_EQ(changed, c.heard.size() == 1 && c.heard[0][0] != '9');
        EXPECT_EQ(me_.Take(), c.heard);
        if (!changed) {
            EXPECT_BYTES(qtest::Encoded(list_), before);
        }
    }
    EXPECT_EQ(list_.FindCategory(41)->name.view(), u"Pals");
    EXPECT_EQ(list_.FindCategory(41)->secondFlags, 9);

    // 50 categories in all: a further one is refused, a default one still comes in.
    for (uint32_t code = 100; list_.categories().size() < 50; ++code) {
        ASSERT_EQ(list_.AddCategory(Category(code, plat::Widen("c" + std::to_string(code)).c_str())), code);
    }
    me_.Take();
    EXPECT_EQ(list_.AddCategory(Category(300, u"one more")), 0u);
    EXPECT_EQ(me_.Take(), (Heard{"9 msg17"}));
    // The second owner has no default yet, so this one comes in as number 51 even though the plain
    // category just before it was refused.
    EXPECT_EQ(list_.AddCategory(Category(301, u"second home", 0x1D, kSecondOwner)), 301u);
    EXPECT_EQ(list_.FindCategory(301)->categoryFlags, 0x07);  // (0x1D & 0xE7) | 0x03
}

// Moving the default is one change to two categories. If the hook refuses it, both must be as
// before, or the owner would be left with two defaults or with none.
TEST_F(FriendListTest, MakingACategoryTheDefaultTakesTheFlagFromTheOldOneOrRestoresBoth) {
    Fill();
    using C = CZTCateFriendObject;
    list_.refused = {21};
    // The new flags ask for default, so category 40 has to give its flag up for 41 to take it. The
    // refusal must undo both sides: 40 is still 0x03 and 41 still 0x00.
    EXPECT_FALSE(list_.ChangeCategory(C::kChangeFlags, Category(41, u"", 0x19), true));
    EXPECT_EQ(me_.Take(), (Heard{"9 msg22"}));
    EXPECT_EQ(list_.FindCategory(40)->categoryFlags, 0x03);
    EXPECT_EQ(list_.FindCategory(41)->categoryFlags, 0x00);

    list_.refused.clear();
    EXPECT_TRUE(list_.ChangeCategory(C::kChangeFlags, Category(41, u"", 0x19), true));
    EXPECT_EQ(me_.Take(), (Heard{"19"}));
    // 0x19 loses 0x10 and 0x08 to the mask, which leaves 0x01, and becomes 0x03.
    EXPECT_EQ(list_.FindCategory(41)->categoryFlags, 0x03);  // (0x19 & 0xE7) | 0x03
    // The old default loses the undeletable bit along with the default one, going from 0x03 to
    // 0x00, so it can be deleted like an ordinary category from now on.
    EXPECT_EQ(list_.FindCategory(40)->categoryFlags, 0x00);
    EXPECT_EQ(list_.FindDefaultCategory(kOwner)->categoryCode, 41u);
    // Privileged renames pass flag 0x04; others do not.
    ASSERT_TRUE(list_.ChangeCategory(C::kChangeFlags, Category(40, u"", 0x04), true));
    EXPECT_FALSE(list_.ChangeCategory(C::kChangeName, Category(40, u"fixed"), false));
    EXPECT_EQ(list_.LastError(), kErrorCategoryUnrenamable);
    EXPECT_TRUE(list_.ChangeCategory(C::kChangeName, Category(40, u"fixed"), true));
}

// Pairs each refusal with what the user is told and what is logged, as the two do not go together:
// some refusals do both, some only one of them. In the move rows nothing is logged.
TEST_F(FriendListTest, MembershipRulesWriteTheirCheckLogLinesAndTexts) {
    Fill();
    ASSERT_EQ(list_.AddCategory(Category(42, u"closed", CZTCateFriendObject::kClosedToNew)), 42u);
    ASSERT_EQ(list_.AddCategory(Category(43, u"keeps", CZTCateFriendObject::kKeepsMembers)), 43u);
    ASSERT_EQ(list_.AddCategory(Category(44, u"theirs", 0, kSecondOwner)), 44u);
    // Key(5) is now in 40 and 43. The second membership lets the forced delete from 43 go through
    // later without removing the friend.
    ASSERT_TRUE(list_.AddVirtualFriendToCategory(43, Key(5)));
    me_.Take();
    const std::string tail = ", LoginID : me, CategoryCode : ";
    // Builds the complete expected line, with the owner and oid of kOwner and kOid written out as
    // decimals: 131073 is 0x20001. Only the category code and the virtual number vary, so it suits
    // keys made by Key(n) alone.
    const auto line = [&](const char* what, uint32_t code, uint32_t vid) {
        return std::string(what) + tail + std::to_string(code) +
               ", keyOwner.uGameCode : 131073, keyOwner.uVirtualIDcode : 1, keyVirtual.uGameCode : 131073, "
               "keyVirtual.uVirtualIDcode : " + std::to_string(vid) + ", Friend oid : 30064771081";
    };
    // Rows depend on order: "add" needs Key(5) outside 41, and the later delete rows count on its
    // other memberships. In "move where it is" the friend is not in the source 40 at all, yet the
    // answer is message 25, about the target. Another owner's category is a silent refusal for an
    // addition but message 18 for a move.
    const struct {
        const char* what;
        std::function<bool(CZTCateFriendObject&)> change;
        bool result;
        Heard heard;
        std::vector<std::string> logged;
    } cases[] = {
        {"add with an identity word 0", [](auto& l) { return l.AddVirtualFriendToCategory(41, Key(0)); }, false, {},
         {line("AddVirtualFriendToCategory Error[NULLInfo]", 41, 0)}},
        {"add to code 0", [](auto& l) { return l.AddVirtualFriendToCategory(0, Key(5)); }, false, {},
         {line("AddVirtualFriendToCategory Error[NULLInfo]", 0, 5)}},
        {"add to an unknown one", [](auto& l) { return l.AddVirtualFriendToCategory(99, Key(5)); }, false,
         {"9 msg18"}, {line("AddVirtualFriendToCategory Error[InvalidCategoryInfo]", 99, 5)}},
        {"add to a closed one", [](auto& l) { return l.AddVirtualFriendToCategory(42, Key(5)); }, false,
         {"9 msg30"}, {}},
        {"add to another owner's", [](auto& l) { return l.AddVirtualFriendToCategory(44, Key(5)); }, false, {},
         {line("AddVirtualFriendToCategory Error[MissmatchKeyOwner]", 44, 5)}},
        {"add again", [](auto& l) { return l.AddVirtualFriendToCategory(40, Key(5)); }, false, {"9 msg25"}, {}},
        {"add an unknown friend", [](auto& l) { return l.AddVirtualFriendToCategory(41, Key(8)); }, false,
         {"9 msg26"}, {line("AddVirtualFriendToCategory Error[InvalidVirtualFriend]", 41, 8)}},
        {"add", [](auto& l) { return l.AddVirtualFriendToCategory(41, Key(5)); }, true, {"20"}, {}},
        {"delete with an identity word 0",
         [](auto& l) { return l.DeleteVirtualFriendFromCategory(41, Key(0), false); }, false, {},
         {line("DeleteVirtualFriendFromCategory Error[NULLInfo]", 41, 0)}},
        {"delete from code 0 while filed", [](auto& l) { return l.DeleteVirtualFriendFromCategory(0, Key(5), false); },
         false, {"9 msg18"}, {line("DeleteVirtualFriendFromCategory Error[InvalidCategoryInfo]", 0, 5)}},
        {"delete from one that keeps", [](auto& l) { return l.DeleteVirtualFriendFromCategory(43, Key(5), false); },
         false, {"9 msg31"}, {}},
        {"delete from one it is not in",
         [](auto& l) { return l.DeleteVirtualFriendFromCategory(42, Key(5), false); }, false, {"9 msg18"}, {}},
        {"delete, forced", [](auto& l) { return l.DeleteVirtualFriendFromCategory(43, Key(5), true); }, true, {"20"},
         {}},
        {"move from an unknown one", [](auto& l) { return l.MoveVirtualFriend(99, 41, Key(6), false); }, false,
         {"9 msg18"}, {}},
        {"move into a closed one", [](auto& l) { return l.MoveVirtualFriend(41, 42, Key(6), false); }, false,
         {"9 msg30"}, {}},
        {"move where it is", [](auto& l) { return l.MoveVirtualFriend(40, 41, Key(6), false); }, false, {"9 msg25"},
         {}},
        {"move to another owner's", [](auto& l) { return l.MoveVirtualFriend(41, 44, Key(6), false); }, false,
         {"9 msg18"}, {}},
        {"move, forced into a closed one", [](auto& l) { return l.MoveVirtualFriend(41, 42, Key(6), true); }, true,
         {"18"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.change(list_), c.result);
        EXPECT_EQ(me_.Take(), c.heard);
        // The log is emptied as it is compared, so a line written by one row cannot satisfy or
        // spoil the next.
        EXPECT_EQ(std::exchange(log_, {}), c.logged);
    }
    // A move only checks: the friend is still where it was.
    EXPECT_TRUE(list_.HasMembership(41, Key(6)));
    // The permitted move was heard as "18", not as the "20" of a membership change, so a true
    // answer does not mean that the friend has moved.
    EXPECT_FALSE(list_.HasMembership(42, Key(6)));

    // Without a listener the log names no login.
    CZTCateFriendObject alone;
    std::vector<std::string> lines;
    // Only the check-log link is set. The refusal used here is a silent one, so no message text is
    // needed.
    alone.SetLinks({.checkLog = [&](std::u16string_view l) { lines.push_back(plat::Narrow(l)); }});
    EXPECT_FALSE(alone.AddVirtualFriendToCategory(0, Key(5)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("AddVirtualFriendToCategory Error[NULLInfo], LoginID : [EMPTY], CategoryCode : 0,"))
        << lines[0];
}

// The bits of the mask add up: flags 1, word 2, status 4, address 8 and date 128. A known friend's
// update is heard even when the mask is 0, and the hint is 0 in the one row whose stored status
// was 0.
TEST_F(FriendListTest, RealFriendUpdatesReportTheirMaskAndHint) {
    using U = CZTRealFriendUpdate;
    plat::SystemTime date{};
    date.wYear = 2026;
    date.wMonth = 12;
    date.wDay = 16;
    // A date needs its month and day as well as a set flag to be taken over; this copy fails on
    // the day alone.
    plat::SystemTime noDay = date;
    noDay.wDay = 0;
    // Going offline (14) from status 10 clears the address, so the mask is 4 + 8 = 12, and an
    // address given in the same update is lost as well. From status 0 the address stays and the
    // mask is 4. Away (13) keeps the address but still takes the virtual friends offline. A stored
    // 16 is not replaced, so the virtual friends keep their state too.
    const struct {
        const char* what;
        uint32_t storedStatus;
        U update;
        std::string heard;   // the real-friend change
        uint32_t status;     // stored afterwards
        uint32_t address;    // stored local address afterwards
        bool virtualsOffline;
    } cases[] = {
        {"status", 10, U{.status = 11}, "14 4 1", 11, 1, false},
        {"offline from online", 10, U{.status = 14}, "14 12 1", 14, 0, true},
        {"offline from unknown", 0, U{.status = 14}, "14 4 0", 14, 1, true},
        {"away", 10, U{.status = 13}, "14 4 1", 13, 1, true},
        {"16 stays", 16, U{.status = 14}, "14 0 1", 16, 1, false},
        {"nothing new still heard", 10, U{.status = 10, .flags = 0}, "14 0 1", 10, 1, false},
        {"flags and word", 10, U{.flags = 3, .word = u"hi"}, "14 3 1", 10, 1, false},
        {"address", 10, U{.position = U::Position{7, 8, 9}}, "14 8 1", 10, 7, false},
        {"address while offline", 14, U{.position = U::Position{7, 8, 9}}, "14 0 1", 14, 1, false},
        {"offline with a new address", 10, U{.status = 14, .position = U::Position{7, 8, 9}}, "14 12 1", 14, 0, true},
        {"date", 10, U{.date = U::Date{date, 1}}, "14 128 1", 10, 1, false},
        {"date without a day", 10, U{.date = U::Date{noDay, 1}}, "14 0 1", 10, 1, false},
        {"date without its flag", 10, U{.date = U::Date{date, 0}}, "14 0 1", 10, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each row keeps the stored status and address independent of the row
        // before. It reports to the fixture's listener, which is why me_ is emptied after the
        // setup.
        CZTCateFriendObject list(&me_);
        CZTRealFriendInfo real = RealFriend(kOid, c.storedStatus);
        real.localAddress = 1;
        ASSERT_TRUE(list.AddRealFriend(real));
        CZTVirtualFriendInfo online = VirtualFriend(Key(5));
        online.state = 2;
        ASSERT_TRUE(list.AddVirtualFriend(online));
        me_.Take();
        EXPECT_TRUE(list.UpdateRealFriend(kOid, c.update));
        // Exactly one entry is expected. In the rows where Key(5) drops from state 2 to 0 a "17"
        // entry would show that the nested update was not silenced.
        EXPECT_EQ(me_.Take(), (Heard{c.heard}));  // the virtual friends go offline silently
        EXPECT_EQ(me_.lastRealFriend, kOid);
        EXPECT_EQ(list.FindRealFriend(kOid)->status, c.status);
        EXPECT_EQ(list.FindRealFriend(kOid)->localAddress, c.address);
        EXPECT_EQ(list.FindVirtualFriend(Key(5))->state, c.virtualsOffline ? 0u : 2u);
    }
    CZTCateFriendObject list(&me_);
    EXPECT_FALSE(list.UpdateRealFriend(kOid, {.status = 11}));

    // A change notice selects its fields by mask.
    ASSERT_TRUE(list.AddRealFriend(RealFriend(kOid, 10)));
    // The source also differs in status (12 against 10) and flags. Neither is selected by the
    // mask, so the stored status must stay 10 while the word changes.
    CZTRealFriendInfo source = RealFriend(kOid, 12, 5);
    source.Word = u"word";
    me_.Take();
    EXPECT_TRUE(list.ApplyRealFriendChange(kRealFriendWordChanged, source));
    EXPECT_EQ(me_.Take(), (Heard{"14 2 1"}));
    EXPECT_EQ(list.FindRealFriend(kOid)->status, 10u);
    EXPECT_EQ(list.FindRealFriend(kOid)->Word.view(), u"word");
}

// The bits are flags 1, state 2, nickname 4, position 8, level 16, flag 0x20 as 32 and the texts
// as 64. As for accounts, an update that changes nothing is still heard, with mask 0.
TEST_F(FriendListTest, VirtualFriendUpdatesReportTheirMask) {
    using U = CZTVirtualFriendUpdate;
    // State 3 ignores the nickname given with it and clears the position: 2 + 8 = 10. State 1
    // clears the position but takes the nickname: 2 + 4 + 8 = 14. Nicknames are compared ignoring
    // case, positions exactly. A new level sets its flag bits and 0x10, so 0x100 becomes 0x310;
    // with the same level the given bits are ignored.
    const struct {
        const char* what;
        U update;
        std::string heard;
        uint32_t state;
        const char16_t* nickName;
        const char16_t* position;
        uint32_t statusFlags;
    } cases[] = {
        {"state 3 drops the nickname and the position", {.state = 3, .szNickName = u"new"}, "17 10 5", 3, u"nick", u"",
         0x100},
        {"state 1 keeps the nickname change", {.state = 1, .szNickName = u"new"}, "17 14 5", 1, u"new", u"", 0x100},
        {"state 2", {.state = 2}, "17 0 5", 2, u"nick", u"pos", 0x100},
        {"nickname in other case", {.szNickName = u"NICK"}, "17 0 5", 2, u"nick", u"pos", 0x100},
        {"position exact", {.position = u"Pos"}, "17 8 5", 2, u"nick", u"Pos", 0x100},
        {"level with its flag bits", {.level = 4, .levelFlags = 0x200}, "17 16 5", 2, u"nick", u"pos", 0x310},
        {"same level", {.level = 3, .levelFlags = 0x200}, "17 0 5", 2, u"nick", u"pos", 0x100},
        {"flag 0x20", {.setFlag20 = 1}, "17 32 5", 2, u"nick", u"pos", 0x120},
        {"texts", {.fourthText = u"MEMO", .metaData = u"m"}, "17 64 5", 2, u"nick", u"pos", 0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CZTCateFriendObject list(&me_);
        ASSERT_TRUE(list.AddRealFriend(RealFriend(kOid)));
        CZTVirtualFriendInfo info = VirtualFriend(Key(5), 0x100);
        info.state = 2;
        info.szNickName = u"nick";
        info.position = u"pos";
        info.level = 3;
        ASSERT_TRUE(list.AddVirtualFriend(info));
        me_.Take();
        EXPECT_TRUE(list.UpdateVirtualFriend(Key(5), c.update));
        EXPECT_EQ(me_.Take(), (Heard{c.heard}));
        const CZTVirtualFriendInfo& stored = *list.FindVirtualFriend(Key(5));
        EXPECT_EQ(stored.state, c.state);
        EXPECT_EQ(stored.szNickName.view(), c.nickName);
        EXPECT_EQ(stored.position.view(), c.position);
        EXPECT_EQ(stored.statusFlags, c.statusFlags);
    }

    CZTCateFriendObject list(&me_);
    ASSERT_TRUE(list.AddRealFriend(RealFriend(kOid)));
    ASSERT_TRUE(list.AddVirtualFriend(VirtualFriend(Key(5))));
    ASSERT_TRUE(list.AddVirtualFriend(VirtualFriend(Key(6))));
    me_.Take();
    // Lookups accept a key with zero parts, updates do not. A wildcard here would change whichever
    // friend happens to come first.
    EXPECT_FALSE(list.UpdateVirtualFriend(Partial(kOid), {.state = 2}));  // only an exact key
    // The flags alone, then flags and state; an unknown friend's flags end the change.
    CZTVirtualFriendInfo source = VirtualFriend(Key(5), 0x41);
    source.state = 2;
    EXPECT_TRUE(list.ApplyVirtualFriendChange(kVirtualFriendFlagsChanged, source));
    EXPECT_EQ(me_.Take(), (Heard{"17 1 5"}));
    EXPECT_TRUE(list.ApplyVirtualFriendChange(kVirtualFriendFlagsChanged | kVirtualFriendStateChanged, source));
    // The flags are still 0x41 from the call before, so nothing is heard of them and just the
    // state change is reported.
    EXPECT_EQ(me_.Take(), (Heard{"17 2 5"}));  // the flags were already so
    source.key = Key(9);
    // With an unknown key the flags step fails and the state step must not run; the empty record
    // on the next line shows that nothing was reported.
    EXPECT_FALSE(list.ApplyVirtualFriendChange(kVirtualFriendFlagsChanged | kVirtualFriendStateChanged, source));
    EXPECT_TRUE(me_.Take().empty());
    // Every virtual friend of the account, or the one identity given.
    EXPECT_TRUE(list.SetVirtualFriendsStatus(kOid, {0x20001, 6}, 1));
    EXPECT_EQ(me_.Take(), (Heard{"17 2 6"}));
    // An identity left all zero selects both friends, and each is reported separately in key
    // order. Key(5) goes from 2 to 0 and Key(6) from 1 to 0, so both have the state bit.
    EXPECT_TRUE(list.SetVirtualFriendsStatus(kOid, {}, 0));
    EXPECT_EQ(me_.Take(), (Heard{"17 2 5", "17 2 6"}));
    EXPECT_FALSE(list.SetVirtualFriendsStatus(kOid + 1, {}, 0));
}

// A combined record merges the account and one of its identities. Fill provides two identities
// under one account, so the same account data can be seen through an online and an offline one.
TEST_F(FriendListTest, CombinedRecordsJoinTheAccountAndTheIdentity) {
    Fill();
    // The record is written straight through the pointer, past UpdateRealFriend, so no rule runs
    // and nothing is heard. The oid must stay kOid because the map files the record under it.
    CZTRealFriendInfo real = RealFriend(kOid, 11, 0x3);
    real.szLoginID = u"pal";
    real.date.wYear = 2025;
    real.dateFlag = 1;
    *list_.FindRealFriend(kOid) = real;
    CZTVirtualFriendInfo update = VirtualFriend(Key(5), 0x40);
    update.state = 2;
    update.level = 8;
    ASSERT_TRUE(list_.ApplyVirtualFriendChange(kVirtualFriendFlagsChanged | kVirtualFriendStateChanged |
                                                   kVirtualFriendLevelChanged, update));

    CZTFriendInfo info;
    ASSERT_TRUE(list_.GetFriendInfo(Key(5), info));
    EXPECT_EQ(info.szLoginID.view(), u"pal");
    EXPECT_EQ(info.userKey, kOid);
    EXPECT_EQ(info.key, Key(5));
    // The flags of both halves are combined with OR: 0x3 from the account, 0x40 from the identity
    // and 0x10 set by the new level, giving 0x53.
    EXPECT_EQ(info.flags, 0x3u | 0x40u | 0x10u);  // the account's and the identity's (the level set 0x10)
    EXPECT_EQ(info.virtualFlag, 1);
    EXPECT_EQ(info.level, 8u);
    EXPECT_EQ(info.status, 11u);
    EXPECT_EQ(info.date.wYear, 2025);
    EXPECT_EQ(info.dateFlag, 1);
    EXPECT_EQ(info.fourthText.view(), u"memo");
    ASSERT_TRUE(list_.GetFriendInfo(Key(6), info));
    // The account's status is 11, but this identity has state 0, so the combined record shows 14.
    // Status in a combined record therefore depends on the identity as well as the account.
    EXPECT_EQ(info.status, 14u);  // an identity of state 0 shows offline
    EXPECT_EQ(info.virtualFlag, 0);
    EXPECT_FALSE(list_.GetFriendInfo(Key(8), info));

    // The vector starts with three blank entries so that both outcomes can be seen: a failed call
    // leaves all three, a successful one replaces them instead of appending.
    std::vector<CZTFriendInfo> friends(3);
    EXPECT_FALSE(list_.GetFriendInfosOfRealFriend(kOid + 9, friends));
    EXPECT_EQ(friends.size(), 3u);  // untouched
    ASSERT_TRUE(list_.GetFriendInfosOfRealFriend(kOid, friends));
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_EQ(friends[0].key, Key(5));
    EXPECT_EQ(friends[1].key, Key(6));

    CZTCateFriendInfo category;
    EXPECT_FALSE(list_.GetCategoryWithFriends(99, category));
    ASSERT_TRUE(list_.GetCategoryWithFriends(41, category));
    EXPECT_EQ(category.categoryCode, 41u);
    EXPECT_EQ(category.name.view(), u"pals");
    ASSERT_EQ(category.friends.size(), 1u);
    EXPECT_EQ(category.friends[0].key, Key(6));

    std::vector<CZTCateFriendInfo> categories;
    ASSERT_TRUE(list_.GetCategoryFriendLists(categories, 0, 0));
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_EQ(categories[2].categoryCode, 45u);
    ASSERT_TRUE(list_.AddCategory(Category(46, u"theirs", 0, kSecondOwner)));
    // The vector still holds the three categories of the previous call. One entry afterwards shows
    // that the result is replaced and that the owner's number is matched, since all four
    // categories share the game code.
    ASSERT_TRUE(list_.GetCategoryFriendLists(categories, 0x20001, 2));
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].categoryCode, 46u);

    // Friends in no category: Key(7) belongs to the second identity; 0x99 is registered as 0x20001.
    const struct {
        // 0x99 is translated to 0x20001 first and so finds the second owner's friend. {0x20001, 0}
        // takes the first owner identity of that game, number 1, whose friends are all filed, so
        // nothing is listed. An owner that does not exist also gives an empty list; the call
        // answers true in each row.
        uint32_t gameCode, virtualIDcode;
        size_t count;
    } uncategorized[] = {{0x99, 2, 1}, {0x20001, 2, 1}, {0x20001, 0, 0}, {0x30001, 2, 0}, {0, 0, 1}};
    for (const auto& c : uncategorized) {
        ASSERT_TRUE(list_.GetFriendInfoList(friends, c.gameCode, c.virtualIDcode));
        ASSERT_EQ(friends.size(), c.count) << c.gameCode << " " << c.virtualIDcode;
        if (c.count) {
            EXPECT_EQ(friends[0].key, Key(7, kOid + 1, kSecondOwner));
        }
    }

    // A membership decoded for a friend that is not there lists no record.
    CZTCateFriendWireForm form = list_.WireForm();
    // AddVirtualFriendToCategory would refuse an unknown friend, so the membership is put in
    // through the wire form, which applies no such rule. Key(9) then has a membership without a
    // virtual friend, and the category's list has to skip it.
    form.memberships.push_back({41, Key(9)});
    list_.Load(form);
    ASSERT_TRUE(list_.GetCategoryWithFriends(41, category));
    EXPECT_EQ(category.friends.size(), 1u);
}

TEST_F(FriendListTest, PresenceResetConsistencyAndNicknames) {
    Fill();
    EXPECT_TRUE(list_.IsConsistent());
    // 0x1F3 has bits above and within the low four. The reset keeps 0x1F3 & 0xF = 0x3, so the
    // upper ones must go.
    CZTVirtualFriendInfo info = VirtualFriend(Key(4), 0x1F3);
    info.state = 2;
    info.position = u"pos";
    info.szNickName = u"Nick";
    ASSERT_TRUE(list_.AddVirtualFriend(info));
    list_.FindRealFriend(kOid)->localAddress = 5;
    me_.Take();
    list_.ResetPresence();
    // The reset alters both kinds of friend but reports nothing, so whoever shows the list has to
    // refresh it without being told.
    EXPECT_TRUE(me_.Take().empty());
    EXPECT_EQ(list_.FindRealFriend(kOid)->status, 0u);
    EXPECT_EQ(list_.FindRealFriend(kOid)->localAddress, 0u);
    const CZTVirtualFriendInfo& reset = *list_.FindVirtualFriend(Key(4));
    EXPECT_EQ(reset.state, 0u);
    EXPECT_EQ(reset.statusFlags, 0x3u);
    EXPECT_EQ(reset.position.view(), u"");

    CZTVirtualFriendKey found;
    // The two numbers are merely required to be non-zero: 1 and 1 match neither the game code nor
    // the number of Key(4), and it is found all the same.
    EXPECT_TRUE(list_.FindVirtualFriendKeyByNickname(1, 1, u"Nick", found));
    EXPECT_EQ(found, Key(4));
    EXPECT_FALSE(list_.FindVirtualFriendKeyByNickname(1, 1, u"nick", found));  // exact
    EXPECT_FALSE(list_.FindVirtualFriendKeyByNickname(0, 1, u"Nick", found));
    EXPECT_FALSE(list_.FindVirtualFriendKeyByNickname(1, 1, u"", found));

    // A virtual friend without its account, an account without a virtual friend, a member of no category.
    const struct {
        const char* what;
        // Breaks one link between the containers. It works on the wire form because Load takes
        // such data as it is, where the list's own calls would refuse an unknown category.
        std::function<void(CZTCateFriendWireForm&)> spoil;
    } cases[] = {
        {"virtual friend alone", [](auto& f) { f.virtualFriends.push_back(VirtualFriend(Key(1, kOid + 5))); }},
        {"account alone", [](auto& f) { f.realFriends.push_back(RealFriend(kOid + 5)); }},
        {"member of no category", [](auto& f) { f.memberships.push_back({77, Key(5)}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CZTCateFriendObject list;
        CZTCateFriendWireForm form = list_.WireForm();
        // Loading the good form first shows that the inconsistency comes from the one spoiled
        // element. The second Load empties the list before filling it, so nothing is left over
        // from the first.
        list.Load(form);
        EXPECT_TRUE(list.IsConsistent());
        c.spoil(form);
        list.Load(form);
        EXPECT_FALSE(list.IsConsistent());
    }
}

// ---- the "cf" section ----

std::vector<uint8_t> U32(uint32_t v) {
    // Builds a count as it stands in the body, for example 41 as 29 00 00 00.
    std::vector<uint8_t> bytes;
    qtest::PutU32(bytes, v);
    return bytes;
}

// Two categories, two virtual friends of one account, each filed in one category: the second
// category added holds the lower code, so array order and code order differ.
void FillSmall(CZTCateFriendObject& list) {
    // Neither category is a default one, so new friends are not filed anywhere on their own and
    // each ends up with exactly the one membership given below. Flag 0x20 has no rule attached; it
    // gives the second category a flags byte that can be recognized in the encoded bytes.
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
    // An empty list is not an empty body: the four zero counts are still written, 16 bytes in all.
    EXPECT_EQ(qtest::Encoded(empty), qtest::Section("cf", 1, qtest::Hex("00000000 00000000 00000000 00000000")));

    CZTCateFriendObject list;
    FillSmall(list);
    // The first category reads: code 0x29 (41), owner game 0x20001, owner number 1, name length
    // 8...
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
    // Hides the file's constant of the same name within this test and differs from kOwner in the
    // game code too.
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
    // Code 7 is added before 3, so a decoder that sorted the categories by code would be caught
    // below.
    for (uint32_t code : {7u, 3u}) {
        CZTCategoryInfo category;
        qtest::FillRandomly(category, code);
        category.categoryCode = code;
        category.ownerGameCode = kOwner.uGameCode;
        category.ownerVirtualIDcode = kOwner.uVirtualIDcode;
        category.name = code == 7 ? u"seven" : u"three";
        // Replaces the random flags, which could make the category a default one or close it to
        // new friends; either would upset the memberships added below.
        category.categoryFlags = 0x20;
        ASSERT_EQ(list.AddCategory(category), code);
    }
    // Only identity 1 belongs to the categories' owner, so it is the one that can be filed. The
    // second account's friend goes to 3 and the others to 7, which leaves category 3 with a single
    // member.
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
    // The copy constructor is deleted, so the copy is declared first and then assigned. Its own
    // members must not point into the source's map.
    copy = list;
    EXPECT_EQ(qtest::Encoded(copy), bytes);
}

TEST(CateFriendWireTest, OfRepeatedKeysTheFirstWinsAndEveryMembershipStays) {
    CZTRealFriendInfo first = RealFriend(kOid, 10), second = RealFriend(kOid, 14);
    CZTVirtualFriendInfo v1 = VirtualFriend(Key(5), 0, u"one"), v2 = VirtualFriend(Key(5), 0, u"two");
    // Code 0x29 is 41 and the key is Key(5). The section is put together by hand because a list
    // refuses repeated keys and repeated memberships, so it could not encode them itself.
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
    // Takes the body without its section header. The damaged bodies are wrapped in a new section
    // below, so the damage lies inside the body and not in the outer length.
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
    // A count of 0xFFFFFFFF must be refused because the bytes left cannot hold that many elements.
    // In the second row three empty containers come first, so the membership count is tested on
    // its own.
    std::vector<Case> cases = {
        {"huge real-friend count", qtest::Join({U32(0xFFFFFFFF), realFriend})},
        {"huge membership count", qtest::Hex("00000000 00000000 00000000 FFFFFFFF 00")},
        {"another record's tag", qtest::Join({U32(1), foreignTag, U32(0), U32(0), U32(0)})},
        {"a record running past the body", qtest::Join({U32(1), pastTheBody})},
        {"an empty body", {}},
    };
    // Every cut of a good body: a count, a record or a membership that is not all there.
    for (size_t size = 1; size < good.size(); ++size) {
        // Starts at 1 because the empty body has its own row, and stops one byte short of the
        // whole body, which would decode.
        cases.push_back({"cut to " + std::to_string(size), std::vector<uint8_t>(good.begin(), good.begin() + size)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZTCateFriendObject list;
        // The list is filled first, so finding it empty afterwards proves that a failed decode
        // clears what was there.
        FillSmall(list);
        EXPECT_EQ(qtest::DecodeFrom(list, qtest::Section("cf", 1, c.body)), 0);
        const CZTCateFriendWireForm form = list.WireForm();
        EXPECT_TRUE(form.realFriends.empty() && form.virtualFriends.empty() && form.categories.empty() &&
                    form.memberships.empty());
    }

    // Another section's tag is not read at all.
    CZTCateFriendObject list;
    FillSmall(list);
    // Unlike a damaged "cf" body, a foreign tag leaves the list as it was: the answer is 0 in both
    // cases, so it does not tell whether the old content is gone.
    EXPECT_EQ(qtest::DecodeFrom(list, qtest::Section("cg", 1, good)), 0);
    EXPECT_TRUE(list.FindRealFriend(kOid));
}

}  // namespace
