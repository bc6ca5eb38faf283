// The friend list as the login server sends it: the sealed stream reads back field by field, it is cut
// into numbered chunks of at most the chunk size, and a login gets the user's own list.
#include "testpeers/messenger/friend_list_blob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "infra/smart_stream.h"
#include "platform/net_socket.h"
#include "serial/section.h"
#include "serial/simple_stream.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

// The fields stand in the order Read takes them from the blob, so a writer that moved or dropped
// one would make a later field fail to decode or compare wrong.
struct ReadList {
    uint32_t version = 0;
    std::u16string identity;
    uint32_t listFlag = 0;
    CZTCateFriendWireForm friends;
    std::vector<CZTVirtualUserInfo> own;
};

// The stream read as a receiver reads it; nothing when any of it is missing or left over.
std::optional<ReadList> Read(const std::vector<uint8_t>& sealed) {
    CISmartStream in;
    uint32_t consumed = 0;
    // The sealed stream must span the whole input: bytes left after it make the list unreadable,
    // so a chunk joined twice or a stray tail would be noticed.
    if (!in.Open(sealed.data(), sealed.size(), &consumed) || consumed != sealed.size()) return std::nullopt;
    uint32_t length = 0xFFFFFFFF;
    // No buffer is handed in; the blob is read through the returned pointer, and length gives the
    // frame its size. Exactly one blob may be in the stream, hence the check for the end.
    const uint8_t* blob = in.ReadBlob(nullptr, length);
    if (!blob || !in.IsAtEnd()) return std::nullopt;
    CZTSimpleStream frame;
    if (frame.SetFrame(blob, length, false) != 1) return std::nullopt;
    ReadList out;
    // The decoders and the records' own Decode calls work on the same frame, each going on where
    // the one before stopped. The order of these calls is therefore the layout of the blob:
    // version, identity, list flag, friends, count, own identities.
    CZTSimpleStreamDecoder head(frame);
    out.version = head.DecodeU32();
    char16_t id[64];
    out.identity = head.DecodeStringW(id, 64);
    out.listFlag = head.DecodeU32();
    CZTCateFriendObject friends;
    if (friends.Decode(frame) != 1) return std::nullopt;
    out.friends = friends.WireForm();
    CZTSimpleStreamDecoder tail(frame);
    // The count stands before the identities and sizes the vector; the loop then decodes into the
    // elements already made.
    out.own.resize(tail.DecodeU32());
    for (CZTVirtualUserInfo& v : out.own)
        if (v.Decode(frame) != 1) return std::nullopt;
    // A payload longer than the parts read is refused too, so an extra field at the end of the
    // blob cannot pass unnoticed.
    if (frame.GetPosition() != frame.PayloadEnd()) return std::nullopt;
    return out;
}

// Puts one friend, one category and one own identity through writing, sealing and reading. Their
// texts all differ, so a part that landed in another's place would show up in the comparisons.
TEST(FriendListStream, ReadsBackFieldByField) {
    CZTCateFriendWireForm form;
    CZTRealFriendInfo bob;
    // The user number stands in the upper 32 bits of the key: user 2 has 0x200000000.
    bob.userKey = uint64_t(2) << 32;
    bob.szLoginID = u"bob";
    form.realFriends.push_back(bob);
    CZTCategoryInfo work;
    work.categoryCode = 1;
    work.name = u"Work";
    form.categories.push_back(work);
    CZTCateFriendObject friends;
    friends.Load(form);
    CZTVirtualUserInfo me;
    me.uGameCode = 0x10002;
    me.szNickName = u"hero";

    const auto list = Read(FriendListStream(u"alice", friends, {me}));
    // ASSERT rather than EXPECT, because the lines below dereference the optional. The size checks
    // further down guard the [0] accesses in the same way.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->version, kFriendListVersion);
    EXPECT_EQ(list->identity, u"alice");
    EXPECT_EQ(list->listFlag, 1u);
    ASSERT_EQ(list->friends.realFriends.size(), 1u);
    EXPECT_EQ(list->friends.realFriends[0].szLoginID.view(), u"bob");
    ASSERT_EQ(list->friends.categories.size(), 1u);
    EXPECT_EQ(list->friends.categories[0].name.view(), u"Work");
    ASSERT_EQ(list->own.size(), 1u);
    EXPECT_EQ(list->own[0].szNickName.view(), u"hero");
}

