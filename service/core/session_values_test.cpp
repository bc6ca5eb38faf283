/*
 * Checks the store through its public calls: first the life of single entries and their owners,
 * then the length cuts and the entry limit. Both tests work on a fresh store, and their steps
 * build on the entries left by the steps before.
 */
#include "service/core/session_values.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionValueStoreTest, SetGetRemoveAndOwners) {
    SessionValueStore store;
    std::u16string value = u"untouched";
    EXPECT_EQ(store.Set(u"k", u"", 10), 0u);  // absent and empty: nothing stored
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(store.Get(u"k", value), 0u);
    EXPECT_EQ(value, u"untouched");

    EXPECT_EQ(store.Set(u"k", u"one", 10), 1u);
    EXPECT_EQ(store.Set(u"K", u"upper", 20), 1u);  // case matters
    EXPECT_EQ(store.Set(u"k", u"two", 20), 1u);    // the first writer stays the owner
    ASSERT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(store.entries()[0].owner, 10u);
    EXPECT_EQ(store.Get(u"k", value), 1u);
    EXPECT_EQ(value, u"two");
    EXPECT_EQ(store.Get(u"K", value), 1u);
    EXPECT_EQ(value, u"upper");

    // Process 30 wrote neither entry, yet its empty value removes the key: Set doesn't compare
    // owners.
    EXPECT_EQ(store.Set(u"k", u"", 30), 1u);  // present and empty: removed
    EXPECT_FALSE(store.Find(u"k"));
    EXPECT_EQ(store.Set(u"a", u"x", 20), 1u);
    EXPECT_EQ(store.Set(u"b", u"y", 40), 1u);
    // Owner 20 holds "K" and "a" by now, so two entries go and only "b" of owner 40 is left.
    store.RemoveOwnedBy(20);  // exactly that owner's entries
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(store.entries()[0].key, u"b");
    EXPECT_FALSE(store.FindByOwner(0));
    EXPECT_FALSE(store.Remove(5));
}

TEST(SessionValueStoreTest, KeysAndValuesAreCutAndTheStoreIsBounded) {
    SessionValueStore store;
    const std::u16string longKey(40, u'k'), longValue(300, u'v');
    EXPECT_EQ(store.Set(longKey, longValue, 1), 1u);
    EXPECT_EQ(store.entries()[0].key.size(), 31u);
    EXPECT_EQ(store.entries()[0].value.size(), 255u);
    std::u16string value;
    EXPECT_EQ(store.Get(longKey, value), 1u);  // the same cut finds it

    // The long key already takes one place, so 1023 distinct keys bring the store to exactly 1024.
    for (std::size_t i = 1; i < SessionValueStore::kMaxEntries; ++i)
        ASSERT_EQ(store.Set(u"key" + std::u16string(1, char16_t(0x100 + i)), u"v", 1), 1u);
    EXPECT_EQ(store.Set(u"one too many", u"v", 1), 0u);
    EXPECT_EQ(store.Set(longKey, u"changed", 1), 1u);  // existing keys still change
    // Removing an entry frees its place, which the next new key takes.
    EXPECT_EQ(store.Set(longKey, u"", 1), 1u);
    EXPECT_EQ(store.Set(u"one too many", u"v", 1), 1u);
}

}  // namespace
