#include "launcher/game_launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "testpeers/fake_program.h"

namespace {

std::vector<std::string> Narrow(const std::vector<std::u16string>& wide) {
    std::vector<std::string> out;
    for (const auto& w : wide) out.push_back(plat::Narrow(w));
    return out;
}

std::unique_ptr<CUpgradeApp> App(std::vector<std::string> args) {
    auto app = std::make_unique<CUpgradeApp>();
    app->StoreCommandLine(std::move(args));
    app->ScanBqlFlag();
    app->LocateInstallation(app->arguments[0]);
    return app;
}

TEST(GameLanguageOption, ComparesWithoutCase) {
    struct Case {
        const char* code;  // null: no selection
        const char* option;
    } cases[] = {
        {"ENG", " --lc=EN"}, {"TUR", " --lc=TR"}, {"tur", " --lc=TR"}, {"DEU", " --lc=DE"}, {"ITA", " --lc=IT"},
        {"POL", " --lc=PL"}, {"KOR", " --lc=KR"}, {"CHN", " --lc=CN"}, {"jPn", " --lc=JP"}, {"FRA", " --lc=EN"},
        {"", " --lc=EN"},    {"TURK", " --lc=EN"}, {nullptr, " --lc=EN"},
    };
    for (const auto& c : cases) {
        const std::string code = c.code ? c.code : "";
        EXPECT_EQ(GameLanguageOption(c.code ? &code : nullptr), c.option) << code;
    }
}

// The argument list is what the game would have read from the command line as it was built for the
// original platform; the expected lines are those texts, split by the original platform's rules.
TEST(GameArguments, AreTheSplitOfTheOriginalCommandLines) {
    struct Case {
        const char* name;
        std::vector<std::string> launcher;  // program first
        const char* language;
        const char* commandLine;  // as the original platform built it, after the program
    } cases[] = {
        {"ENG, no arguments", {"/g/Halvorn"}, "ENG", "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=EN "},
        {"passport and server",
         {"/g/Halvorn", "/BrastelPP:P4ss", "/Server:S1"},
         "ENG",
         "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=EN /BrastelPP:P4ss /Server:S1 -Passport P4ss "
         "-ServerCode S1"},
        {"tur is Turkish", {"/g/Halvorn"}, "tur", "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=TR "},
        {"FRA is English", {"/g/Halvorn"}, "FRA", "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=EN "},
        {"two passports",
         {"/g/Halvorn", "/BrastelPP:a", "/BrastelPP:b"},
         "DEU",
         "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=DE /BrastelPP:a /BrastelPP:b -Passport a -Passport b"},
        {"a server alone",
         {"/g/Halvorn", "/Server:7"},
         "KOR",
         "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=KR /Server:7 -ServerCode 7"},
        {"-bql before the passport, two blanks between",
         {"/g/Halvorn", "-bql", "/BrastelPP:p"},
         "ENG",
         "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=EN -bql /BrastelPP:p -bql  -Passport p"},
        {"passport whose rest is a server token",
         {"/g/Halvorn", "/BrastelPP:/Server:X"},
         "ENG",
         "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=EN /BrastelPP:/Server:X -Passport /Server:X "
         "-ServerCode X"},
        {"percent signs stay", {"/g/Halvorn", "/BrastelPP:%s%n"}, "ENG",
         "-windowtitle \"Halvorn\" -rez Engine.REZ -rez Game --lc=EN /BrastelPP:%s%n -Passport %s%n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = App(c.launcher);
        const std::string code = c.language;
        std::vector<std::string> expected = Narrow(plat::SplitCommandLine(plat::Widen(std::string("x ") + c.commandLine)));
        expected[0] = "/g/Engine";
        EXPECT_EQ(BuildGameArguments(*app, &code), expected);
    }
}

// Where one command-line text would let a value run into its neighbour, each value stays one argument.
TEST(GameArguments, NoTextLeavesItsArgument) {
    const auto app = App({"/g/Halvorn", "/BrastelPP:", "/Server:", "/BrastelPP:a -rez evil.REZ", "say \"hi\""});
    const std::vector<std::string> expected = {
        "/g/Engine", "-windowtitle", "Halvorn", "-rez", "Engine.REZ", "-rez", "Game", "--lc=EN",
        "/BrastelPP:", "/Server:", "/BrastelPP:a -rez evil.REZ", "say \"hi\"",
        "-Passport", "", "-ServerCode", "", "-Passport", "a"};
    EXPECT_EQ(BuildGameArguments(*app, nullptr), expected);
}

// A fake install folder holding the fake game and registration program.
class GameLaunch : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        install = root() + "/install";
        records = root() + "/records";
        elsewhere = root() + "/elsewhere";
        for (const auto& d : {install, records, elsewhere}) ASSERT_TRUE(plat::MakeFolders(d));
        ASSERT_EQ(::symlink(qtest::HelperPath("fake_engine").c_str(), (install + "/Engine").c_str()), 0);
        ASSERT_EQ(::symlink(qtest::HelperPath("fake_dll_register").c_str(), (install + "/DllRegister").c_str()), 0);
        ::setenv(qpeer::kFakeRecordDirVariable, records.c_str(), 1);
        previous_ = plat::CurrentFolder();
        ASSERT_TRUE(plat::SetCurrentFolder(elsewhere));  // started from a folder other than its own
    }
    void TearDown() override {
        plat::SetCurrentFolder(previous_);
        ::unsetenv(qpeer::kFakeRecordDirVariable);
        IsolatedTest::TearDown();
    }

