/*
 * Checks the path helpers mostly with tables or short lists of literal inputs and expected
 * results, including empty text, the bare root, mixed separators and lengths around the limit. Two
 * tests depend on the running system: FullPathName is compared with the process's current folder,
 * and GetFileInfo reads a file that the test has just written.
 */
#include "platform/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

// Backslashes already inside the path stay as they are; only the joint is written as "/", hence
// "C:\x/y". Appending nothing adds no separator.
TEST(PathAppend, JoinsWithOneSeparator) {
    struct Case {
        std::u16string path, more, expected;
    } cases[] = {
        {u"/a", u"b", u"/a/b"},       {u"/a/", u"b", u"/a/b"},     {u"/a", u"\\b", u"/a/b"},
        {u"C:\\x\\", u"y", u"C:\\x/y"}, {u"", u"b", u"b"},         {u"/", u"b", u"/b"},
        {u"/a", u"", u"/a"},          {u"/a", u"b/c", u"/a/b/c"},
    };
    for (const Case& c : cases) {
        // PathAppend edits its argument, so a copy keeps the original for the failure message.
        std::u16string p = c.path;
        EXPECT_TRUE(plat::PathAppend(p, c.more)) << plat::Narrow(c.path);
        EXPECT_EQ(p, c.expected) << plat::Narrow(c.path) << " + " << plat::Narrow(c.more);
    }
}

TEST(PathAppend, RefusesWhatDoesNotFitTheBuffer) {
    std::u16string p(250, u'a');
    EXPECT_TRUE(plat::PathAppend(p, std::u16string(8, u'b')));  // 259 units
    EXPECT_EQ(p.size(), 259u);
    std::u16string q(250, u'a');
    // 250 + 1 + 9 is 260 units, one more than fits; the next check shows that `q` was not touched.
    EXPECT_FALSE(plat::PathAppend(q, std::u16string(9, u'b')));
    EXPECT_EQ(q, std::u16string(250, u'a'));
}

// The root alone reports false because its separator is never removed. A path that ends in a
// separator loses just that: "/a/b/" gives "/a/b".
TEST(PathRemoveFileSpec, DropsTheLastComponent) {
    struct Case {
        std::u16string path, expected;
        bool removed;
    } cases[] = {
        {u"/a/b.txt", u"/a", true}, {u"/a", u"/", true},       {u"/", u"/", false}, {u"a", u"", true},
        {u"", u"", false},          {u"/a/b/", u"/a/b", true}, {u"x\\y\\z", u"x\\y", true},
        {u"/a//b", u"/a", true},
    };
    for (const Case& c : cases) {
        std::u16string p = c.path;
        EXPECT_EQ(plat::PathRemoveFileSpec(p), c.removed) << plat::Narrow(c.path);
        EXPECT_EQ(p, c.expected) << plat::Narrow(c.path);
    }
}

// In the second case the third ".." finds no component left to remove, so "c" lands directly under
// the root.
TEST(PathCanonicalize, ResolvesDotsAndSeparators) {
    struct Case {
        std::u16string path, expected;
    } cases[] = {
        {u"/a/./b/../c", u"/a/c"}, {u"\\a\\b\\..\\..\\..\\c", u"/c"}, {u"a//b", u"a/b"},
        {u"/a/b/", u"/a/b/"},      {u"..", u""},                      {u"/", u"/"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::PathCanonicalize(c.path), c.expected) << plat::Narrow(c.path);
    EXPECT_FALSE(plat::PathCanonicalize(std::u16string(300, u'a')));
}

TEST(FullPathName, AnchorsRelativePathsAtTheCurrentFolder) {
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(plat::FullPathName(u".\\Language\\UserLanguage.cfg"), plat::Widen(cwd) + u"/Language/UserLanguage.cfg");
    EXPECT_EQ(plat::FullPathName(u"/a/../b"), u"/b");
    // At 301 units this would be refused by PathCanonicalize.
    const std::u16string deep = u"/" + std::u16string(300, u'd');
    EXPECT_EQ(plat::FullPathName(deep), deep);  // no path-buffer limit here
}

TEST(PathIsURL, NeedsASchemeOfTwoOrMoreCharacters) {
    EXPECT_TRUE(plat::PathIsURL(u"http://host/x"));
    EXPECT_TRUE(plat::PathIsURL(u"https:x"));
    EXPECT_TRUE(plat::PathIsURL(u"svn+ssh://h"));
    EXPECT_FALSE(plat::PathIsURL(u"C:\\dir"));
    EXPECT_FALSE(plat::PathIsURL(u"plainword"));
    EXPECT_FALSE(plat::PathIsURL(u"1http://x"));
    // The space ends the run of scheme characters before a colon is reached.
    EXPECT_FALSE(plat::PathIsURL(u"ht tp://x"));
    EXPECT_FALSE(plat::PathIsURL(u""));
}

TEST(SplitPath, SplitsAtBothSeparators) {
    // The leading, doubled and trailing separators yield no empty components, which leaves three.
    const auto parts = plat::SplitPath(u"\\a/b\\\\c/");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], u"a");
    EXPECT_EQ(parts[1], u"b");
    EXPECT_EQ(parts[2], u"c");
    EXPECT_EQ(plat::PathFileName(u"C:\\games\\Engine"), u"Engine");
    EXPECT_EQ(plat::PathFileName(u"/x/y.log"), u"y.log");
    EXPECT_EQ(plat::PathFileName(u"name"), u"name");
}

class FileInfoTest : public qtest::IsolatedTest {};

TEST_F(FileInfoTest, GivesSizeAndFileTimes) {
    const std::string path = root() + "/f.bin";
    ASSERT_TRUE(qtest::WriteFile(path, "12345"));
    const auto info = plat::GetFileInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 5u);
    // 2020-01-01 00:00:00 UTC and later; FILETIME of the Unix epoch is 116444736000000000.
    EXPECT_GT(info->lastWriteTime, plat::ToFileTime(1577836800, 0));
    // Holds as an equality where no birth time is recorded, since the write time is then used for
    // both.
    EXPECT_LE(info->creationTime, info->lastWriteTime);
    EXPECT_FALSE(plat::GetFileInfo(root() + "/missing"));
    EXPECT_EQ(plat::ToFileTime(0, 0), 116444736000000000u);
    // One second is 10,000,000 units, and 999 ns is cut down to 9 whole units of 100 ns.
    EXPECT_EQ(plat::ToFileTime(1, 999), 116444736010000009u);
}

}  // namespace
