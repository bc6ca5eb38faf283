/*
 * Exercises the path, registry, parser, checksum, error-text and version helpers, and the reader
 * of the game manager's module document. Folder tests choose a locale and region with SetPair,
 * call a helper, and compare its answer with a path that WidePath builds under the test root.
 * Tests that read a document over HTTP point a site setting at a loopback peer, script a reply for
 * one path, then check the parsed result. The current folder, LC_ALL, the platform URL and the
 * plug-in site belong to the whole process, so a test that changes one puts the old value back.
 */
#include "config/path_utils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "config/config_testing.h"
#include "config/locale_info.h"
#include "config/tpv_module_info.h"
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
        // The iterator's order is unspecified; without sorting, two listings of the same tree
        // could compare as different.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

// The rows walk the fallbacks: a registry value, then the common application-data folder with the
// display name, then the program's folder for a locale without a shared folder.
TEST_F(PathUtilsTest, SharedAndRegionFolderFallbacks) {
    // Only this one display name gets a registry value, so the 0x200 rows use it while 0x001 has
    // to fall back to ProgramData. The value is already the whole folder, hence no display name
    // after "custom/shared".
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
        // The helpers keep no state, so switching the pair is enough to change the next answer.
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
    // Taken after SetPair, so the comparison covers what GetRegionFolder does and nothing before
    // it.
    const auto before = Tree();
    std::u16string out;
    ASSERT_TRUE(GetRegionFolder(out, true));
    EXPECT_EQ(out, WidePath("app"));
    EXPECT_EQ(Tree(), before);

    // This locale does have a shared folder. One call with the flag has to leave both the
    // display-name folder and the region folder "503" in place.
    SetPair(0x100, 503);
    ASSERT_TRUE(GetRegionFolder(out, true));
    EXPECT_EQ(out, WidePath("ProgramData/BrastelJP/503"));
    EXPECT_TRUE(fs::is_directory(Path("ProgramData/BrastelJP/503")));
}

TEST_F(PathUtilsTest, NoProgramPathMeansNoFolder) {
    paths_.own.clear();
    // A locale without a shared folder rests entirely on the program's path, so clearing that path
    // leaves no folder to fall back on.
    SetPair(0x400, 900);
    std::u16string out = u"stale";
    EXPECT_FALSE(GetSharedFolder(out, false));
    EXPECT_FALSE(GetTPVFolder(out, true));

    // Not even a game manager in the current folder counts: no candidate is relative.
    Put("cwd/TPV", "program");
    // The current folder is shared by the whole process. The answer is kept in a variable so that
    // the old folder is back before anything is checked.
    const fs::path saved = fs::current_path();
    fs::current_path(Path("cwd"));
    const bool present = IsTPVExePresent();
    fs::current_path(saved);
    EXPECT_FALSE(present);
}

// Each row places one file and tells whether the search looks there. With a shared folder the
// candidates are TPV/TPV below it and app/TPV, so app/TPV/TPV is not found; without one they are
// app/TPV and app/TPV/TPV, so ProgramData is not consulted.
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
        // Must fail before the file is placed; otherwise a leftover of the previous row could make
        // this one pass.
        EXPECT_FALSE(IsTPVExePresent());
        Put(c.placed, "program");
        EXPECT_EQ(IsTPVExePresent(), c.found);
        // "app/TPV" is a file in one row and a folder in the next, so it has to go before Put can
        // build the other form. remove_all handles both, and a missing path is no error.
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
    // Without a shared folder the answer is the program's folder itself, with no "TPV" added,
    // although `fromProgram` is false.
    SetPair(0x10B, 1300);
    ASSERT_TRUE(GetTPVFolder(out, false));
    EXPECT_EQ(out, WidePath("app"));
}

