/*
 * Checks the wildcard rules on a table of names, then folder listing and changing the current
 * folder on real paths. The table needs no files, while the other tests use the fixture's root().
 */
#include "platform/find_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/known_folders.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"

namespace {

TEST(MatchesFilePattern, FollowsTheWindowsSearch) {
    // The rows with several stars make the matcher retry: "aaaaaaaaab" fits only once the last
    // star reaches up to the "b", and the all-"a" name must fail after every retry.
    struct Case {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"a.log", "*.log", true},        {"A.LOG", "*.log", true},         {".log", "*.log", true},
        {"a.logx", "*.log", false},      {"a.log.txt", "*.log", false},    {"x.log.log", "*.log", true},
        {"DServer", "DServer.*", true},  {"dserver.bin", "DServer.*", true}, {"DServer2", "DServer.*", false},
        {"server.", "server.*", true},   {"myserver.x", "server.*", false}, {"abc", "a?c", true},
        {"ac", "a?c", false},            {"", "*", true},                  {"aaaaaaaaab", "*a*a*a*b", true},
        {"aaaaaaaaaa", "*a*a*a*b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::MatchesFilePattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

class FindFiles : public qtest::IsolatedTest {};

TEST_F(FindFiles, ListsMatchingNamesOfOneFolder) {
    ASSERT_TRUE(plat::MakeFolders(root() + "/sub.log"));  // folders are listed too, as the search lists them
    for (const char* f : {"a.log", "b.LOG", "c.txt", "sub.log/d.log"}) ASSERT_TRUE(qtest::WriteFile(root() + "/" + f, "x"));
    std::vector<std::string> found = plat::FindFiles(root(), "*.log");
    // A folder lists its entries in no fixed order, so they are sorted before comparing.
    std::sort(found.begin(), found.end());
    // "d.log" is absent because the search does not descend into "sub.log".
    EXPECT_EQ(found, (std::vector<std::string>{"a.log", "b.LOG", "sub.log"}));
    EXPECT_TRUE(plat::FindFiles(root() + "/missing", "*").empty());
}

TEST_F(FindFiles, CurrentFolderChanges) {
    // The current folder belongs to the whole process, so it is kept here and restored at the end.
    const std::string before = plat::CurrentFolder();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(plat::SetCurrentFolder(root()));
    EXPECT_EQ(plat::CurrentFolder(), root());
    EXPECT_FALSE(plat::SetCurrentFolder(root() + "/missing"));
    EXPECT_TRUE(plat::SetCurrentFolder(before));
}

}  // namespace
