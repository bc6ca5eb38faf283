#include "config/path_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_testing.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/testing/fake_system_sources.h"
#include "platform/registry.h"
#include "testpeers/http_peer.h"

namespace {

namespace fs = std::filesystem;

class PathUtilsTest : public qtest::ConfigTest {
protected:
    // Every entry under the root, for checking that a call created nothing.
    std::vector<std::string> Tree() const {
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(root())) entries.push_back(e.path().string());
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

TEST_F(PathUtilsTest, SharedAndRegionFolderFallbacks) {
    ASSERT_TRUE(WriteRegistryValue(plat::RegHive::LocalMachine, u"SOFTWARE\\BrastelUS\\Shared", u"",
                                   WidePath("custom/shared")));
    struct Case {
        uint32_t locale;
        int32_t region;
        std::string shared, regionFolder;  // relative to the root
    } cases[] = {
        {0x001, 0, "ProgramData/Brastel", "ProgramData/Brastel/Common"},  // no registry value
        {0x200, 200, "custom/shared", "custom/shared/200"},              // the value, without the name
        {0x200, 9999, "custom/shared", "custom/shared/Common"},          // unknown region: default word
        {0x108, 1203, "app", "app"},                                     // no shared folder
        {0x400, 900, "app", "app"},
        {0x999, 0, "app", "app"},  // unknown locale: no shared folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.locale << std::dec << "/" << c.region);
        SetPair(c.locale, c.region);
        std::u16string shared, region;
        ASSERT_TRUE(GetSharedFolder(shared, false));
        EXPECT_EQ(shared, WidePath(c.shared));
        ASSERT_TRUE(GetRegionFolder(region, false));
        EXPECT_EQ(region, WidePath(c.regionFolder));
    }
    EXPECT_FALSE(fs::exists(Path("ProgramData/Brastel"))) << "nothing is created without the flag";
}

TEST_F(PathUtilsTest, CreateFlagMakesTheRegionFolderAndNothingForAProgramFolderLocale) {
    SetPair(0x400, 900);
    const auto before = Tree();
    std::u16string out;
    ASSERT_TRUE(GetRegionFolder(out, true));
    EXPECT_EQ(out, WidePath("app"));
    EXPECT_EQ(Tree(), before);

    SetPair(0x100, 503);
    ASSERT_TRUE(GetRegionFolder(out, true));
    EXPECT_EQ(out, WidePath("ProgramData/BrastelJP/503"));
    EXPECT_TRUE(fs::is_directory(Path("ProgramData/BrastelJP/503")));
}

TEST_F(PathUtilsTest, NoProgramPathMeansNoFolder) {
    paths_.own.clear();
    SetPair(0x400, 900);
    std::u16string out = u"stale";
    EXPECT_FALSE(GetSharedFolder(out, false));
    EXPECT_FALSE(GetTPVFolder(out, true));

    // Not even a game manager in the current folder counts: no candidate is relative.
    Put("cwd/TPV", "program");
    const fs::path saved = fs::current_path();
    fs::current_path(Path("cwd"));
    const bool present = IsTPVExePresent();
    fs::current_path(saved);
    EXPECT_FALSE(present);
}

TEST_F(PathUtilsTest, TpvSearchOrder) {
    struct Case {
        uint32_t locale;
        int32_t region;
        const char* placed;  // where the game manager's program is put, relative to the root
        bool found;
    } cases[] = {
        {0x001, 0, "ProgramData/Brastel/TPV/TPV", true},
        {0x001, 0, "app/TPV", true},
        {0x001, 0, "app/TPV/TPV", false},
        {0x001, 0, "ProgramData/Brastel/TPV", false},  // the folder word alone is not the program
        {0x400, 900, "app/TPV", true},
        {0x400, 900, "app/TPV/TPV", true},
        {0x400, 900, "ProgramData/Verdal/TPV/TPV", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placed);
        SetPair(c.locale, c.region);
        EXPECT_FALSE(IsTPVExePresent());
        Put(c.placed, "program");
        EXPECT_EQ(IsTPVExePresent(), c.found);
        fs::remove_all(Path("app/TPV"));
        fs::remove_all(Path("ProgramData"));
    }
}

TEST_F(PathUtilsTest, TpvFolder) {
    std::u16string out;
    SetPair(0x001, 0);
    ASSERT_TRUE(GetTPVFolder(out, false));
    EXPECT_EQ(out, WidePath("ProgramData/Brastel/TPV"));
    ASSERT_TRUE(GetTPVFolder(out, true));
    EXPECT_EQ(out, WidePath("app"));
    SetPair(0x10B, 1300);
    ASSERT_TRUE(GetTPVFolder(out, false));
    EXPECT_EQ(out, WidePath("app"));
}

TEST_F(PathUtilsTest, CreateDirectoryTree) {
    EXPECT_TRUE(CreateDirectoryTree(WidePath("a/b/c")));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    EXPECT_TRUE(CreateDirectoryTree(u"  " + WidePath("a/x/../y") + u"\\  "));
    EXPECT_TRUE(fs::is_directory(Path("a/y")));
    EXPECT_FALSE(fs::exists(Path("a/x")));
    EXPECT_TRUE(CreateDirectoryTree(plat::Widen(root()) + u"\\w\\v"));  // "\" separates too
    EXPECT_TRUE(fs::is_directory(Path("w/v")));

    // A relative path that does not exist is refused, and nothing appears in the current folder.
    const std::u16string relative = u"quor-relative-" + plat::Widen(std::to_string(plat::CurrentProcessId()));
    EXPECT_FALSE(CreateDirectoryTree(relative + u"/sub"));
    EXPECT_FALSE(fs::exists(plat::Narrow(relative)));
    EXPECT_FALSE(CreateDirectoryTree(u""));
    EXPECT_FALSE(CreateDirectoryTree(WidePath(std::string(300, 'n'))));
}

TEST_F(PathUtilsTest, ProgramPaths) {
    std::u16string out;
    ASSERT_TRUE(GetModuleFilePath(out, nullptr, u"quorlink.ini"));
    EXPECT_EQ(out, WidePath("app/quorlink.ini"));
    ASSERT_TRUE(GetParentProcessFilePath(out));
    EXPECT_EQ(out, WidePath("parent/Launcher"));
    paths_.parent.clear();
    EXPECT_FALSE(GetParentProcessFilePath(out, u"quorlink.ini"));
    EXPECT_EQ(out, u"");
    paths_.own = u"/" + std::u16string(300, u'p');
    EXPECT_FALSE(GetModuleFilePath(out));
    EXPECT_EQ(out, u"");

    SetProgramPathSource(nullptr);  // the platform's answer: this test program
    ASSERT_TRUE(GetModuleFilePath(out));
    EXPECT_EQ(plat::PathFileName(out), u"config_tests");
    ASSERT_TRUE(GetModuleFilePath(out, reinterpret_cast<const void*>(&GetModuleFilePath), u"x.ini"));
    EXPECT_EQ(plat::PathFileName(out), u"x.ini");
}

TEST_F(PathUtilsTest, RegistryStringMustFitAPathBuffer) {
    const std::u16string key = u"SOFTWARE\\Test";
    ASSERT_TRUE(WriteRegistryValue(plat::RegHive::LocalMachine, key, u"fits", std::u16string(259, u'f')));
    ASSERT_TRUE(WriteRegistryValue(plat::RegHive::LocalMachine, key, u"long", std::u16string(260, u'l')));
    ASSERT_TRUE(WriteRegistryValue(plat::RegHive::LocalMachine, key, u"number", 7u));
    std::u16string out;
    EXPECT_TRUE(ReadRegistryString(key, u"fits", out));
    EXPECT_EQ(out.size(), 259u);
    EXPECT_FALSE(ReadRegistryString(key, u"long", out));
    EXPECT_FALSE(ReadRegistryString(key, u"number", out));
    EXPECT_FALSE(ReadRegistryString(u"SOFTWARE\\Missing", u"", out));
}

TEST(TextParsers, ParseBool) {
    struct {
        const char16_t* text;
        bool value;
    } cases[] = {{u"", true},      {u"   ", true}, {u" FALSE ", false}, {u"false", false}, {u"\t0", false},
                 {u"00", true},    {u"no", true},  {u"true", true},     {u"1", true},      {u"fals", true}};
    for (const auto& c : cases) EXPECT_EQ(ParseBool(c.text), c.value) << plat::Narrow(c.text);
}

TEST(TextParsers, ParseIntAndDottedVersion) {
    struct {
        const char16_t* text;
        int32_t value;
    } ints[] = {{u"12", 12},       {u"0x1F", 31},  {u"0X1f", 31}, {u" -3", -3}, {u"12a", 12},
                {u"abc", 0},       {u"", 0},       {u"0x", 0},    {u"+7", 7},   {u"4294967295", -1}};
    for (const auto& c : ints) EXPECT_EQ(ParseInt(c.text), c.value) << plat::Narrow(c.text);
    EXPECT_EQ(ParseU16(u"70000"), 4464);
    EXPECT_EQ(IntToText(-42), u"-42");

    struct {
        const char16_t* text;
        uint64_t value;
    } versions[] = {
        {u"1.2.3.4", (1ull << 48) | (2ull << 32) | (3ull << 16) | 4},
        {u"1..2.3.4", (1ull << 48) | (2ull << 32) | (3ull << 16) | 4},
        {u".1.2.3.4.", (1ull << 48) | (2ull << 32) | (3ull << 16) | 4},
        {u"1.2.3", 0},
        {u"1.2.3.4.5", 0},
        {u"0x10.0.0.1", (16ull << 48) | 1},
        {u"1.65536.65537.x", (1ull << 48) | (0ull << 32) | (1ull << 16) | 0},
        {u"", 0},
    };
    for (const auto& c : versions) EXPECT_EQ(ParseDottedVersion(c.text), c.value) << plat::Narrow(c.text);
}

TEST(SystemCountry, FromTheLocaleSources) {
    qtest::FakeSystemSources fake;
    qtest::ScopedSystemSources installed(fake);
    fake.locale.countryCode = "49";
    EXPECT_EQ(GetSystemCountryNumber(true), 49u);
    EXPECT_EQ(GetSystemCountryNumber(false), 49u);
    fake.locale.countryCode = "";  // the C locale names no country
    EXPECT_EQ(GetSystemCountryNumber(true), 0u);
}

TEST(Names, ProgramAndLibrary) {
    EXPECT_EQ(GetServiceProgramName(), u"Quorhost");
    EXPECT_EQ(GetClientLibraryName(), u"libQuorlink.so");
}

class PlugInVersionTest : public ::testing::Test {
protected:
    void TearDown() override { SetPlugInSite(saved_); }
    std::u16string saved_ = GetPlugInSite();
};

TEST_F(PlugInVersionTest, ReadsTheVersionAttributeOfTheDocument) {
    qpeer::HttpPeer peer;
    SetPlugInSite(plat::Widen(peer.Url("")));
    struct {
        int status;
        std::string body;
        uint64_t version;
    } cases[] = {
        {200, "<BrastelPlug Version=\"2.3.13.777\"/>", (2ull << 48) | (3ull << 32) | (13ull << 16) | 777},
        {200, "<BrastelPlug Version=\"\"/>", 0},
        {200, "<Other Version=\"1.2.3.4\"/>", 0},
        {200, "not xml", 0},
        {404, "<BrastelPlug Version=\"1.2.3.4\"/>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        qpeer::HttpReply reply;
        reply.status = c.status;
        reply.body = c.body;
        peer.Script("/brastelplug/install/version.xml", reply);
        EXPECT_EQ(GetPlugInVersion(), c.version);
    }
    peer.Stop();
    EXPECT_EQ(GetPlugInVersion(), 0u) << "unreachable";
}

}  // namespace
