/*
 * Runs CZTUserConfigManager on real sealed files under the test's own root, where the default
 * download folder is expected as well. WriteFile makes a record of a chosen version, Load takes it
 * in, and Read and VersionOnDisk then compare the settings in memory with the file on disk. The
 * two can differ, because loading an older file migrates only the memory and a change can be left
 * unsaved. The last test drives the same settings through CZTClient and its call objects.
 */
#include "service/core/user_config_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "infra/smart_stream.h"
#include "platform/file_io.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "service/core/zt_client.h"

namespace {

using Settings = std::array<std::u16string, CZTUserConfigManager::kSettingCount>;

// Each entry differs from the default and from the migrated value of its setting, so a test can
// tell a stored text from one that Load put in its place.
const Settings kStored = {u"D:/down", u"1", u"D:/logs", u"0", u"0", u"0", u"seven", u"eight", u"0"};

class UserConfigTest : public qtest::IsolatedTest {
protected:
    std::string PathOf(const char* name) const { return root() + "/" + name; }

    // A `count` below nine gives a file that seals correctly but ends early; above nine it would
    // index past the array. A failed ASSERT here leaves only this helper, and the calling test
    // runs on.
    static void WriteFile(const std::string& path, uint32_t version, const Settings& settings, int count = 9) {
        COSmartStream out;
        out.WriteDWord(version);
        for (int i = 0; i < count; ++i) out.WriteString(settings[i]);
        ASSERT_TRUE(out.Seal(true, true, true, 0));
        ASSERT_TRUE(WriteSealedFile(path, out));
    }
    // The version word of the file on disk, 0 when it does not read.
    static uint32_t VersionOnDisk(const std::string& path) {
        CISmartStream in;
        return ReadSealedFile(path, in) ? in.ReadDWord() : 0;
    }
    static Settings Read(const CZTUserConfigManager& config) {
        Settings settings;
        // The dereference relies on n staying within 1 to 9, since GetSetting gives null outside
        // that range.
        for (uint32_t n = 1; n <= CZTUserConfigManager::kSettingCount; ++n) settings[n - 1] = *config.GetSetting(n);
        return settings;
    }
    Settings Defaults() const {
        // Spelled out by hand rather than taken from DocumentsFolder, so a change in how the
        // manager joins its paths shows up as a difference.
        const std::u16string downloads = plat::Widen(root()) + u"/Documents/BrastelPlug";
        return {downloads, u"0", downloads + u"/대화 기록", u"1", u"1", u"1", u"", u"", u"1"};
    }
};

// The versions sit on both sides of each migration limit: 309 and 300 lose only settings 7 to 9,
// while 250 and 200 pass through both steps and get settings 5 and 6 switched on as well.
TEST_F(UserConfigTest, OlderFilesMigrateAsTheyLoadAndKeepTheirVersionOnDisk) {
    const struct {
        uint32_t version;
        Settings loaded;
    } cases[] = {
        {310, kStored},
        {309, {u"D:/down", u"1", u"D:/logs", u"0", u"0", u"0", u"", u"", u"1"}},
        {300, {u"D:/down", u"1", u"D:/logs", u"0", u"0", u"0", u"", u"", u"1"}},
        {250, {u"D:/down", u"1", u"D:/logs", u"0", u"1", u"1", u"", u"", u"1"}},
        {200, {u"D:/down", u"1", u"D:/logs", u"0", u"1", u"1", u"", u"", u"1"}},
    };
    for (const auto& c : cases) {
        const std::string path = PathOf("user.cfg");
        // Written anew each round, because the Save at the end of the previous one left the file
        // at version 310.
        WriteFile(path, c.version, kStored);
        CZTUserConfigManager config;
        config.Load(plat::Widen(path));
        EXPECT_EQ(Read(config), c.loaded) << c.version;
        // Load does not write a file it could read, so the old version word is still there until
        // Save replaces it.
        EXPECT_EQ(VersionOnDisk(path), c.version);
        ASSERT_TRUE(config.Save());
        EXPECT_EQ(VersionOnDisk(path), CZTUserConfigManager::kVersion);
    }
}

// Each case leaves Load at a different early return, and all of them must end in SetDefaults,
// which saves. The eight-setting file has a current version and a good seal, so only the ninth
// ReadString fails, and none of the eight texts already read may be kept.
TEST_F(UserConfigTest, AFileTooOldDamagedOrMissingGivesTheDefaultsWrittenAtOnce) {
    const std::string path = PathOf("user.cfg");
    const struct {
        const char* what;
        void (*make)(const std::string& path);
    } cases[] = {
        {"version 199", [](const std::string& p) { WriteFile(p, 199, kStored); }},
        {"eight settings", [](const std::string& p) { WriteFile(p, 310, kStored, 8); }},
        {"not sealed", [](const std::string& p) { ASSERT_TRUE(plat::WriteFileAtomic(p, "ssi3 garbage", 12)); }},
        {"missing", [](const std::string& p) { std::filesystem::remove(p); }},
    };
    for (const auto& c : cases) {
        // The file saved by the previous round is still at this path, so the "missing" case has
        // something to remove.
        c.make(path);
        CZTUserConfigManager config;
        config.Load(plat::Widen(path));
        EXPECT_EQ(Read(config), Defaults()) << c.what;
        EXPECT_EQ(VersionOnDisk(path), CZTUserConfigManager::kVersion) << c.what;
        // A second manager takes the ordinary path through a version 310 file, which shows that
        // the defaults on disk are complete and not just present in memory.
        CZTUserConfigManager again;
        again.Load(plat::Widen(path));
        EXPECT_EQ(Read(again), Defaults()) << c.what;
    }
}

// A save killed between its temporary and the rename leaves "<name>.cfg.XXXXXX" beside the file; the next load
// removes those and nothing else: not a file of another settings name, nor one of another form, owner or mode.
TEST_F(UserConfigTest, ALoadRemovesTheTemporariesAKilledSaveLeftAndNoOtherFile) {
    const std::string path = PathOf("user.cfg");
    WriteFile(path, 310, kStored);
    // A name goes only if it is "user.cfg." plus exactly six letters or digits with mode 0600. The
    // refused ones miss by one thing each: five or seven characters, a dash, mode 0644, another
    // settings name, or no dot after "cfg".
    const struct {
        const char* name;
        unsigned mode;
        bool removed;
    } cases[] = {
        {"user.cfg.a1B2c3", 0600, true},   {"user.cfg.ZZZZZZ", 0600, true},  {"user.cfg.a1B2c", 0600, false},
        {"user.cfg.a1B2c3d", 0600, false}, {"user.cfg.a1-2c3", 0600, false}, {"user.cfg.a1B2c3", 0644, false},
        {"other.cfg.a1B2c3", 0600, false}, {"user.cfgXa1B2c3", 0600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string left = PathOf(c.name);
        ASSERT_TRUE(plat::WriteFileAtomic(left, "ssi3", 4, c.mode));
        CZTUserConfigManager config;
        config.Load(plat::Widen(path));
        EXPECT_EQ(Read(config), kStored);
        EXPECT_EQ(std::filesystem::exists(left), !c.removed);
        // Clears the refused files; for one that Load already removed this does nothing.
        std::filesystem::remove(left);
    }
}

TEST_F(UserConfigTest, AChangeIsSavedOnlyWhenTheTextDiffers) {
    const std::string path = PathOf("user.cfg");
    WriteFile(path, 310, kStored);
    CZTUserConfigManager config;
    config.Load(plat::Widen(path));
    std::filesystem::remove(path);  // a save would bring it back
    EXPECT_EQ(config.OnChangeLocalConfigFunc(1, u"D:/down", true), 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The comparison is by exact text, so a change of case alone counts as a change.
    EXPECT_EQ(config.OnChangeLocalConfigFunc(1, u"D:/Down", false), 1u);  // changed, not saved
    EXPECT_FALSE(std::filesystem::exists(path));
    // A save writes all nine settings, so the unsaved change to setting 1 reaches the disk here
    // too, which is why "D:/Down" is expected after the reload.
    EXPECT_EQ(config.OnChangeLocalConfigFunc(3, u"C:/대화 로그", true), 1u);
    EXPECT_EQ(config.OnChangeLocalConfigFunc(7, std::u16string(1500, u'x'), true), 1u);
    // The numbers just outside 1 to 9, and the largest one; a refused number must not reach the
    // array, where 0 would become index -1.
    for (uint32_t n : {0u, 10u, 0xFFFFFFFFu}) {
        EXPECT_EQ(config.OnChangeLocalConfigFunc(n, u"x", true), 0u) << n;
        EXPECT_EQ(config.GetSetting(n), nullptr);
    }

    CZTUserConfigManager reloaded;
    reloaded.Load(plat::Widen(path));
    Settings expected = kStored;
    expected[0] = u"D:/Down";
    expected[2] = u"C:/대화 로그";
    expected[6] = std::u16string(CZTUserConfigManager::kMaxSettingUnits, u'x');
    EXPECT_EQ(Read(reloaded), expected);
}

TEST_F(UserConfigTest, NothingIsSavedBeforeAPathIsKnownAndNumbersReadAsTheRuntimeReadsThem) {
    CZTUserConfigManager config;
    EXPECT_EQ(config.GetIntValue(CZTUserConfigManager::kChatLogSwitch), 0);  // before any login
    // The result tells that the text was stored in memory, not that it was written: Save fails for
    // want of a path and the call still gives 1.
    EXPECT_EQ(config.OnChangeLocalConfigFunc(2, u"1", true), 1u);
    EXPECT_FALSE(config.Save());

    const struct {
        const char16_t* text;
        int value;
    } numbers[] = {{u"", 0}, {u"7", 7}, {u"  12abc", 12}, {u"-3", -3}, {u"on", 0}, {u"99999999999", 2147483647}};
    // "  12abc" skips two blanks, reads 12 and stops at the letter. "99999999999" passes INT_MAX
    // at its tenth digit and is held at 2147483647.
    for (const auto& c : numbers) {
        config.OnChangeLocalConfigFunc(2, c.text, false);
        EXPECT_EQ(config.GetIntValue(2), c.value) << plat::Narrow(c.text);
    }
    EXPECT_EQ(config.GetIntValue(0), 0);
    EXPECT_EQ(config.GetIntValue(10), 0);
}

TEST_F(UserConfigTest, TheServiceLoadsTheLoggedInUsersFileAndServesItsCalls) {
    CZTClient service;
    // Before a login the calls answer from the empty record and a change is not written.
    CZTChangeLocalConfigFunc early(2, u"1");
    EXPECT_EQ(service.OnFunc(early), 1u);
    EXPECT_EQ(early.replyResult, 1u);

    const std::string user = PathOf("0123456789ABCDEF");
    WriteFile(user + ".cfg", 310, kStored);
    service.SetUserDataFolder(plat::Widen(user));
    EXPECT_EQ(service.GetUserDataFolder(), plat::Widen(user));

    // Keys 0 and 10 are refused, and the text the caller put in beforehand must come back
    // untouched.
    const struct {
        uint32_t key;
        uint32_t result;
        const char16_t* value;
    } reads[] = {{1, 1, u"D:/down"}, {8, 1, u"eight"}, {0, 0, u"kept"}, {10, 0, u"kept"}};
    for (const auto& c : reads) {
        CZTGetLocalConfigFunc call(c.key);
        call.value = u"kept";
        // OnFunc gives 1 even for a refused key; whether the setting was found is told by
        // replyResult alone.
        EXPECT_EQ(service.OnFunc(call), 1u);
        EXPECT_EQ(call.replyResult, c.result) << c.key;
        EXPECT_EQ(call.value.view(), c.value) << c.key;
    }
    CZTChangeLocalConfigFunc outside(10, u"x");
    service.OnFunc(outside);
    EXPECT_EQ(outside.replyResult, 0u);
    CZTChangeLocalConfigFunc change(9, u"5");
    service.OnFunc(change);
    EXPECT_EQ(change.replyResult, 1u);
    // A fresh manager reads the file itself, so this holds only if the change call saved at once.
    CZTUserConfigManager reloaded;
    reloaded.Load(plat::Widen(user + ".cfg"));
    EXPECT_EQ(reloaded.GetIntValue(9), 5);

    // A user without a file gets the defaults, and the download folder is made for them.
    service.SetUserDataFolder(plat::Widen(PathOf("FEDCBA9876543210")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("FEDCBA9876543210.cfg")));
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/Documents/BrastelPlug"));
}

}  // namespace
