// Path and text helpers: image paths under the plug-in root, folder creation, the tokenizer.
#include "gameapi/path_helpers.h"

#include <sys/stat.h>

#include <cstring>

#include "calls/url.h"
#include "gameapi/gameapi_testing.h"
#include "platform/testing/temp_root.h"

namespace gameapi_test {
namespace {

class PathHelpers : public BridgeTest {
protected:
    // Makes each path request succeed with the given root, so the tests fix what the helpers put
    // their leaf behind.
    void Root(const char16_t* path) {
        Answer<CZTGetPathFunc>([path](auto& c) {
            c.path = path;
            c.replyResult = 1;
        });
    }
};

TEST_F(PathHelpers, ImagePathsUnderThePlugInRoot) {
    Root(u"/plug");
    char out[kGameApiPathCapacity];
    EXPECT_STREQ(GetBannerFolder(out), "/plug/Banner");
    EXPECT_STREQ(GetGameButtonFolder(out), "/plug/GameButton");
    EXPECT_STREQ(GetBannerFilePath("img/top/a.png", out), "/plug/Banner/a.png");
    EXPECT_STREQ(GetGameButtonFilePath("img\\b.png", out), "/plug/GameButton/b.png");
    EXPECT_STREQ(GetBannerFilePath("plain.png", out), "/plug/Banner/plain.png");
    // The request behind the first helper call is enough to show which path kind the helpers ask
    // for.
    const auto requests = fake_bridge::Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(static_cast<CZTGetPathFunc&>(*requests[0].call).pathKind, 2u);
    EXPECT_EQ(GetBannerFolder(nullptr), nullptr);
}

TEST_F(PathHelpers, FailedRootLeavesTheLeafAlone) {
    Fail();
    // The stale text would show up in front of "/Banner" if the failed root call did not empty the
    // buffer before the leaf is joined to it.
    char out[kGameApiPathCapacity] = "stale";
    EXPECT_STREQ(GetBannerFilePath("a/b.png", out), "/Banner/b.png");
}

TEST_F(PathHelpers, LongPathsAreCutToTheBuffer) {
    Root(u"/plug");
    const std::string name(400, 'n');
    // Eight spare chars behind the capacity, filled with 'z', make a write past the limit visible.
    // "/plug/Banner/" and 400 letters are 413 bytes, of which 259 and a terminator fit.
    char out[kGameApiPathCapacity + 8];
    std::memset(out, 'z', sizeof out);
    GetBannerFilePath(name.c_str(), out);
    EXPECT_EQ(std::strlen(out), kGameApiPathCapacity - 1);
    EXPECT_EQ(out[kGameApiPathCapacity], 'z');  // nothing written past the 260 chars
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(PathHelpers, CreateDirectoryTreeMakesEveryPrefixButTheLast) {
    // Folders are really created here, so they go under the isolated root.
    qtest::ScopedIsolation isolation;
    const std::string base = isolation.root();
    EXPECT_EQ(CreateDirectoryTree((base + "/x/y/z").c_str()), 1);
    EXPECT_TRUE(IsFolder(base + "/x"));
    EXPECT_TRUE(IsFolder(base + "/x/y"));
    EXPECT_FALSE(IsFolder(base + "/x/y/z"));
    // The trailing separator makes q a prefix as well, unlike z above, which has none behind it.
    EXPECT_EQ(CreateDirectoryTree((base + "\\p\\q\\").c_str()), 1);  // either separator
    EXPECT_TRUE(IsFolder(base + "/p/q"));

    std::string tooLong = base + "/long/";
    // Exactly 260 chars is the shortest length refused; 259 would still pass. The refusal comes
    // before the first folder is made, so not even the short "/long" prefix may appear.
    tooLong.resize(kGameApiPathCapacity, 'l');
    EXPECT_EQ(CreateDirectoryTree(tooLong.c_str()), 0);
    EXPECT_FALSE(IsFolder(base + "/long"));
    EXPECT_EQ(CreateDirectoryTree(nullptr), 0);
}

TEST(TokenizeString, SplitsAtDelimitersAndDropsBlanks) {
    struct Case {
        std::string text;
        std::string delimiters;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {" a ;; b c ;", ";", {"a", "bc"}},
        {"", ";", {}},
        {";;;", ";", {}},
        {"one", ";", {"one"}},
        {"a\tb\r\n;c", ";", {"ab", "c"}},
        {"x,y;z", ",;", {"x", "y", "z"}},
        {" ; \t ; ", ";", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TokenizeString(c.text, c.delimiters), c.tokens);
    }
}

}  // namespace
}  // namespace gameapi_test