// The sizes sit on the edges of the division: a single byte, exactly one full chunk, one byte
// over, and two full chunks with a rest of 7. They catch a missing last chunk as well as an empty
// extra one.
TEST(FriendListChunks, CutsIntoNumberedChunksThatStateTheWhole) {
    const std::size_t size = CFriendListPacket::kChunkSize;
    const struct {
        std::size_t bytes;
        std::vector<std::size_t> chunks;
    } cases[] = {
        {1, {1}},
        {size, {size}},
        {size + 1, {size, 1}},
        {2 * size + 7, {size, size, 7}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> sealed(c.bytes);
        // i * 31 alone repeats after 256 bytes, so chunks starting a multiple of 256 apart would
        // look alike. i / 997 adds a slow drift: byte 0 is 0, and byte 1024 is 0 + 1 = 1. Swapped
        // or repeated chunks then change the joined bytes.
        for (std::size_t i = 0; i < sealed.size(); ++i) sealed[i] = uint8_t(i * 31 + i / 997);
        const auto packets = FriendListChunks(sealed);
        ASSERT_EQ(packets.size(), c.chunks.size()) << c.bytes;
        std::vector<uint8_t> joined;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // The cast to a reference throws when the packet is of another class, which fails the
            // test instead of reading a wrong object.
            auto& p = dynamic_cast<CFriendListPacket&>(*packets[i]);
            EXPECT_EQ(p.chunkIndex, i + 1);
            EXPECT_EQ(p.chunkCount, packets.size());
            EXPECT_EQ(p.sealedLength, c.bytes);
            EXPECT_EQ(p.chunk.size(), c.chunks[i]);
            joined.insert(joined.end(), p.chunk.begin(), p.chunk.end());
        }
        EXPECT_EQ(joined, sealed) << c.bytes;
    }
    // No bytes give a count of 0 and so no packet at all, not one empty chunk.
    EXPECT_TRUE(FriendListChunks({}).empty());
}

using LoginFriendList = RawClientFixture;

// Bob logs in before alice, so her first list has to show him online, while carol stays away and
// shows offline. Alice then makes a category, adds an identity of bob and files it there. She logs
// in again, and the second list must hold what the server kept from the first session.
TEST_F(LoginFriendList, ALoginGetsTheFriendsWithTheirPresenceAndWhatTheUserFiled) {
    LoginServer server{*UserTable::Parse(UserLine(1, "alice", "s", "pw", "Alice") + UserLine(2, "bob", "s", "pw", "Bob") +
                                         UserLine(3, "carol", "s", "pw", "Carol") +
                                         "friends alice bob\nfriends alice carol\n"),
                       plat::LoopbackIpv4(), 1};
    ASSERT_TRUE(server.Start());
    // The port given here is the one friends later read as sessionPort, which is why bob and alice
    // log in with different ones. The reply is checked with EXPECT because ASSERT cannot be used
    // in a lambda that returns a value.
    auto logIn = [&](std::string_view id, uint16_t port) {
        auto c = ConnectTo(server.Port());
        c->Send(LoginPacket(id, "pw", 0x0100007f, port));
        EXPECT_TRUE(c->Expect<CLoginReplyPacket>());
        return c;
    };
    auto bob = logIn("bob", 7002);
    ASSERT_TRUE(Read(bob->ExpectFriendList()));
    auto alice = logIn("alice", 7001);
    const auto first = Read(alice->ExpectFriendList());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->identity, u"alice");
    ASSERT_EQ(first->friends.realFriends.size(), 2u);  // by user key: bob, then carol
    EXPECT_EQ(first->friends.realFriends[0].szLoginID.view(), u"bob");
    EXPECT_EQ(first->friends.realFriends[0].status, LoginServer::kStatusOnline);
    EXPECT_EQ(first->friends.realFriends[0].sessionPort, 7002);
    EXPECT_EQ(first->friends.realFriends[1].szLoginID.view(), u"carol");
    EXPECT_EQ(first->friends.realFriends[1].status, LoginServer::kStatusOffline);
    EXPECT_TRUE(first->friends.categories.empty());
    // Each friend is a friend of the messenger identity too, named by its login id.
    ASSERT_EQ(first->friends.virtualFriends.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const CZTVirtualFriendInfo& identity = first->friends.virtualFriends[i];
        EXPECT_EQ(identity.key.oidFriend, first->friends.realFriends[i].userKey);
        EXPECT_EQ(identity.key.keyVirtual, (CZTVirtualUserKey{kMessengerGameCode, 1}));
        EXPECT_EQ(identity.szNickName.view(), first->friends.realFriends[i].szLoginID.view());
        EXPECT_EQ(identity.state, 2u);
    }
    ASSERT_TRUE(alice->Expect<CGuildListPacket>());
    ASSERT_TRUE(alice->Expect<CRealFriendInfoPacket>());  // bob

    // The category code is left unset: the server gives it, and the first category gets 1, the
    // code used for filing below.
    auto* category = new CCategoryInfoPacket;
    category->kind = 1;
    category->category.name = u"Work";
    alice->Send(category);
    // The server saves a change before it answers, so waiting for each answer makes sure the step
    // is kept before the next one builds on it.
    ASSERT_TRUE(alice->Expect<CCategoryInfoPacket>());
    auto* vf = new CVirtualFriendInfoPacket;
    vf->changeKind = 1;
    const CZTVirtualFriendKey key{uint64_t(2) << 32, {0x10002, 1}, {0x10002, 2}};
    vf->friendInfo.key = key;
    vf->friendInfo.szNickName = u"bobby";
    alice->Send(vf);
    ASSERT_TRUE(alice->Expect<CVirtualFriendInfoPacket>());
    auto* file = new CCategoryInfoPacket;
    file->kind = 4;
    file->category.categoryCode = 1;
    // The key from above, spread over the fields of this packet: the first pair {0x10002, 1} is
    // packed into one number, 0x1000200000001, the second pair {0x10002, 2} goes into the two
    // parts, and bob's user key into friendId. The last check of the test expects the server to
    // put the same key together again.
    file->friendKey = (uint64_t(0x10002) << 32) | 1;
    file->friendKeyParts[0] = 0x10002;
    file->friendKeyParts[1] = 2;
    file->friendId = uint64_t(2) << 32;
    alice->Send(file);
    ASSERT_TRUE(alice->Expect<CCategoryInfoPacket>());

    // The count is taken before the connection is dropped; taken afterwards, it might already be
    // the lower one and the wait would run out. Waiting keeps the new login from meeting the old
    // session of the same user.
    const int before = server.ClientCount();
    alice.reset();
    ASSERT_TRUE(qtest::WaitUntil([&] { return server.ClientCount() < before; }, 10000));
    alice = logIn("alice", 7001);
    const auto second = Read(alice->ExpectFriendList());
    ASSERT_TRUE(second);
    ASSERT_EQ(second->friends.categories.size(), 1u);
    EXPECT_EQ(second->friends.categories[0].name.view(), u"Work");
    ASSERT_EQ(second->friends.virtualFriends.size(), 3u);  // bobby and the two messenger identities
    const auto& kept = second->friends.virtualFriends;
    // Looked up by key, since the test makes no claim about where the added identity stands among
    // the three.
    const auto bobby = std::find_if(kept.begin(), kept.end(), [&](const auto& f) { return f.key == key; });
    ASSERT_NE(bobby, kept.end());
    EXPECT_EQ(bobby->szNickName.view(), u"bobby");
    ASSERT_EQ(second->friends.memberships.size(), 1u);
    EXPECT_EQ(second->friends.memberships[0].categoryCode, 1u);
    EXPECT_EQ(second->friends.memberships[0].key, key);
}

