// A user's changes: categories and the friends filed in them, virtual friends, profile texts and
// waiting notes, their bounds, and the round trip through the kept packets.
#include "testpeers/messenger/user_state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qmsg {
namespace {

// A change of the game identity 0x20001/5.
std::unique_ptr<CVirtualUserInfoPacket, ReleasePacket> Identity(uint32_t kind) {
    std::unique_ptr<CVirtualUserInfoPacket, ReleasePacket> p(new CVirtualUserInfoPacket);
    p->kind = kind;
    p->gameCode = 0x20001;
    p->virtualID = 5;
    // Each kind's packet has all fields filled, but the values differ by kind: only kind 9 says
    // Ace and only kind 3 says castle. A field that changes under the wrong kind therefore shows
    // up in the comparison.
    p->nickname = kind == 9 ? u"Ace" : u"Hero";
    p->position = kind == 3 ? u"castle" : u"town";
    p->level = 12;
    p->metaData = u"meta";
    return p;
}

// The member order is what the brace lists in the tests rely on: {6, 1, 50, 2} is kind 6, category
// 1, friend key 50, target category 2.
struct Category {
    uint32_t kind = 0;
    uint32_t code = 0;
    uint64_t friendKey = 0;
    uint32_t target = 0;
    const char16_t* name = u"";
    uint32_t subKind = 0;

