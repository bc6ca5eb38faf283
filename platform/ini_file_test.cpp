/*
 * Checks lookups and writes of ini values on real files below the test's root folder. Each test
 * starts with kFixture stored under path, and several replace it with a small file that shows one
 * rule. Lookup tests run tables of cases, while write tests compare the whole file byte for byte,
 * so that a change to any other line shows. The last two cover what needs the operating system:
 * several processes writing one file, and links with the mode of their target.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/named.h"
#include "platform/testing/helper_process.h"

#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

// The tables below and the full text expected after the writes both rest on these lines, so a
// change here has to be carried over. The lines end in CR LF, which added lines must then follow.
constexpr const char* kFixture =
    "; comment line\r\n"
    "Outside=before any section\r\n"
    "[Settings]\r\n"
    "  ServerIp =  10.0.0.1  \r\n"
    "ServerPort=70000\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Blanks = a value with blanks \t\r\n"
    "Quoted=\"  quoted  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Num=12ab\r\n"
    "Neg=-5\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Hex=0x10\r\n"
    "Big=4294967297\r\n"
    "Eq=a=b\r\n"
    "[settings]\r\n"
    "Other=in the second copy of the section\r\n"
    "[ Spaced ]\r\n"
    "k = v\r\n";

class IniFile : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        path = root() + "/test.ini";
        ASSERT_TRUE(qtest::WriteFile(path, kFixture));
    }
    std::string path;
};

// The buffer counts the terminator: 4 leaves three units, 1 leaves none, and 0 takes the early
// return before any file is read.
TEST_F(IniFile, ReadsStringsAsTheWindowsReaderDoes) {
    struct Case {
        const char16_t *section, *key, *def;
        std::size_t buffer;
        std::u16string expected;
    } cases[] = {
        {u"Settings", u"ServerIp", u"", 1024, u"10.0.0.1"},
        {u"SETTINGS", u"serverip", u"", 1024, u"10.0.0.1"},                // names ignore case
        {u"NoSuchSection", u"ServerIp", u"def", 1024, u"def"},             // missing section
        {u"Settings", u"Missing", u"def  \t", 1024, u"def"},               // default loses trailing blanks
        {u"Settings", u"Dup", u"", 1024, u"first"},                        // duplicate key: the first
        {u"Settings", u"Blanks", u"", 1024, u"a value with blanks"},       // inner blanks stay
        {u"Settings", u"Quoted", u"", 1024, u"  quoted  "},                // quotes go, blanks inside stay
        {u"Settings", u"Single", u"", 1024, u"x"},
        {u"Settings", u"Half", u"", 1024, u"\"open"},                      // unmatched quote stays
        {u"Settings", u"Empty", u"def", 1024, u""},                        // empty value is a value
        {u"Settings", u"NoEquals", u"def", 1024, u"def"},
        {u"Settings", u"Eq", u"", 1024, u"a=b"},                           // split at the first "="
        {u"Settings", u"Other", u"def", 1024, u"def"},                     // only the first section counts
        {u"Spaced", u"k", u"", 1024, u"v"},
        {u"", u"Outside", u"def", 1024, u"def"},                           // lines before a section
        {u"Settings", u"Blanks", u"", 4, u"a v"},                          // cut to the buffer
        {u"Settings", u"Missing", u"default", 4, u"def"},
        {u"Settings", u"Blanks", u"", 1, u""},
        {u"Settings", u"Blanks", u"", 0, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::GetPrivateProfileString(c.section, c.key, c.def, c.buffer, path), c.expected)
            << plat::Narrow(c.section) << "/" << plat::Narrow(c.key) << " buffer " << c.buffer;
    }
    // A missing file ends in the default just as a missing key does.
    EXPECT_EQ(plat::GetPrivateProfileString(u"Settings", u"ServerIp", u"gone", 1024, root() + "/none.ini"), u"gone");
}

// "-5" wraps to 2^32 - 5, and 4294967297, which is 2^32 + 1, to 1. Hex stops at the x and gives 0
// rather than the default 9, and Quoted gives 0 because its value begins with a blank once the
// quotes are gone. Only Empty and Missing fall back to the default.
TEST_F(IniFile, ReadsNumbersAsTheWindowsReaderDoes) {
    struct Case {
        const char16_t* key;
        int32_t def;
        uint32_t expected;
    } cases[] = {
        {u"ServerPort", 0, 70000u}, {u"Num", 0, 12u},          {u"Neg", 0, 0xFFFFFFFBu},
        {u"Empty", 7, 7u},          {u"Missing", -1, 0xFFFFFFFFu}, {u"Hex", 9, 0u},
        {u"Big", 0, 1u},            {u"Blanks", 5, 0u},        {u"Quoted", 5, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::GetPrivateProfileInt(u"Settings", c.key, c.def, path), c.expected) << plat::Narrow(c.key);
    }
    // A port kept in a u16 field keeps the low 16 bits.
    const uint16_t port = static_cast<uint16_t>(plat::GetPrivateProfileInt(u"Settings", u"ServerPort", 0, path));
    // 70000 - 65536 = 4464.
    EXPECT_EQ(port, 4464);
}

TEST_F(IniFile, NarrowFormsCutWholeCharacters) {
    ASSERT_TRUE(qtest::WriteFile(path, "[Config]\nLanguageCode=english\nWide=\xC3\xA9\xC3\xA9\n"));
    EXPECT_EQ(plat::GetPrivateProfileString("Config", "LanguageCode", "", 4, path), "eng");
    // Three bytes would hold one and a half of these two-byte characters, so the cut goes back to
    // 2.
    EXPECT_EQ(plat::GetPrivateProfileString("Config", "Wide", "", 4, path), "\xC3\xA9");
    EXPECT_EQ(plat::GetPrivateProfileInt("MutexSetup", "MutexEnable", 1, path), 1u);
}

TEST_F(IniFile, WritingReplacesOrAddsAndKeepsTheRest) {
    // Replaces the whole first Dup line, so the key takes the caller's lower-case spelling; the
    // second one stays.
    ASSERT_TRUE(plat::WritePrivateProfileString(u"settings", u"dup", u"new", path));
    // Lands after Eq=a=b, because the header [settings] ends the first copy of the section.
    ASSERT_TRUE(plat::WritePrivateProfileString(u"Settings", u"Added", u"v1", path));
    // Matches "[ Spaced ]" by its trimmed name, and the header keeps its blanks.
    ASSERT_TRUE(plat::WritePrivateProfileString(u"Spaced", u"k2", u"v2", path));
    ASSERT_TRUE(plat::WritePrivateProfileString(u"New", u"Key", u"v3", path));
    const std::string text = qtest::ReadFile(path);
    EXPECT_EQ(text,
              "; comment line\r\nOutside=before any section\r\n[Settings]\r\n  ServerIp =  10.0.0.1  \r\n"
              "ServerPort=70000\r\ndup=new\r\ndup=second\r\nBlanks = a value with blanks \t\r\n"
              "Quoted=\"  quoted  \"\r\nSingle='x'\r\nHalf=\"open\r\nNum=12ab\r\nNeg=-5\r\nEmpty=\r\n"
              "NoEquals\r\nHex=0x10\r\nBig=4294967297\r\nEq=a=b\r\nAdded=v1\r\n[settings]\r\n"
              "Other=in the second copy of the section\r\n[ Spaced ]\r\nk = v\r\nk2=v2\r\n[New]\r\nKey=v3\r\n");
    EXPECT_EQ(plat::GetPrivateProfileString(u"Settings", u"Dup", u"", 64, path), u"new");
}

TEST_F(IniFile, WritingCreatesTheFileAndKeepsUtf16Files) {
    const std::string fresh = root() + "/Language/UserLanguage.cfg";
    ASSERT_TRUE(plat::WritePrivateProfileString("Config", "LanguageCode", "DEU", fresh));
    // An empty text holds no CR LF, so the new lines end in LF.
    EXPECT_EQ(qtest::ReadFile(fresh), "[Config]\nLanguageCode=DEU\n");
    ASSERT_TRUE(plat::WritePrivateProfileString("Config", "LanguageCode", "TUR", fresh));
    EXPECT_EQ(qtest::ReadFile(fresh), "[Config]\nLanguageCode=TUR\n");

    // A file without a final line end gets one before the added key.
    ASSERT_TRUE(qtest::WriteFile(path, "[A]\nx=1"));
    ASSERT_TRUE(plat::WritePrivateProfileString(u"A", u"y", u"2", path));
    EXPECT_EQ(qtest::ReadFile(path), "[A]\nx=1\ny=2\n");
    // A final CR without its LF is completed, not left inside the line's value.
    ASSERT_TRUE(qtest::WriteFile(path, "[A]\r\nx=1\r"));
    ASSERT_TRUE(plat::WritePrivateProfileString(u"A", u"y", u"2", path));
    EXPECT_EQ(qtest::ReadFile(path), "[A]\r\nx=1\r\ny=2\r\n");

    const std::string wide = root() + "/wide.ini";
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end: 2 for the mark, 10 for the header line, 4 for "k=" and 2 for the value.
    ASSERT_TRUE(qtest::WriteFile(wide, std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\x34\x12", 18)));
    EXPECT_EQ(plat::GetPrivateProfileString(u"A", u"k", u"", 16, wide), u"\u1234");
    ASSERT_TRUE(plat::WritePrivateProfileString(u"A", u"k", u"z", wide));
    // The replaced last line had no line end and gets none.
    EXPECT_EQ(qtest::ReadFile(wide), std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0z\0", 18));
}

TEST_F(IniFile, WritingRefusesTextThatWouldChangeTheStructure) {
    const std::string before = qtest::ReadFile(path);
    // Would add a line that opens a section of its own.
    EXPECT_FALSE(plat::WritePrivateProfileString(u"Settings", u"ServerIp", u"x\r\n[Evil]", path));
    // Would be written as a=b=x and read back as key a with value b=x.
    EXPECT_FALSE(plat::WritePrivateProfileString(u"Settings", u"a=b", u"x", path));
    EXPECT_FALSE(plat::WritePrivateProfileString(u"Se]ttings", u"a", u"x", path));
    EXPECT_FALSE(plat::WritePrivateProfileString(u"", u"a", u"x", path));
    EXPECT_FALSE(plat::WritePrivateProfileString(u"S", u" ", u"x", path));
    EXPECT_FALSE(plat::WritePrivateProfileString(u"Settings", u"[Evil]", u"x", path));  // would open a section
    EXPECT_FALSE(plat::WritePrivateProfileString(u"Settings", u";k", u"x", path));      // would be a comment
    // None of the refused writes may have touched the file.
    EXPECT_EQ(qtest::ReadFile(path), before);
}

// Writes were a read-modify-write with no lock: four processes writing 50 keys each kept 65 of 200.
TEST_F(IniFile, ConcurrentWritersOfSeveralProcessesKeepEveryKey) {
    constexpr int kKeys = 50;
    const std::string shared = root() + "/shared.ini";
    auto go = plat::NamedEvent::Create(u"go", true, false).object;
    ASSERT_TRUE(go);
    std::vector<qtest::HelperProcess> writers;
    for (const char* prefix : {"a", "b", "c", "d"}) {
        // Created before the helper starts, so the name is there when the helper comes to signal
        // it.
        auto ready = plat::NamedEvent::Create(plat::Widen(std::string(prefix) + "!ready"), true, false).object;
        writers.push_back(qtest::HelperProcess::Start("platform_helper",
                                                      {"ini-write", shared, prefix, std::to_string(kKeys), "go"}));
        ASSERT_TRUE(ready && ready->Wait(10000)) << writers.back().Output();
    }
    // Set once all four have reported ready, so that their writes overlap as much as possible.
    go->Set();
    for (auto& w : writers) EXPECT_EQ(w.Wait(60000), 0) << w.Output();
    // Read after the last writer has ended. A dropped key shows as "lost", which fits the buffer
    // of 8 uncut.
    for (const char* prefix : {"a", "b", "c", "d"})
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(plat::GetPrivateProfileString("S", prefix + std::to_string(i), "lost", 8, shared), "v");
}

// The write used to replace a link by a regular file and reset a 0644 file to 0600.
TEST_F(IniFile, WritingThroughALinkKeepsTheLinkTheTargetAndItsMode) {
    ASSERT_EQ(::mkdir((root() + "/real").c_str(), 0700), 0);
    const std::string target = root() + "/real/quorlink.ini", link = root() + "/quorlink.ini";
    ASSERT_TRUE(qtest::WriteFile(target, "[A]\nx=1\n"));
    // Sets the mode exactly, whatever the umask, and to a value other than the 0600 of a new file,
    // so a reset would show.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    // The target counts from root(), the folder of the link, so this exercises the relative case
    // of FollowLinks.
    ASSERT_EQ(::symlink("real/quorlink.ini", link.c_str()), 0);  // relative, as links often are
    ASSERT_TRUE(plat::WritePrivateProfileString(u"A", u"y", u"2", link));

    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(qtest::ReadFile(target), "[A]\nx=1\ny=2\n");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // A link to a file that does not exist yet creates the file where it points.
    const std::string dangling = root() + "/new.ini";
    ASSERT_EQ(::symlink((root() + "/real/new.ini").c_str(), dangling.c_str()), 0);
    ASSERT_TRUE(plat::WritePrivateProfileString(u"A", u"k", u"v", dangling));
    EXPECT_EQ(qtest::ReadFile(root() + "/real/new.ini"), "[A]\nk=v\n");
    ASSERT_EQ(::stat((root() + "/real/new.ini").c_str(), &st), 0);
    // There was no file to take a mode from, so the owner-only one applies.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
