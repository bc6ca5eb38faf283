/*
 * Checks the start-up against fakes that write their calls into one shared log, so that the order
 * of the steps is compared as well as the result. A Machine bundles the log and the fakes: a test
 * alters a fake, calls Run with an application object, then reads the log, the shown messages or
 * that object. Tests on the PlatformStartup fixture use the platform's own services for the
 * registry, Connect.cfg and the opening of a link. The others call a single function or the
 * application object directly.
 */
#include "launcher/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "launcher/fake_services.h"
#include "launcher/platform_services.h"
#include "platform/file_io.h"
#include "platform/registry.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

using qlaunch::CallLog;

// One set of fakes for one start-up. The log is declared first because members are built in that
// order and each fake is handed the log when it is built.
struct Machine {
    CallLog log;
    qlaunch::FakeSockets sockets{log};
    qlaunch::FakeInstanceObjects instances{log};
    qlaunch::FakeProfiles profiles{log};
    qlaunch::FakeRegistry registry{log};
    qlaunch::FakeFiles files{log};
    qlaunch::FakeBridge bridge{log};
    qlaunch::FakeMessages messages{log};
    qlaunch::FakeWindows windows{log};

    StartupEnd Run(CUpgradeApp& app, std::vector<std::string> args = {"/opt/halvorn/Halvorn"}) {
        // The braces fill StartupServices by position, so this order has to match the order of its
        // members.
        return RunStartup(app, std::move(args),
                          {sockets, instances, profiles, registry, files, bridge, messages, windows});
    }
};

// Two programs in two lists give four lines: the launcher before the game, and for each the domain
// list before the standard one.
const std::vector<std::string> kFirewall = {
    "Firewall domain /opt/halvorn/Halvorn:*:Enabled:Halvorn",
    "Firewall standard /opt/halvorn/Halvorn:*:Enabled:Halvorn",
    "Firewall domain /opt/halvorn/Engine:*:Enabled:Engine",
    "Firewall standard /opt/halvorn/Engine:*:Enabled:Engine",
};

// The same four attempts when the keys do not open. All four are still made, since one refusal
// does not stop the loop.
CallLog FirewallClosed() {
    CallLog lines = kFirewall;
    for (auto& l : lines) l += " (key does not open)";
    return lines;
}