// Bob changes one game identity step by step while alice is online, and each change must reach her
// as a mask of what changed plus the identity's values after it. Afterwards her newly fetched
// lists must show the same identity, first with bob online and then with him gone.
TEST_F(LoginFriendList, AFriendsGameIdentitiesAreListedAndTheirChangesReachTheFriendsOnline) {
    LoginServer server{*UserTable::Parse(UserLine(1, "alice", "s", "pw", "Alice") + UserLine(2, "bob", "s", "pw", "Bob") +
                                         "friends alice bob\n"),
                       plat::LoopbackIpv4(), 1};
    ASSERT_TRUE(server.Start());
    auto logIn = [&](std::string_view id) {
        auto c = ConnectTo(server.Port());
        c->Send(LoginPacket(id, "pw", 0x0100007f, 7000));
        EXPECT_TRUE(c->Expect<CLoginReplyPacket>());
        return c;
    };
    // Every text field carries `text`: the wire holds only those of the kind.
    auto change = [](uint32_t kind, uint32_t virtualID, std::u16string_view text = {}, uint32_t level = 0) {
        auto* p = new CVirtualUserInfoPacket;
        p->kind = kind;
        p->gameCode = 0x20001;
        p->virtualID = virtualID;
        p->nickname.Assign(text);
        p->position.Assign(text);
        p->metaData.Assign(text);
        p->level = level;
        return p;
    };
    // The key under which alice sees bob's game identity: bob's user key, the messenger pair, then
    // the game code and id that change() sends, 0x20001 and 5.
    const CZTVirtualFriendKey hero{uint64_t(2) << 32, {kMessengerGameCode, 1}, {0x20001, 5}};

    auto bob = logIn("bob");
    ASSERT_TRUE(Read(bob->ExpectFriendList()));
    ASSERT_TRUE(bob->Expect<CGuildListPacket>());
    auto alice = logIn("alice");
    const auto first = Read(alice->ExpectFriendList());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->friends.realFriends.size(), 1u);
    EXPECT_EQ(first->friends.realFriends[0].virtualAddress, plat::LoopbackIpv4());
    ASSERT_TRUE(alice->Expect<CGuildListPacket>());
    ASSERT_TRUE(alice->Expect<CRealFriendInfoPacket>());  // bob

    // The rows run in order against one identity, so each expects what earlier rows left behind:
    // the castle of kind 3 is still there for kinds 7, 10, 9 and 2. Kind 2 turns only the state to
    // 0. The last row logs in again: nickname and position are replaced, while level 40 and the
    // meta data stay.
    const struct {
        uint32_t kind;
        const char16_t* text;
        uint32_t level;  // the identity's after the step (kind 7 sends it)
        uint32_t mask;
        uint32_t state;
        const char16_t* nickname;
        const char16_t* position;
        const char16_t* metaData;
    } steps[] = {
        {1, u"Hero", 0, 0x2 | 0x4 | 0x8, 2, u"Hero", u"Hero", u""},
        {3, u"castle", 0, 0x8, 2, u"Hero", u"castle", u""},
        {7, u"", 40, 0x10, 2, u"Hero", u"castle", u""},
        {10, u"likes tea", 40, 0x40, 2, u"Hero", u"castle", u"likes tea"},
        {9, u"Ace", 40, 0x4, 2, u"Ace", u"castle", u"likes tea"},
        {2, u"", 40, 0x2, 0, u"Ace", u"castle", u"likes tea"},
        {1, u"Hero", 40, 0x2 | 0x4 | 0x8, 2, u"Hero", u"Hero", u"likes tea"},
    };
    for (const auto& step : steps) {
        // Only kind 7 sends the level. The other kinds send 0, so the 40 expected in later rows
        // also proves that they leave the level alone.
        bob->Send(change(step.kind, 5, step.text, step.kind == 7 ? step.level : 0));
        auto told = alice->Expect<CVirtualFriendInfoPacket>();
        ASSERT_TRUE(told) << step.kind;
        EXPECT_EQ(told->changeKind, step.mask) << step.kind;
        EXPECT_EQ(told->friendInfo.key, hero) << step.kind;
        EXPECT_EQ(told->friendInfo.state, step.state) << step.kind;
        EXPECT_EQ(told->friendInfo.szNickName.view(), step.nickname) << step.kind;
        EXPECT_EQ(told->friendInfo.position.view(), step.position) << step.kind;
        EXPECT_EQ(told->friendInfo.level, step.level) << step.kind;
        EXPECT_EQ(told->friendInfo.metaData.view(), step.metaData) << step.kind;
    }
    // A change of an identity that never logged in is only logged.
    bob->Send(change(3, 9, u"nowhere"));
    // Sent on the same connection right after the change of id 9. The next packet alice gets must
    // already be this one, which shows that nothing was passed on for id 9.
    bob->Send(change(3, 5, u"tower"));
    auto next = alice->Expect<CVirtualFriendInfoPacket>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->friendInfo.key, hero);
    EXPECT_EQ(next->friendInfo.position.view(), u"tower");
    const auto logged = server.Logged();
    // The log writes the game code in decimal: 0x20001 is 131073. The line is there although the
    // change was not applied, because the server logs before it looks up the identity.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "bob 17 kind 3 game 131073 id 9"), logged.end());

    // A later login of alice finds bob's identity in her list, logged in; once bob is gone, logged out.
    auto listed = [&](uint32_t state) {
        const int before = server.ClientCount();
        alice.reset();
        ASSERT_TRUE(qtest::WaitUntil([&] { return server.ClientCount() < before; }, 10000));
        // alice is captured by reference and replaced, so she is logged in again when the call
        // ends and the next call can drop her in turn.
        alice = logIn("alice");
        const auto list = Read(alice->ExpectFriendList());
        ASSERT_TRUE(list);
        const auto& friends = list->friends.virtualFriends;
        const auto found = std::find_if(friends.begin(), friends.end(), [&](const auto& f) { return f.key == hero; });
        ASSERT_NE(found, friends.end());
        EXPECT_EQ(found->state, state);
        EXPECT_EQ(found->szNickName.view(), u"Hero");
        EXPECT_EQ(found->position.view(), u"tower");
    };
    listed(2);
    const int before = server.ClientCount();
    bob.reset();
    ASSERT_TRUE(qtest::WaitUntil([&] { return server.ClientCount() < before; }, 10000));
    // Only the state differs from the call before: nickname and position come from what the server
    // kept, not from bob's connection.
    listed(0);
}

}  // namespace
}  // namespace qmsg
