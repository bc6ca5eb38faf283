// The user table: its file form, friends both ways, guilds, password checks against the digests.
#include "testpeers/messenger/user_table.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_root.h"

namespace qmsg {
namespace {

// Gives alice, bob and carol the indexes 0, 1 and 2. The text mixes in what Parse has to step
// over: a comment, a carriage return, an empty line and one of spaces only. The friends line
// stands between users, so user lines may follow lines of other kinds.
std::string Sample() {
    return "# two friends and a stranger\n" + UserLine(1, "alice", "s1", "pw-a", "Alice") +
           UserLine(2, "bob", "s2", "pw-b", "Bob") + "friends alice bob\r\n" + UserLine(3, "carol", "s3", "pw-c", "Carol") +
           "\n  \nguild 77 131073 Knights alice carol\n";
}

TEST(UserTable, ReadsUsersFriendsAndGuildsAndChecksPasswords) {
    std::string error;
    const auto table = UserTable::Parse(Sample(), &error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->Users().size(), 3u);
    const MessengerUser* alice = table->FindByLogin("alice");
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->UserKey(), uint64_t(1) << 32);
    EXPECT_EQ(table->FindByKey(uint64_t(2) << 32), table->FindByLogin("bob"));
    // Index 1 is bob, and the next check finds alice's index 0 on his side, though the text states
    // the friendship once.
    EXPECT_EQ(alice->friends, std::vector<std::size_t>{1});
    EXPECT_EQ(table->FindByLogin("bob")->friends, std::vector<std::size_t>{0});
    EXPECT_TRUE(table->FindByLogin("carol")->friends.empty());
    ASSERT_EQ(table->Guilds().size(), 1u);
    EXPECT_EQ(table->Guilds()[0].key, 77u);
    // 131073 is 2 * 65536 + 1, the same value in decimal as the text writes it.
    EXPECT_EQ(table->Guilds()[0].gameCode, 0x20001u);
    EXPECT_EQ(table->Guilds()[0].members, (std::vector<std::size_t>{0, 2}));

    EXPECT_EQ(table->Check("alice", "pw-a"), alice);
    EXPECT_EQ(table->Check("alice", "pw-b"), nullptr);
    // An empty password is hashed like another one and simply fails to match.
    EXPECT_EQ(table->Check("alice", ""), nullptr);
    EXPECT_EQ(table->Check("dave", "pw-a"), nullptr);
    // The file holds no password in the clear, and the same password under another salt differs.
    EXPECT_EQ(Sample().find("pw-a"), std::string::npos);
    EXPECT_NE(PasswordDigest("s1", "pw"), PasswordDigest("s2", "pw"));
    // SHA-256 gives 32 bytes, each written as two hexadecimal digits.
    EXPECT_EQ(PasswordDigest("s1", "pw").size(), 64u);
}

TEST(UserTable, RefusesLinesThatDoNotParse) {
    const std::string alice = UserLine(1, "alice", "s", "p", "A");
    // Each text has one fault, and the message must match whole, line number included. In "guild
    // 77 Knights alice" there are four words, so no member is looked up; "Knights" then stands
    // where the game code belongs and is not a number.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"user 1 alice s d\n", "line 1: bad user"},
        {"user x alice s d A\n", "line 1: bad user"},
        {"user 0 alice s d A\n", "line 1: bad user"},
        {alice + alice, "line 2: user twice"},
        {alice + "user 1 bob s d B\n", "line 2: user twice"},
        {alice + "friends alice bob\n", "line 2: no user bob in the table"},
        {alice + "friends alice alice\n", "line 2: bad friends"},
        {alice + "guild k Knights alice\n", "line 2: bad guild"},
        {alice + "guild 77 Knights alice\n", "line 2: bad guild"},  // no game code
        {alice + "guild 77 0 Knights alice\n", "line 2: bad guild"},
        {"frobnicate\n", "line 1: unknown entry"},
        {alice + "keep bob 15 abc\n", "line 2: no user bob in the table"},
        {alice + "keep alice x abc\n", "line 2: bad keep"},
        {alice + "keep alice 15\n", "line 2: bad keep"},
        {alice + "passport bob s d\n", "line 2: no user bob in the table"},
        {alice + "passport alice s\n", "line 2: bad passport"},
        {alice + "passport alice s d\npassport alice s e\n", "line 3: a second passport of alice"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(UserTable::Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.why) << c.text;
    }
}

TEST(UserTable, WritesItselfBackAsItReadsAndSavesAtOnce) {
    // Adds the two kinds of line that Sample lacks, so that the round trip covers all five.
    auto table = UserTable::Parse(Sample() + "keep bob 25 AbC-x\n" + PassportLine("carol", "ps", "QP:1:3:carol"));
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->AddFriends(0, 2));
    // The same pair the other way round is refused because the first call also filled carol's
    // list.
    EXPECT_FALSE(table->AddFriends(2, 0));  // already friends
    EXPECT_FALSE(table->AddFriends(1, 1));
    const std::string text = table->Format();
    const auto again = UserTable::Parse(text);
    ASSERT_TRUE(again);
    // Comparing the text of the second table with that of the first covers the fields not checked
    // one by one below.
    EXPECT_EQ(again->Format(), text);
    EXPECT_EQ(again->FindByLogin("carol")->friends, std::vector<std::size_t>{0});
    ASSERT_EQ(again->FindByLogin("bob")->kept.size(), 1u);
    EXPECT_EQ(again->FindByLogin("bob")->kept[0].code, 25u);
    EXPECT_EQ(again->FindByLogin("bob")->kept[0].text, "AbC-x");
    // Both pointers come from the same table; a user of the first table would have another
    // address.
    EXPECT_EQ(again->Check("alice", "pw-a"), again->FindByLogin("alice"));
    EXPECT_EQ(again->CheckPassport("QP:1:3:carol"), again->FindByLogin("carol"));
    EXPECT_EQ(text.find("QP:1:3:carol"), std::string::npos);  // kept as a digest only
    // One character short of the passport, so a matching beginning is not enough.
    EXPECT_EQ(again->CheckPassport("QP:1:3:caro"), nullptr);
    EXPECT_EQ(again->CheckPassport(""), nullptr);

    qtest::ScopedIsolation isolation;
    const std::string path = isolation.root() + "/data/users.txt";  // the folder is made
    ASSERT_TRUE(table->Save(path));
    const auto loaded = UserTable::Load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Format(), text);
}

TEST(UserTable, LoadsAFileAndRefusesAMissingOrOversizedOne) {
    qtest::ScopedIsolation isolation;
    const std::string path = isolation.root() + "/users.txt";
    ASSERT_TRUE(qtest::WriteFile(path, Sample()));
    const auto table = UserTable::Load(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Users().size(), 3u);

    std::string error;
    EXPECT_FALSE(UserTable::Load(isolation.root() + "/none.txt", &error));
    // Only this part of the message is checked, as its wording comes from the file reader.
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    // A line that does not parse is named with its file.
    ASSERT_TRUE(qtest::WriteFile(path, UserLine(1, "alice", "s", "p", "A") + "friends alice carol\n"));
    EXPECT_FALSE(UserTable::Load(path, &error));
    EXPECT_EQ(error, path + ": line 2: no user carol in the table");
    // One byte over the limit. The content is a single long comment line, which Parse would
    // accept, so only the size can make Load refuse it.
    ASSERT_TRUE(qtest::WriteFile(path, std::string(UserTable::kMaxFileBytes + 1, '#')));
    EXPECT_FALSE(UserTable::Load(path));
}

}  // namespace
}  // namespace qmsg