CallLog Join(std::initializer_list<std::vector<std::string>> parts) {
    CallLog all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The game's mutex is released straight after it is made; the launcher's has no release here
// because it stays held while the application object lives.
const CallLog kMutexes = {"GetInt MutexEnable", "CreateMutex Global\\HV_GAME owned", "ReleaseMutex Global\\HV_GAME",
                          "CreateMutex Global\\HV_LAUNCHER owned"};
// Built from kMutexes and kFirewall when the program loads, so it must stay below both: constants
// of one source file are initialized in the order they are written.
const CallLog kUpToApi = Join({{"WSAStartup"}, kMutexes, {"DeleteFile /opt/halvorn/eTracer.aes"}, kFirewall});
// The locale 0x300 is logged in decimal as 768.
const CallLog kApi = {"SetPatchOption 0", "SetLocaleAndRegion 768 600", "IsTPVInstalled"};
// The failure text the launcher has always shown, then the program that is missing with the path beside
// the launcher.
constexpr char kTPVMissingNamed[] =
    "Error to find TPV Module\nMissing: the game manager's program TPV, looked for at /opt/halvorn/TPV and in the "
    "\"TPV\" folder of the shared folder";

// Each row changes one thing or a few in a working machine and gives the whole log expected from
// it. The logs are compared for equality, so a missing, extra or misplaced call fails the row, as
// does a step that still runs after the one that should have stopped the launcher.
TEST(Startup, EachBranchAsTheServicesSawIt) {
    struct Row {
        const char* name;
        // Applied to the fakes before the start-up runs.
        std::function<void(Machine&)> setup;
        StartupEnd end;
        CallLog expected;
    } rows[] = {
        {"all steps pass", [](Machine&) {}, StartupEnd::MainWindowClosed,
         Join({kUpToApi, kApi, {"AfxSocketInit", "Splash", "MainWindow", "WSACleanup"}})},
        {"game running", [](Machine& m) { m.instances.existing.insert(kGameMutexName); }, StartupEnd::Failed,
         {"WSAStartup", "GetInt MutexEnable", "CreateMutex Global\\HV_GAME owned", "ReleaseMutex Global\\HV_GAME",
          std::string("Message Error: ") + kAlreadyRunningText, "WSACleanup"}},
        {"game mutex cannot be made", [](Machine& m) { m.instances.failing.insert(kGameMutexName); },
         StartupEnd::Failed,
         {"WSAStartup", "GetInt MutexEnable", "CreateMutex Global\\HV_GAME owned",
          std::string("Message Error: ") + kAlreadyRunningText, "WSACleanup"}},
        {"launcher running", [](Machine& m) { m.instances.existing.insert(kLauncherMutexName); }, StartupEnd::Failed,
         Join({{"WSAStartup"}, kMutexes,
               {"ReleaseMutex Global\\HV_LAUNCHER", "CloseHandle Global\\HV_LAUNCHER",
                std::string("Message Error: ") + kAlreadyRunningText, "WSACleanup"}})},
        {"mutex check off",
         [](Machine& m) { m.profiles.values[qlaunch::FakeProfiles::Key("/home/player/Connect.cfg", "MutexSetup", "MutexEnable")] = "0"; },
         StartupEnd::MainWindowClosed,
         Join({{"WSAStartup", "GetInt MutexEnable", "DeleteFile /opt/halvorn/eTracer.aes"}, kFirewall, kApi,
               {"AfxSocketInit", "Splash", "MainWindow", "WSACleanup"}})},
        {"no program path", [](Machine& m) { m.files.executable = ""; }, StartupEnd::Failed,
         Join({{"WSAStartup"}, kMutexes, {std::string("Message Error: ") + kNoInstallationText, "WSACleanup"}})},
        {"patch option refused", [](Machine& m) { m.bridge.patchOption = 0; }, StartupEnd::Failed,
         Join({kUpToApi, {"SetPatchOption 0", std::string("Message Error: ") + kTPVInitText, "WSACleanup"}})},
        {"locale refused", [](Machine& m) { m.bridge.localeAndRegion = 0; }, StartupEnd::Failed,
         Join({kUpToApi, {"SetPatchOption 0", "SetLocaleAndRegion 768 600",
                          std::string("Message Error: ") + kTPVInitText, "WSACleanup"}})},
        {"game manager missing", [](Machine& m) { m.bridge.tpvInstalled = 0; }, StartupEnd::Failed,
         Join({kUpToApi, kApi, {std::string("Message Error: ") + kTPVMissingNamed, "WSACleanup"}})},
        {"socket support fails", [](Machine& m) { m.sockets.socketSupport = false; }, StartupEnd::Failed,
         Join({kUpToApi, kApi, {"AfxSocketInit", std::string("Message Halvorn: ") + kSocketInitText, "WSACleanup"}})},
        {"splash cancelled", [](Machine& m) { m.windows.splashResult = IDCANCEL; }, StartupEnd::SplashCancelled,
         Join({kUpToApi, kApi, {"AfxSocketInit", "Splash", "WSACleanup"}})},
        {"splash not created", [](Machine& m) { m.windows.splashResult = kDialogNotCreated; },
         StartupEnd::MainWindowClosed, Join({kUpToApi, kApi, {"AfxSocketInit", "Splash", "MainWindow", "WSACleanup"}})},
        {"winsock fails", [](Machine& m) { m.sockets.startup = WinsockStart::Failed; }, StartupEnd::MainWindowClosed,
         Join({kUpToApi, kApi, {"AfxSocketInit", "Splash", "MainWindow"}})},
        {"winsock of another version, then a failure",
         [](Machine& m) {
             // The library is ended right after its start, so the later failure must not log a
             // second WSACleanup; the expected log therefore closes with the message.
             m.sockets.startup = WinsockStart::OtherVersion;
             m.bridge.patchOption = 0;
         },
         StartupEnd::Failed,
         Join({{"WSAStartup", "WSACleanup"}, {kMutexes.begin(), kMutexes.end()}, {"DeleteFile /opt/halvorn/eTracer.aes"},
               kFirewall, {"SetPatchOption 0", std::string("Message Error: ") + kTPVInitText}})},
        {"firewall keys do not open", [](Machine& m) { m.registry.keysOpen = false; }, StartupEnd::MainWindowClosed,
         Join({{"WSAStartup"}, kMutexes, {"DeleteFile /opt/halvorn/eTracer.aes"}, FirewallClosed(), kApi,
               {"AfxSocketInit", "Splash", "MainWindow", "WSACleanup"}})},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new machine for each row keeps its settings and log out of the next. It is declared
        // before the application object, so it is still there when that object closes its mutexes.
        Machine m;
        row.setup(m);
        CUpgradeApp app;
        EXPECT_EQ(m.Run(app), row.end);
        // Compared while app is still alive, which is why no row lists the closing of the mutexes
        // that app holds.
        EXPECT_EQ(m.log, row.expected);
    }
}

TEST(Startup, MessagesCarryTheirCaptionAndIcon) {
    Machine m;
    m.bridge.tpvInstalled = 0;
    CUpgradeApp app;
    m.Run(app);
    // An assertion that ends the test, because the next line indexes the first message.
    ASSERT_EQ(m.messages.shown.size(), 1u);
    EXPECT_EQ(m.messages.shown[0], (LauncherMessage{"Error", kTPVMissingNamed, MessageIcon::Error}));
}

TEST(Startup, ApplicationObjectHoldsWhatTheLaterDialogsRead) {
    Machine m;
    {
        CUpgradeApp app;
        m.Run(app, {"/opt/halvorn/Halvorn", "/BrastelPP:pp", "-bql"});
        EXPECT_EQ(app.launcherPath, "/opt/halvorn/Halvorn");
        EXPECT_EQ(app.installFolder, "/opt/halvorn");
        EXPECT_EQ(app.gamePath, "/opt/halvorn/Engine");
        EXPECT_EQ(app.bqlFlag, 1u);
        // The arguments are joined with single blanks, the program first, and are kept as UTF-16
        // text; NarrowCommandLine gives the same line in narrow characters.
        EXPECT_EQ(app.commandLine, u"/opt/halvorn/Halvorn /BrastelPP:pp -bql");
        EXPECT_EQ(app.NarrowCommandLine(), "/opt/halvorn/Halvorn /BrastelPP:pp -bql");
        EXPECT_NE(app.launcherMutex, nullptr);
        // Drops the start-up's own calls, so that only those made by the destruction of app are
        // left to compare.
        m.log.clear();
    }
    // Both mutexes live as long as the application object; the launcher's is released first.
    EXPECT_EQ(m.log, (CallLog{"ReleaseMutex Global\\HV_LAUNCHER", "CloseHandle Global\\HV_LAUNCHER",
                              "CloseHandle Global\\HV_GAME"}));
}

// The flag is looked for in the joined command line, not argument by argument. "x -bql" given as
// one argument counts because a blank stands before the dash, while a tab, a letter or a slash
// before it does not. What follows is not looked at, so "-bqlfoo" counts too.
TEST(Startup, BqlFlagIsABlankSeparatedCaseSensitivePrefix) {
    struct Case {
        std::vector<std::string> args;
        uint32_t flag;
    } cases[] = {
        {{"/p/Halvorn", "-bql"}, 1},       {{"/p/Halvorn", "-bqlfoo"}, 1}, {{"/p/Halvorn", "-BQL"}, 0},
        {{"/p/Halvorn", "\t-bql"}, 0},     {{"/p/Halvorn", "x -bql"}, 1},  {{"/p/Halvorn", "x-bql"}, 0},
        {{"/p/Halvorn"}, 0},               {{"/p/-bql/Halvorn"}, 0},
    };
    for (const auto& c : cases) {
        CUpgradeApp app;
        app.StoreCommandLine(c.args);
        app.ScanBqlFlag();
        EXPECT_EQ(app.bqlFlag, c.flag) << c.args.back();
    }
}

TEST(Startup, InstallationFromTheProgramPath) {
    CUpgradeApp app;
    // A program directly under the root keeps "/" as its folder, and the game's path must come out
    // with one slash, not two.
    EXPECT_TRUE(app.LocateInstallation("/Halvorn"));
    EXPECT_EQ(app.installFolder, "/");
    EXPECT_EQ(app.gamePath, "/Engine");
    // A bare file name has no folder, so the search fails. The same object is used again on
    // purpose: the "/Engine" found above has to be cleared.
    EXPECT_FALSE(app.LocateInstallation("Halvorn"));
    EXPECT_EQ(app.gamePath, "");
    EXPECT_FALSE(app.LocateInstallation(""));
}

TEST(Firewall, EntryTextNamesPathScopeStatusAndProgram) {
    EXPECT_EQ(FirewallEntryText("/opt/halvorn/Halvorn"), "/opt/halvorn/Halvorn:*:Enabled:Halvorn");
    EXPECT_EQ(FirewallEntryText("Halvorn"), "");
    CallLog log;
    qlaunch::FakeRegistry registry(log);
    // The empty entry text makes the function return before it touches the registry, so nothing is
    // logged.
    AddFirewallAuthorizedApplication(registry, "Halvorn");
    EXPECT_TRUE(log.empty());
}

class PlatformStartup : public qtest::IsolatedTest {};

TEST_F(PlatformStartup, FirewallEntriesReplaceAnEarlierValueInTheRegistry) {
    PlatformRegistry registry;
    // Only the standard list is given an old value; the domain list is not prepared. Afterwards
    // both must hold the new entry, under the program's full path as the value name.
    const std::u16string key = plat::Widen(kFirewallListKeys[1]);
    ASSERT_TRUE(plat::RegKey::Create(plat::RegHive::LocalMachine, key)->WriteString(u"/opt/g/Engine", u"old") ==
                plat::RegResult::Ok);
    AddFirewallAuthorizedApplication(registry, "/opt/g/Engine");
    for (std::string_view k : kFirewallListKeys) {
        std::u16string value;
        ASSERT_EQ(plat::RegKey::Open(plat::RegHive::LocalMachine, plat::Widen(k))->ReadString(u"/opt/g/Engine", value),
                  plat::RegResult::Ok);
        EXPECT_EQ(value, u"/opt/g/Engine:*:Enabled:Engine");
    }
}

TEST_F(PlatformStartup, UnwritableRegistryIsSkippedSilently) {
    // A file where the registry's folder should be: no hive can be written.
    ASSERT_TRUE(qtest::WriteFile(root() + "/Registry", "not a folder"));
    PlatformRegistry registry;
    // Shows first that the write really fails here; otherwise the call below would prove nothing.
    EXPECT_FALSE(registry.SetMachineString(kFirewallListKeys[0], "/opt/g/Engine", "x"));
    AddFirewallAuthorizedApplication(registry, "/opt/g/Engine");  // no throw, no message
}

// The check goes off only when the value reads as 0. Section and key are matched without regard to
// case, blanks around the equals sign are allowed, and an empty value counts as absent, which
// gives the default of 1.
TEST_F(PlatformStartup, ConnectConfigSwitchesTheMutexCheck) {
    PlatformProfiles profiles;
    struct Case {
        const char* file;  // null: no file
        bool enabled;
    } cases[] = {
        {nullptr, true},
        {"[MutexSetup]\nMutexEnable=0\n", false},
        {"[mutexsetup]\nmutexenable = 0\n", false},
        {"[MutexSetup]\nMutexEnable=1\n", true},
        {"[MutexSetup]\nMutexEnable=2\n", true},
        {"[MutexSetup]\nMutexEnable=\n", true},
        {"[MutexSetup]\nOther=0\n", true},
        {"[Other]\nMutexEnable=0\n", true},
        {"[MutexSetup]\nMutexEnable=off\n", false},  // not a number: read as 0, as the Windows reader does
    };
    for (const auto& c : cases) {
        const std::string path = root() + "/Connect.cfg";
        // Removes the file of the case before, so that the case without a file really finds none.
        plat::RemoveFile(path);
        if (c.file) {
            ASSERT_TRUE(qtest::WriteFile(path, c.file));
        }
        EXPECT_EQ(IsMutexCheckEnabled(profiles, root()), c.enabled) << (c.file ? c.file : "(no file)");
    }
}

// Each line break becomes " / ", with "\r\n" counted as one break. A break at the very end is
// replaced too, so "a\r\nb\n" ends in a slash and a blank.
TEST(MessageLine, AMessageIsOneLineWithItsCaption) {
    EXPECT_EQ(MessageLine({"Error", "Error to find TPV Module\nMissing: /opt/h/TPV", MessageIcon::Error}),
              "Error: Error to find TPV Module / Missing: /opt/h/TPV");
    EXPECT_EQ(MessageLine({"Halvorn", "a\r\nb\n", MessageIcon::None}), "Halvorn: a / b / ");
}

TEST_F(PlatformStartup, AnOpenerThatIsNotInstalledIsReported) {
    // A search path with no programs at all: the opener cannot start.
    const char* path = std::getenv("PATH");
    // Copied before setenv runs, because the pointer from getenv may not outlive a change to the
    // variable.
    const std::string saved = path ? path : "";
    ::setenv("PATH", root().c_str(), 1);
    const bool opened = PlatformShell().OpenUrl("http://127.0.0.1:1/");
    ::setenv("PATH", saved.c_str(), 1);
    // Tested only after PATH is set back, so the result cannot leave the changed path behind for
    // other tests.
    EXPECT_FALSE(opened);
}

}  // namespace