TEST_F(PathUtilsTest, CreateDirectoryTree) {
    EXPECT_TRUE(CreateDirectoryTree(WidePath("a/b/c")));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    // Blanks and the trailing separator are dropped and ".." is resolved before anything is
    // created: "a/x/../y" becomes "a/y", so "a/x" must not appear on the way.
    EXPECT_TRUE(CreateDirectoryTree(u"  " + WidePath("a/x/../y") + u"\\  "));
    EXPECT_TRUE(fs::is_directory(Path("a/y")));
    EXPECT_FALSE(fs::exists(Path("a/x")));
    EXPECT_TRUE(CreateDirectoryTree(plat::Widen(root()) + u"\\w\\v"));  // "\" separates too
    EXPECT_TRUE(fs::is_directory(Path("w/v")));

    // A relative path that does not exist is refused, and nothing appears in the current folder.
    const std::u16string relative = u"quor-relative-" + plat::Widen(std::to_string(plat::CurrentProcessId()));
    // The process id in the name keeps an entry left in the current folder by another run from
    // being mistaken for this one's.
    EXPECT_FALSE(CreateDirectoryTree(relative + u"/sub"));
    EXPECT_FALSE(fs::exists(plat::Narrow(relative)));
    EXPECT_FALSE(CreateDirectoryTree(u""));
    // 300 units in one name exceed the limit of 259 units for a whole path.
    EXPECT_FALSE(CreateDirectoryTree(WidePath(std::string(300, 'n'))));
}

TEST_F(PathUtilsTest, ProgramPaths) {
    std::u16string out;
    ASSERT_TRUE(GetModuleFilePath(out, nullptr, u"quorlink.ini"));
    EXPECT_EQ(out, WidePath("app/quorlink.ini"));
    ASSERT_TRUE(GetParentProcessFilePath(out));
    EXPECT_EQ(out, WidePath("parent/Launcher"));
    // An empty parent path stands for an unreadable one. The result must then be empty and not the
    // bare file name, which would be a relative path.
    paths_.parent.clear();
    EXPECT_FALSE(GetParentProcessFilePath(out, u"quorlink.ini"));
    EXPECT_EQ(out, u"");
    // 301 units do not fit a path of at most 259, which counts as a failure and clears `out`
    // instead of cutting the path short.
    paths_.own = u"/" + std::u16string(300, u'p');
    EXPECT_FALSE(GetModuleFilePath(out));
    EXPECT_EQ(out, u"");

    SetProgramPathSource(nullptr);  // the platform's answer: this test program
    ASSERT_TRUE(GetModuleFilePath(out));
    // Only the last part is compared, because the folder depends on where the test program was
    // built.
    EXPECT_EQ(plat::PathFileName(out), u"config_tests");
    ASSERT_TRUE(GetModuleFilePath(out, reinterpret_cast<const void*>(&GetModuleFilePath), u"x.ini"));
    EXPECT_EQ(plat::PathFileName(out), u"x.ini");
}

// 259 units and a terminator make 260 units of two bytes, exactly the 520-byte buffer; 260 units
// leave no room for the terminator. A number is refused rather than turned into text.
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

// Only the complete words "false" and "0" switch a flag off, so "00" and "fals" are true, as is a
// blank text.
TEST(TextParsers, ParseBool) {
    struct {
        const char16_t* text;
        bool value;
    } cases[] = {{u"", true},      {u"   ", true}, {u" FALSE ", false}, {u"false", false}, {u"\t0", false},
                 {u"00", true},    {u"no", true},  {u"true", true},     {u"1", true},      {u"fals", true}};
    for (const auto& c : cases) EXPECT_EQ(ParseBool(c.text), c.value) << plat::Narrow(c.text);
}