    // Waits (bounded) for the detached game's record.
    qpeer::FakeProgramRecord WaitForRecord(const std::string& name) {
        qtest::WaitUntil([&] { return qpeer::ReadFakeProgramRecord(records, name).found; }, 20000);
        return qpeer::ReadFakeProgramRecord(records, name);
    }

    std::string install, records, elsewhere;

private:
    std::string previous_;
};

TEST_F(GameLaunch, RegistersOnceThenStartsTheGameFromTheInstallFolder) {
    const auto app = App({install + "/Halvorn", "/BrastelPP:pp", "/Server:3"});
    const std::string code = "TUR";
    ASSERT_TRUE(RunGame(*app, &code));

    const auto game = WaitForRecord("Engine");
    ASSERT_TRUE(game.found);
    EXPECT_EQ(game.workingFolder, install);
    EXPECT_EQ(game.arguments, BuildGameArguments(*app, &code));
    const auto reg = qpeer::ReadFakeProgramRecord(records, "DllRegister");
    ASSERT_TRUE(reg.found);
    EXPECT_EQ(reg.workingFolder, install);
    EXPECT_EQ(reg.arguments, std::vector<std::string>{install + "/DllRegister"});
    // Registration ran to its end before the game started, and only once.
    EXPECT_EQ(qtest::ReadFile(records + "/order"), "DllRegister\nEngine\n");
    EXPECT_EQ(plat::CurrentFolder(), install);
}

TEST_F(GameLaunch, ProgramsOfTheCurrentFolderAreNeverRun) {
    // A game in the folder the launcher was started from must not be what starts.
    ASSERT_EQ(::symlink(qtest::HelperPath("fake_engine").c_str(), (elsewhere + "/Engine").c_str()), 0);
    ASSERT_EQ(::unlink((install + "/Engine").c_str()), 0);
    const auto app = App({install + "/Halvorn"});
    EXPECT_FALSE(RunGame(*app, nullptr));
    EXPECT_FALSE(qpeer::ReadFakeProgramRecord(records, "Engine").found);
}

TEST_F(GameLaunch, RegistrationThatDoesNotEndIsNotWaitedForWithoutBound) {
    ASSERT_TRUE(qtest::WriteFile(records + "/DllRegister.hold", ""));
    const auto app = App({install + "/Halvorn"});
    ASSERT_TRUE(RunGame(*app, nullptr, {.registerWaitMs = 200}));
    EXPECT_TRUE(WaitForRecord("Engine").found);
    plat::RemoveFile(records + "/DllRegister.hold");
}

TEST_F(GameLaunch, MissingRegistrationProgramDoesNotStopTheGame) {
    ASSERT_EQ(::unlink((install + "/DllRegister").c_str()), 0);
    const auto app = App({install + "/Halvorn"});
    ASSERT_TRUE(RunGame(*app, nullptr));
    EXPECT_TRUE(WaitForRecord("Engine").found);
}

}  // namespace
