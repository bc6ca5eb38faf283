/*
 * Checks the language codes from system identifier to final choice. The file tests run the real
 * profile store on files in a temporary root folder, so they also cover how it cuts, matches and
 * rewrites values. The tests of the identifier mapping and of ChooseLanguage need no files and go
 * through tables of cases.
 */
#include "launcher/language_settings.h"

#include <gtest/gtest.h>

#include "launcher/launcher_sites.h"
#include "launcher/platform_services.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"

namespace {

// 0x0407 and 0x0807 differ only in the sublanguage and must agree; 0x040C and 0x0000 have no code
// of their own and fall to ENG.
TEST(SystemLanguageCode, ByPrimaryLanguage) {
    struct Case {
        uint16_t langId;
        const char* code;
    } cases[] = {{0x0804, "CHN"}, {0x0407, "DEU"}, {0x0807, "DEU"}, {0x0410, "ITA"}, {0x0412, "KOR"},
                 {0x0415, "POL"}, {0x041F, "TUR"}, {0x0409, "ENG"}, {0x040C, "ENG"}, {0x0000, "ENG"}};
    for (const auto& c : cases) EXPECT_EQ(SystemLanguageCodeFor(c.langId), c.code) << std::hex << c.langId;
}

// Gives each test its own paths under the root; no language file exists until the test writes one.
class LanguageFilesTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        files = LanguageFilesIn(root());
    }
    void WriteUser(const std::string& text) { Write(files.userFile, text); }
    void WriteList(const std::string& text) { Write(files.listFile, text); }
    static void Write(const std::string& path, const std::string& text) {
        // The Language folder is not there at first. A failed ASSERT leaves only this helper, so
        // the test itself would run on.
        ASSERT_TRUE(plat::MakeFolders(plat::ParentFolder(path)));
        ASSERT_TRUE(qtest::WriteFile(path, text));
    }

    PlatformProfiles profiles;
    LanguageFiles files;
};

TEST_F(LanguageFilesTest, LieInTheLanguageFolder) {
    // Compares whole strings, so the full path must come out in the same form as root().
    EXPECT_EQ(files.userFile, root() + "/Language/UserLanguage.cfg");
    EXPECT_EQ(files.listFile, root() + "/Language/Language.cfg");
}

TEST_F(LanguageFilesTest, UserCodeFromTheFileElseTheSystem) {
    struct Case {
        const char* file;  // null: no file
        const char* code;
    } cases[] = {
        {nullptr, "DEU"},
        {"[Config]\nLanguageCode=TUR\n", "TUR"},
        {"[config]\nlanguagecode=tur\n", "tur"},
        {"[Config]\nLanguageCode=english\n", "eng"},  // cut to three characters
        {"[Config]\nLanguageCode=\n", "DEU"},
        {"[Config]\nOther=TUR\n", "DEU"},
        {"[Config]\nLanguageCode=K\n", "K"},
    };
    for (const auto& c : cases) {
        // Removes what the previous row left behind, so that a row with a null file really runs
        // without one.
        plat::RemoveFile(files.userFile);
        if (c.file) WriteUser(c.file);
        EXPECT_EQ(GetUserLanguageCode(profiles, files, "DEU"), c.code) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(LanguageFilesTest, SavedCodeIsReadBackAndKeepsTheRestOfTheFile) {
    ASSERT_TRUE(SaveUserLanguageCode(profiles, files, "POL"));  // creates the folder, file and section
    EXPECT_EQ(GetUserLanguageCode(profiles, files, "ENG"), "POL");
    // The comment line, the second key and the CRLF line ends are there to be preserved.
    WriteUser("; mine\r\n[Config]\r\nLanguageCode=TUR\r\nOther=1\r\n");
    ASSERT_TRUE(SaveUserLanguageCode(profiles, files, "ITA"));
    // Comparing the whole file shows that only the value changed.
    EXPECT_EQ(qtest::ReadFile(files.userFile), "; mine\r\n[Config]\r\nLanguageCode=ITA\r\nOther=1\r\n");
    EXPECT_FALSE(SaveUserLanguageCode(profiles, files, "A\nB"));  // cannot break the file's lines
}

TEST_F(LanguageFilesTest, ListEndsAtTheFirstValueThatIsNotThreeLong) {
    struct Case {
        const char* file;
        std::vector<std::string> codes;
    } cases[] = {
        {"[LanguageList]\nLanguageCode0=ENG\nLanguageCode1=TUR\n", {"ENG", "TUR"}},
        {"[LanguageList]\nLanguageCode0=ENG\nLanguageCode1=TURK\nLanguageCode2=DEU\n", {"ENG"}},
        {"[LanguageList]\nLanguageCode0=ENG\nLanguageCode2=DEU\n", {"ENG"}},
        {"[LanguageList]\nLanguageCode0=EN\n", {}},
        {"[LanguageList]\nLanguageCode1=ENG\n", {}},
        {"[LanguageList]\nLanguageCode0=FRA\nLanguageCode1=ENG\nLanguageCode2=ENG\n", {"FRA", "ENG", "ENG"}},
    };
    // A list without LanguageCode0 is empty even if LanguageCode1 exists, and duplicates are kept,
    // as ChooseLanguage expects to see them.
    for (const auto& c : cases) {
        WriteList(c.file);
        EXPECT_EQ(ReadLanguageList(profiles, files), c.codes) << c.file;
    }
    // A missing file has to read like an empty list.
    plat::RemoveFile(files.listFile);
    EXPECT_TRUE(ReadLanguageList(profiles, files).empty());
}

TEST(ChooseLanguage, LastEqualEntryCaseSensitiveElseTheFallbackElseFirst) {
    struct Case {
        const char* user;
        const char* fallback;
        std::vector<std::string> list;
        int selection;
        const char* shown;
    } cases[] = {
        {"TUR", "ENG", {"ENG", "TUR", "DEU"}, 1, "TUR"},
        {"eng", "DEU", {"ENG", "TUR", "DEU"}, 2, "DEU"},  // no match: as without a kept code
        {"eng", "ITA", {"ENG", "TUR"}, 0, "ENG"},         // the fallback not offered either: the first entry
        {"DEU", "ENG", {"DEU", "ENG", "DEU"}, 2, "DEU"},  // the last equal entry
        {"POL", "TUR", {"TUR", "ENG", "TUR"}, 2, "TUR"},
        {"ENG", "DEU", {}, -1, "ENG"},                    // empty list: nothing selected, the user's code shown
    };
    for (const auto& c : cases) {
        // The list is passed by value, so c.list is still intact for the comparison below.
        const LanguageChoice choice = ChooseLanguage(c.user, c.fallback, c.list);
        EXPECT_EQ(choice.selection, c.selection) << c.user;
        EXPECT_EQ(choice.displayedText, c.shown) << c.user;
        // Choosing must neither reorder the offered codes nor drop any.
        EXPECT_EQ(choice.codes, c.list);
    }
    EXPECT_EQ(ChooseLanguage("ENG", "ENG", {}).selected(), nullptr);
    // "eng" does not match "ENG", so it is the fallback that finds position 0 here.
    EXPECT_EQ(*ChooseLanguage("eng", "ENG", {"ENG", "TUR"}).selected(), "ENG");
}

}  // namespace