// 4294967295 is 2^32 - 1, which reads as -1 in a signed 32-bit result. "0x" has a prefix but no
// digit and gives 0.
TEST(TextParsers, ParseIntAndDottedVersion) {
    struct {
        const char16_t* text;
        int32_t value;
    } ints[] = {{u"12", 12},       {u"0x1F", 31},  {u"0X1f", 31}, {u" -3", -3}, {u"12a", 12},
                {u"abc", 0},       {u"", 0},       {u"0x", 0},    {u"+7", 7},   {u"4294967295", -1}};
    for (const auto& c : ints) EXPECT_EQ(ParseInt(c.text), c.value) << plat::Narrow(c.text);
    // 70000 - 65536 = 4464: the value wraps to 16 bits and is not clamped.
    EXPECT_EQ(ParseU16(u"70000"), 4464);
    EXPECT_EQ(IntToText(-42), u"-42");

    // Parts are counted after the empty ones are dropped, so "1..2.3.4" still has four. In
    // "1.65536.65537.x" the parts reduce to 1, 0, 1 and 0; "x" has no digits but still counts as a
    // part.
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
    // Declared after `fake` and therefore destroyed before it, so the installation never refers to
    // a dead object.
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
    EXPECT_TRUE(IsWindows2000OrLater());
}

TEST_F(PathUtilsTest, FileAdler32StartsAtZeroAndSpansPieces) {
    // 3 * 65536 = 196608, which leaves 3392 bytes for the last piece; the running checksum has to
    // be carried from piece to piece.
    std::string bytes(200000, '\0');  // three whole pieces of 64 KiB and part of a fourth
    // The multiplication comes before the shift and the cast keeps the low eight bits. The varied
    // bytes make a piece that is skipped or read twice show up in the sum.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    Put("data/big.bin", bytes);
    const auto expected = static_cast<uint32_t>(
        adler32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    EXPECT_EQ(GetFileAdler32(WidePath("data/big.bin")), expected);
    // From 0, the first sum runs 1, 3, 6 and the second 1, 4, 10, giving 0x000a0006. From 1 they
    // would end at 7 and 13.
    Put("data/abc.bin", "\x01\x02\x03");
    EXPECT_EQ(GetFileAdler32(WidePath("data/abc.bin")), 0x000a0006u) << "zlib's start value 1 would give 0x000d0007";
    Put("data/empty.bin", "");
    // No bytes leave the start value 0 unchanged, so an empty file gives the same answer as a
    // missing one.
    EXPECT_EQ(GetFileAdler32(WidePath("data/empty.bin")), 0u);
    EXPECT_EQ(GetFileAdler32(WidePath("data/missing.bin")), 0u);
    EXPECT_EQ(GetFileAdler32(WidePath("data")), 0u) << "a folder";
}

TEST(ErrorText, SystemMessagesOfErrorCodes) {
    const char* old = std::getenv("LC_ALL");
    // Copied into a string because setenv may invalidate the pointer getenv returned. An absent
    // variable is kept apart from an empty one, so it can be unset again afterwards.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LC_ALL", "C", 1);
    const std::u16string notFound = GetErrorText(ENOENT);
    // Set directly before the call, since any library call in between could overwrite errno.
    errno = EACCES;
    const std::u16string last = GetLastErrorText();
    const std::u16string denied = GetErrorText(EACCES);
    if (saved) ::setenv("LC_ALL", saved->c_str(), 1);
    else ::unsetenv("LC_ALL");
    EXPECT_EQ(notFound, u"No such file or directory");
    EXPECT_EQ(last, denied);
    EXPECT_EQ(denied, u"Permission denied");
    // The C library may word an unknown code as "Unknown error"; that must come back as empty
    // text. The values with the top bit set would be negative as an int.
    for (const uint32_t none : {0x7fffu, 2100u, 2999u, 0x80000000u, 0xffffffffu})
        EXPECT_EQ(GetErrorText(none), u"") << none;
}

// The module document of the current locale's platform site, served on loopback.
class TpvModuleInfoTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the record is changed and
        // restored while that fixture is in force.
        qtest::ConfigTest::SetUp();
        saved_ = Record().platformUrl;
        Record().platformUrl = plat::Widen(peer_.Url(""));
    }
    void TearDown() override {
        Record().platformUrl = saved_;
        qtest::ConfigTest::TearDown();
    }
    // A single instance for the whole process: without the restore in TearDown, the peer's address
    // would remain in it for later tests.
    static CZTLocaleInfo& Record() { return CZTLocaleInfo_KR::Instance(); }
    void Serve(int status, const std::string& body) {
        qpeer::HttpReply reply;
        reply.status = status;
        reply.body = body;
        reply.contentType = "application/javascript";
        peer_.Script("/TPV/JS/TPVModuleInfo.js", reply);
    }

    qpeer::HttpPeer peer_;
    std::u16string saved_;
};