    // Applies the request; the code the state gave back, or 0 when it was refused.
    uint32_t To(UserState& state) const {
        CCategoryInfoPacket p;
        p.kind = kind;
        p.subKind = subKind;
        p.category.categoryCode = code;
        p.category.name = name;
        p.category.categoryFlags = 0x10;
        p.friendKey = friendKey;
        p.friendKeyParts[0] = 7;
        // Derived from the key, so friend 50 has the id 51, which the round trip test checks for.
        p.friendId = friendKey + 1;
        p.targetCategoryCode = target;
        // The floor of 1 keeps an applied request apart from the 0 that means refused, whatever
        // code it carried.
        return state.ApplyCategory(p, true) ? std::max(1u, p.category.categoryCode) : 0;
    }
};

TEST(UserState, CategoryRequestsChangeTheListOrAreRefused) {
    UserState state;
    // These two creations set up categories 1 and 2, which the table below works on.
    EXPECT_EQ(Category({1, 0}).To(state), 1u);  // the code is given back in the request
    EXPECT_EQ(Category({1, 99}).To(state), 2u);  // the server's to give, not the client's

    // The rows share one state and run in order: friend 50 is filed in category 1, moved to 2 and
    // removed from there. Moving or dropping a row changes what the later ones should give, and
    // the refused rows must leave the state as it was.
    const struct {
        const char* name;
        Category request;
        bool applies;
    } cases[] = {
        {"file a friend", {4, 1, 50}, true},
        {"file it twice", {4, 1, 50}, false},
        {"file into no category", {4, 9, 51}, false},
        {"move it", {6, 1, 50, 2}, true},
        {"move it where it is", {6, 2, 50, 2}, false},
        {"move from where it is not", {6, 1, 50, 2}, false},
        {"move to no category", {6, 2, 50, 9}, false},
        {"remove it from where it is not", {5, 1, 50}, false},
        {"remove it", {5, 2, 50}, true},
        {"change an unknown category", {3, 9}, false},
        {"delete an unknown category", {2, 9}, false},
        {"an unknown kind", {7, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.request.To(state) != 0, c.applies) << c.name;
    EXPECT_TRUE(state.filed.empty());

    // Built by hand because Category hands back only a code and sets categoryFlags itself. Here
    // the flags are left unset, so the 0x10 checked below can only come from the stored category.
    CCategoryInfoPacket rename;
    rename.kind = 3;
    rename.subKind = 1;
    rename.category.categoryCode = 1;
    rename.category.name = u"Play";
    ASSERT_TRUE(state.ApplyCategory(rename, true));
    EXPECT_EQ(state.categories[0].name.view(), u"Play");
    EXPECT_EQ(rename.category.categoryFlags, 0x10);  // the answer holds the whole record
    EXPECT_EQ(Category({3, 1, 0, 0, u"", 3}).To(state), 0u);  // no such change

    // Deleting a category takes the friends filed in it along.
    ASSERT_TRUE(Category({4, 2, 60}).To(state));
    ASSERT_TRUE(Category({2, 2}).To(state));
    EXPECT_TRUE(state.filed.empty());
    // Category 1 stays, as only the one with the requested code goes.
    ASSERT_EQ(state.categories.size(), 1u);
}

TEST(UserState, EveryKindIsBounded) {
    UserState state;
    for (std::size_t i = 0; i < UserState::kMostCategories; ++i) ASSERT_TRUE(Category({1, 0}).To(state));
    EXPECT_FALSE(Category({1, 0}).To(state));
    for (uint64_t i = 0; i < UserState::kMostFiled; ++i) ASSERT_TRUE(Category({4, 1, i}).To(state));
    // Friend 0 is not yet filed in category 2, and that category exists, so the bound is the only
    // reason left for refusing.
    EXPECT_FALSE(Category({4, 2, 0}).To(state));
    CZTVirtualFriendInfo v;
    for (uint64_t i = 0; i < UserState::kMostVirtualFriends; ++i) {
        v.key.oidFriend = i;
        ASSERT_TRUE(state.ApplyVirtualFriend(v));
    }
    // Keys 0 to 999 are stored, so 1000 is the first new one.
    v.key.oidFriend = UserState::kMostVirtualFriends;
    EXPECT_FALSE(state.ApplyVirtualFriend(v));
    v.key.oidFriend = 0;
    EXPECT_TRUE(state.ApplyVirtualFriend(v));  // a known one may still change
    // Empty notes will do, since notes are not compared with each other.
    for (std::size_t i = 0; i < UserState::kMostWaitingNotes; ++i) ASSERT_TRUE(state.KeepNote(HeldPacket(new CNoteInfoPacket)));
    EXPECT_FALSE(state.KeepNote(HeldPacket(new CNoteInfoPacket)));
}

TEST(UserState, AGameIdentityIsMadeByItsLoginChangedAndRemoved) {
    UserState state;
    EXPECT_FALSE(state.ApplyGameIdentity(*Identity(3)));  // a change before any login names nothing
    // Each row gives the whole identity after its step, with earlier changes still in place. The
    // second login in the last row puts nickname and position back to Hero and town, but leaves
    // the level at 12 because a login does not touch it.
    const struct {
        uint32_t kind;
        bool loggedIn;
        const char16_t* nickname;
        const char16_t* position;
        uint32_t level;
    } steps[] = {
        {1, true, u"Hero", u"town", 0},   {3, true, u"Hero", u"castle", 0}, {7, true, u"Hero", u"castle", 12},
        {9, true, u"Ace", u"castle", 12}, {2, false, u"Ace", u"castle", 12}, {1, true, u"Hero", u"town", 12},
    };
    for (const auto& step : steps) {
        const auto now = state.ApplyGameIdentity(*Identity(step.kind));
        ASSERT_TRUE(now) << step.kind;
        EXPECT_EQ(now->loggedIn, step.loggedIn) << step.kind;
        EXPECT_EQ(now->nickname.view(), step.nickname) << step.kind;
        EXPECT_EQ(now->position.view(), step.position) << step.kind;
        EXPECT_EQ(now->level, step.level) << step.kind;
    }
    // The second login found the existing identity and did not add another.
    ASSERT_EQ(state.gameIdentities.size(), 1u);
    auto other = Identity(1);
    // Only the virtual id differs, which is enough to make it a separate identity.
    other->virtualID = 6;
    ASSERT_TRUE(state.ApplyGameIdentity(*other));
    EXPECT_EQ(state.gameIdentities.size(), 2u);
    EXPECT_FALSE(state.ApplyGameIdentity(*Identity(4)));  // no such kind

    const auto removed = state.ApplyGameIdentity(*Identity(8));
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->loggedIn);
    ASSERT_EQ(state.gameIdentities.size(), 1u);
    // The one left is the other identity, so the removal hit the right entry.
    EXPECT_EQ(state.gameIdentities[0].virtualID, 6u);

    // One identity is left at this point, so ids 100 to 198 add the 99 that fill the list.
    for (uint32_t id = 100; state.gameIdentities.size() < UserState::kMostGameIdentities; ++id) {
        other->virtualID = id;
        ASSERT_TRUE(state.ApplyGameIdentity(*other));
    }
    // An id not used so far, so this login would have to create an identity; a known id would
    // still be accepted on a full list.
    other->virtualID = 99;
    EXPECT_FALSE(state.ApplyGameIdentity(*other));  // beyond the bound
}

TEST(UserState, WhatIsKeptReadsBackTheSame) {
    UserState state;
    CChangeUserInfoPacket profile;
    profile.changeMask = 0x4 | 0x8;
    profile.nickname = u"out for lunch";
    profile.secondText = u"Ally";
    state.ApplyProfile(profile);
    CConfigPacket settings;
    // Selects flags 0 and 2, the bits 0x1 and 0x4.
    settings.validMask = 0x5;
    settings.flags[0] = 1;
    settings.flags[1] = 9;  // not selected: not kept
    settings.flags[2] = 3;
    state.ApplySettings(settings);
    ASSERT_TRUE(Category({1, 0, 0, 0, u"Work"}).To(state));
    ASSERT_TRUE(Category({4, 1, 50}).To(state));
    CZTVirtualFriendInfo blocked;
    blocked.key.oidFriend = uint64_t(2) << 32;
    blocked.statusFlags = 1;
    ASSERT_TRUE(state.ApplyVirtualFriend(blocked));
    blocked.fourthText = u"memo";
    ASSERT_TRUE(state.ApplyVirtualFriend(blocked));  // the same key: replaced
    auto* note = new CNoteInfoPacket;
    note->note.message = u"see you";
    ASSERT_TRUE(state.KeepNote(HeldPacket(note)));
    // Refused for its type, as the list of notes is far from full.
    EXPECT_FALSE(state.KeepNote(HeldPacket(new CHelloPacket)));
    // The login has to come first, since kinds 7 and 10 only change an identity that exists.
    for (const uint32_t kind : {1u, 7u, 10u}) ASSERT_TRUE(state.ApplyGameIdentity(*Identity(kind))) << kind;

    const auto kept = state.Kept();
    // One entry each for the profile, the settings, the category, the filed friend, the virtual
    // friend and the note, and three for the identity: login, level and meta data.
    ASSERT_EQ(kept.size(), 9u);
    UserState back;
    // Replayed in the order Kept gave, which puts the category before its friend and the login
    // before the level.
    for (const auto& k : kept) EXPECT_TRUE(back.Restore(k)) << k.code;
    EXPECT_EQ(back.word, std::u16string(u"out for lunch"));
    EXPECT_EQ(back.nickname, std::u16string(u"Ally"));
    EXPECT_EQ(back.settingsMask, 0x5u);
    // Flag 1 reads 0 and not 9, because the mask left it out when the settings were applied.
    EXPECT_EQ(std::vector<uint8_t>(std::begin(back.settings), std::end(back.settings)), (std::vector<uint8_t>{1, 0, 3, 0}));
    ASSERT_EQ(back.categories.size(), 1u);
    EXPECT_EQ(back.categories[0].categoryCode, 1u);
    EXPECT_EQ(back.categories[0].name.view(), u"Work");
    EXPECT_EQ(back.categories[0].categoryFlags, 0x10);
    ASSERT_EQ(back.filed.size(), 1u);
    EXPECT_EQ(back.filed[0].friendKey, 50u);
    EXPECT_EQ(back.filed[0].friendKeyParts[0], 7u);
    EXPECT_EQ(back.filed[0].friendId, 51u);
    ASSERT_EQ(back.virtualFriends.size(), 1u);
    EXPECT_EQ(back.virtualFriends[0].fourthText.view(), u"memo");
    ASSERT_EQ(back.waitingNotes.size(), 1u);
    EXPECT_EQ(dynamic_cast<CNoteInfoPacket&>(*back.waitingNotes[0]).note.message.view(), u"see you");
    ASSERT_EQ(back.gameIdentities.size(), 1u);
    const UserState::GameIdentity& hero = back.gameIdentities[0];
    EXPECT_EQ(hero.nickname.view(), u"Hero");
    EXPECT_EQ(hero.position.view(), u"town");
    EXPECT_EQ(hero.level, 12u);
    EXPECT_EQ(hero.metaData.view(), u"meta");
    EXPECT_FALSE(hero.loggedIn);  // what a restart finds is logged out
    // The count matches although the identity is now logged out, because Kept writes the login
    // entry whatever the flag says.
    EXPECT_EQ(back.Kept().size(), kept.size());

    // A text that is not a packet, or a packet of a kind that is not kept, reads back as nothing.
    EXPECT_FALSE(back.Restore({25, "not-a-packet"}));
    // Entry 2 is the category's text, after the profile and the settings, handed in here under the
    // profile's code.
    EXPECT_FALSE(back.Restore({15, kept[2].text}));
    EXPECT_FALSE(back.Restore({1, PacketText(*HeldPacket(new CHelloPacket))}));
}

}  // namespace
}  // namespace qmsg