TEST_F(TpvModuleInfoTest, ReadsTheModuleAndTheGameChecksum) {
    // The XML sits between single quotes inside a script statement, so the reader has to cut it
    // out before parsing. Code 65539 occurs twice, and 33 replaces 11; code 65540 is on an element
    // with another name and still gives 22.
    const std::string document =
        "var info = '<TPVModuleInfo><TPVDll host=\"tpvcore_v2\" crc=\"4000000000\"/>"
        "<GameData><Game gamecode=\"65539\" crc=\"11\"/><Other gamecode=\"65540\" crc=\"22\"/>"
        "<Game gamecode=\"65539\" crc=\"33\"/></GameData></TPVModuleInfo>';";
    struct Case {
        const char* name;
        int status;
        std::string body;
        uint32_t gameCode;
        int result;
        std::u16string module;
        uint32_t moduleChecksum, gameChecksum;
    };
    const Case cases[] = {
        {"the later match wins, a checksum above 2^31 kept", 200, document, 65539, 1, u"tpvcore_v2", 4000000000u, 33},
        {"any child counts", 200, document, 65540, 1, u"tpvcore_v2", 4000000000u, 22},
        {"game code 0 reads no game", 200, document, 0, 1, u"tpvcore_v2", 4000000000u, 7},
        {"no such game", 200, document, 5, 1, u"tpvcore_v2", 4000000000u, 7},
        {"no elements: outputs kept", 200, "'<TPVModuleInfo/>'", 65539, 1, u"old", 9, 7},
        {"not found", 404, document, 65539, 0, u"old", 9, 7},
        {"not a document", 200, "'<<<'", 65539, 0, u"old", 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.status, c.body);
        // Starting values that occur nowhere in the document show whether an output was written or
        // left alone. A result of 1 can go with untouched outputs, as in the row without elements.
        std::u16string module = u"old";
        uint32_t moduleChecksum = 9, gameChecksum = 7;
        EXPECT_EQ(GetTPVModuleInfo(c.gameCode, module, moduleChecksum, gameChecksum), c.result);
        EXPECT_EQ(module, c.module);
        EXPECT_EQ(moduleChecksum, c.moduleChecksum);
        EXPECT_EQ(gameChecksum, c.gameChecksum);
    }
    // Asserted rather than expected, because back() on an empty list is undefined.
    ASSERT_FALSE(peer_.Requests().empty());
    EXPECT_EQ(peer_.Requests().back().target, "/TPV/JS/TPVModuleInfo.js");
    peer_.Stop();
    std::u16string module;
    uint32_t a = 0, b = 0;
    EXPECT_EQ(GetTPVModuleInfo(65539, module, a, b), 0) << "unreachable";
}

class PlugInVersionTest : public ::testing::Test {
protected:
    void TearDown() override { SetPlugInSite(saved_); }
    // Initialised when the fixture is constructed, before the test body installs the peer's
    // address, so it holds the site to restore.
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
    // The site still names the stopped peer, so this covers a failed connection rather than a bad
    // reply.
    peer.Stop();
    EXPECT_EQ(GetPlugInVersion(), 0u) << "unreachable";
}

}  // namespace
