// The game manager's start in its three modes, against the stand-in game manager that records its
// arguments: the exact argument lists, hostile texts that stay inside their option, the cut of the
// patch addresses, and the cases that start nothing.
#include "client/game_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "calls/process.h"
#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "config/config_testing.h"
#include "infra/file_version.h"
#include "link/link_testing.h"
#include "platform/file_io.h"
#include "platform/named.h"
#include "platform/process.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/wait_until.h"
#include "testpeers/fake_tpv.h"
#include "serial/events/report_events.h"
#include "testpeers/http_peer.h"

namespace {

using Args = std::vector<std::string>;

// Module document: the module text, its checksum, and two matches of game 65539 (the second wins).
constexpr char kModuleDocument[] =
    "var tpv = '<TPVModuleInfo><TPVDll host=\"tpvcore\" crc=\"4000000000\"/>"
    "<GameData><G gamecode=\"65539\" crc=\"11\"/><G gamecode=\"65540\" crc=\"22\"/>"
    "<G gamecode=\"65539\" crc=\"33\"/></GameData></TPVModuleInfo>';";

// Each test gets its own HTTP peer, which serves the module document, and two links to one
// recording helper. Both links lead to the same binary, so the first recorded argument, the path
// it was started under, tells the program folder's copy from the shared one. The helper learns
// where to write its record from the environment it inherits, so that variable must be set before
// a test starts anything.
class GameManagerTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        qtest::ConfigTest::SetUp();
        // The locale object outlives the test, so its address is kept here and put back in
        // TearDown; otherwise later tests in this process would ask a peer that is gone.
        savedUrl_ = Locale().platformUrl;
        Locale().platformUrl = plat::Widen(peer_.Url(""));
        qpeer::HttpReply reply;
        reply.body = kModuleDocument;
        peer_.Script("/TPV/JS/TPVModuleInfo.js", reply);
        record_ = Path("tpv.record");
        ::setenv(qpeer::kFakeTpvRecordVariable, record_.c_str(), 1);
        // Beside the program, and where the install expects it: the shared folder's "TPV".
        programTpv_ = Path("app/TPV");
        std::filesystem::create_symlink(qtest::HelperPath("fake_tpv"), programTpv_);
        std::u16string shared;
        ASSERT_TRUE(GetSharedFolder(shared, true));
        sharedTpv_ = plat::Narrow(shared) + "/TPV/TPV";
        // The folder has to exist before the link is made: create_symlink makes no parent folders
        // and throws when it fails.
        ASSERT_TRUE(plat::MakeFolders(plat::Narrow(shared) + "/TPV"));
        std::filesystem::create_symlink(qtest::HelperPath("fake_tpv"), sharedTpv_);
    }
    void TearDown() override {
        ::unsetenv(qpeer::kFakeTpvRecordVariable);
        ::unsetenv(qpeer::kFakeTpvExitVariable);
        Locale().platformUrl = savedUrl_;
        qtest::ConfigTest::TearDown();
    }
    static CZTLocaleInfo& Locale() { return CZTLocaleInfo_KR::Instance(); }

    // The record of the one start, waited for.
    qpeer::FakeTpvRecord Started() {
        // The file's existence is the signal that the program ran, so a test that starts it twice
        // must remove the old record first, or it would read the arguments of the earlier start.
        // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(qtest::WaitUntil([&] { return plat::FileExists(record_); }, 10000)) << "the game manager never ran";
        return qpeer::ReadFakeTpvRecord(record_);
    }
    std::string Pid() const { return std::to_string(plat::CurrentProcessId()); }

    qpeer::HttpPeer peer_;
    std::u16string savedUrl_;
    std::string record_, programTpv_, sharedTpv_;
};

TEST_F(GameManagerTest, PatchModesAndTheLocalFlag) {
    struct Case {
        uint32_t selector;
        bool small;
        bool fromProgram;
        std::string mode;
    };
    // The small flag counts only with selector 0, where it decides between "smallpatch" and
    // "patch". Selectors 1 and 2 give "fullpatch" and "patch" although the flag is set, so those
    // rows catch a mode taken from the flag alone.
    for (const Case& c : {Case{0, true, true, "smallpatch"}, Case{0, false, false, "patch"},
                          Case{1, true, true, "fullpatch"}, Case{2, true, false, "patch"}}) {
        SCOPED_TRACE(c.mode + (c.fromProgram ? " local" : " shared"));
        plat::RemoveFile(record_);
        TpvPatchRequest request;
        request.gameCode = 65539;
        request.patchUrls = u"http://patch.example/a;http://patch.example/b";
        request.patchFolder = u"/games/x";
        request.patchCommand = u"update";
        request.sid = u"s1";
        request.smallPatch = c.small;
        request.modeSelector = c.selector;
        request.fromProgramFolder = c.fromProgram;
        request.service = 5;
        ASSERT_EQ(ExecuteTPVPatcher(request), 1);
        // Game 65539 occurs twice in the module document, with 11 and 33, and the later value is
        // expected. The request sets no position, so that option carries the text made from the
        // game code.
        Args expected = {c.fromProgram ? programTpv_ : sharedTpv_, "-dll:tpvcore:4000000000", "-mode:" + c.mode,
                         "-game:65539:33", "-locale:KR", "-procid:" + Pid(), "-patchdir:'/games/x'",
                         "-patchcmd:'update'", "-sid:'s1'", "-position:'GAME|65539'", "-service:5"};
        if (c.fromProgram) expected.push_back("-load_from_local");
        // The addresses come after the optional local flag, at the very end. The comparison covers
        // the order as well as the contents, so these two pushes must not change places.
        expected.push_back("-patchurl:'http://patch.example/a;http://patch.example/b'");
        const auto record = Started();
        EXPECT_EQ(record.arguments, expected);
    }
}

// Quotes, blanks, dashes and backslashes in every host text stay inside the one option they belong to.
TEST_F(GameManagerTest, HostileTextsCannotAddOptions) {
    const std::string hostile = "x' -mode:install -dll:evil:1 '";
    // Without the C++ escapes this reads a" -run "b\" \\" and so puts backslashes right before
    // double quotes, where quoting that escapes only the quotes would end the argument early.
    const std::string quotes = "a\" -run \"b\\\" \\\\\"";
    TpvPatchRequest request;
    request.gameCode = 65540;
    request.patchUrls = plat::Widen("u' -procid:1 '");
    request.patchFolder = plat::Widen(hostile);
    request.patchCommand = plat::Widen(quotes);
    request.sid = u"-service:9";
    request.position = u"'\t-load_from_local";
    // The process option is not dropped by this; it is expected with the number 0.
    request.passProcessId = false;
    request.fromProgramFolder = true;
    ASSERT_EQ(ExecuteTPVPatcher(request), 1);
    // Quotes inside a text are expected back as they were, neither escaped nor doubled. What keeps
    // a text in its option is the boundary between arguments, which is why the whole list is
    // compared and not one joined line.
    const Args expected = {programTpv_, "-dll:tpvcore:4000000000", "-mode:patch", "-game:65540:22", "-locale:KR",
                           "-procid:0", "-patchdir:'" + hostile + "'", "-patchcmd:'" + quotes + "'",
                           "-sid:'-service:9'", "-position:''\t-load_from_local'", "-service:0", "-load_from_local",
                           "-patchurl:'u' -procid:1 ''"};
    EXPECT_EQ(Started().arguments, expected);

    plat::RemoveFile(record_);
    TpvLaunchRequest launch;
    launch.gameCode = 65539;
    launch.passArgument = plat::Widen("' -token:'stolen' -passarg:'");
    // A token in the request goes before the user's passport: the token option below holds this
    // text and not "passport".
    launch.token = plat::Widen("t\" \"-mode:install");
    TpvUser user{true, u"passport", 30};
    ASSERT_EQ(ExecuteTPVLauncher(launch, user), 1);
    const auto record = Started();
    // Eleven is the program and its ten options, so a text that split into further arguments would
    // change the count. The check also guards the two indexes used below.
    ASSERT_EQ(record.arguments.size(), 11u);
    EXPECT_EQ(record.arguments[7], "-token:'t\" \"-mode:install'");
    EXPECT_EQ(record.arguments[8], "-passarg:'' -token:'stolen' -passarg:''");
}

TEST_F(GameManagerTest, LaunchNeedsASignedInUserAndPassesThePassportAsToken) {
    TpvLaunchRequest request;
    request.gameCode = 65539;
    request.service = 7;
    request.fromProgramFolder = true;
    EXPECT_EQ(ExecuteTPVLauncher(request, TpvUser{false, u"pp", 20}), 0);
    EXPECT_FALSE(plat::FileExists(record_)) << "nothing may start for a user who is not signed in";

    ::setenv(qpeer::kFakeTpvExitVariable, "7", 1);
    // The request has no token of its own, so the passport fills that option. The exit variable
    // has to be set before this call, as the program takes its environment from this process when
    // it starts.
    ASSERT_EQ(ExecuteTPVLauncher(request, TpvUser{true, u"PASS-123", 20}), 1);
    const auto record = Started();
    // The last entry is one argument: a launch joins the local flag to the service number without
    // a blank, while a patch start passes the flag as an argument of its own.
    const Args expected = {programTpv_, "-dll:tpvcore:4000000000", "-mode:launch", "-game:65539:33", "-age:20",
                           "-locale:KR", "-procid:" + Pid(), "-token:'PASS-123'", "-passarg:''",
                           "-position:'GAME|65539'", "-service:7-load_from_local"};
    EXPECT_EQ(record.arguments, expected);
    EXPECT_EQ(record.exitCode, 7);
    // The passport is on the game manager's command line only, not in what it inherits.
    for (const auto& variable : record.environment) EXPECT_EQ(variable.find("PASS-123"), std::string::npos) << variable;
}

TEST_F(GameManagerTest, ALaunchAttemptCountsForTheStatisticsTheServiceAskedFor) {
    const std::string domain = plat::Narrow(qtest::TestHostDomain());
    auto service = qtest::HelperProcess::Start("fake_quorhost", {"-domain:" + domain, "serve"});
    // The service must be serving before the client tries to attach, so the test stops here if it
    // never reports ready.
    ASSERT_TRUE(qtest::Says(service, "ready")) << service.Output();
    {
        CZTClientObject client(qtest::FastClientTiming());
        client.SetServiceProgramPath(plat::Widen(qtest::HelperPath("fake_quorhost")));
        client.Initialize(0x10300, 0x10000);
        ASSERT_TRUE(client.AttachOnDemand(qtest::kTestHostPassport));
        // Gives the client a signed-in user; without one the launcher would answer 0 and start
        // nothing.
        client.ownData().SetPrimaryAuth({true, u"PASS-1"});
        CZTExecuteTPVLauncherFunc launch;
        launch.uGameCode = 65539;
        // Two results are checked: the return value tells that the call was answered, and
        // replyResult carries what the launcher returned. They differ at the end of this test,
        // where the call is answered with 1 but the launch result is 0.
        EXPECT_EQ(client.CallZTFunc(launch), 1);
        EXPECT_EQ(launch.replyResult, 1u);
        Started();
        // The server has not switched statistics on yet: nothing is counted.
        EXPECT_EQ(qtest::CountOf(service, "call 0x2103"), 0) << service.Output();

        // The event is handed straight to the client, without going through the service, and the
        // launches after it are counted.
        CZTAttendanceEventEvent on(0x10000, 1);
        client.OnEvent(on, 1);
        plat::RemoveFile(record_);
        EXPECT_EQ(client.CallZTFunc(launch), 1);
        Started();
        const std::string counted = "kind=3 values=" + std::to_string(client.gameCode()) + ",65539";
        EXPECT_TRUE(qtest::Says(service, counted)) << service.Output();
        // Counted too when the game manager is there but does not start.
        for (const std::string& program : {programTpv_, sharedTpv_}) {
            // Removing a link leaves the helper it points to untouched. The plain file put in its
            // place can still be found under the expected name but cannot be run, which is the
            // failed start wanted here.
            std::filesystem::remove(program);
            ASSERT_TRUE(plat::WriteFileAtomic(program, "x", 1));
        }
        EXPECT_EQ(client.CallZTFunc(launch), 1);
        EXPECT_EQ(launch.replyResult, 0u);
        // Two is the earlier successful launch plus this failed one; the launch before the event
        // added nothing.
        EXPECT_TRUE(qtest::Eventually([&] { return qtest::CountOf(service, counted) == 2; })) << service.Output();
    }
    // The client ended with the block above. The service is then expected to finish by itself with
    // code 0, so this wait must stay outside that block.
    EXPECT_EQ(service.Wait(10000), 0) << service.Output();
}

TEST_F(GameManagerTest, InstallStartsTheSharedProgramWithTheRunFlag) {
    TpvInstallRequest request;
    request.gameCode = 65539;
    request.run = true;
    request.passArgument = u"-fast";
    request.token = u"tok";
    request.sid = u"s";
    request.position = std::u16string(150, u'p');
    request.service = 5;
    ASSERT_EQ(ExecuteTPVInstaller(request, TpvUser{}), 1);
    // An install differs from the other modes in three ways: the game option has no checksum, the
    // run flag is joined to the service number, and the shared program is used. The position of
    // 150 units is cut to 100.
    const Args expected = {sharedTpv_, "-dll:tpvcore:4000000000", "-mode:install", "-game:65539", "-locale:KR",
                           "-procid:" + Pid(), "-token:'tok'", "-passarg:'-fast'", "-sid:'s'",
                           "-position:'" + std::string(100, 'p') + "'", "-service:5-run"};
    EXPECT_EQ(Started().arguments, expected);
}

TEST_F(GameManagerTest, NoGameManagerStartsNothing) {
    std::filesystem::remove(programTpv_);
    // Both copies have to go, because the patcher is asked below for the shared program and for
    // the one in the program folder.
    std::filesystem::remove(sharedTpv_);
    TpvPatchRequest patch;
    patch.patchUrls = u"http://p";
    EXPECT_EQ(ExecuteTPVPatcher(patch), 0);
    patch.fromProgramFolder = true;
    EXPECT_EQ(ExecuteTPVPatcher(patch), 0);
    EXPECT_EQ(ExecuteTPVLauncher(TpvLaunchRequest{}, TpvUser{true, u"p", 1}), 0);
    std::u16string path;
    EXPECT_FALSE(FindTPVExe(true, path));
    EXPECT_FALSE(plat::FileExists(record_));
}

// The patch addresses are cut at ";" from the end until the line stays below 2048 units.
TEST(GameManagerArguments, PatchAddressesAreCutToFit) {
    TpvPatchRequest request;
    const std::u16string program = u"/opt/TPV";
    // An empty address is accepted here and gives the line its fixed length, from which the sizes
    // below are worked out.
    const auto bare = BuildPatcherArguments(program, {}, request, u"KR", 1, false);
    ASSERT_TRUE(bare);
    // The 13 units are the twelve of the empty patchurl option and the one that separates it from
    // the argument before it.
    const std::size_t line = TpvLineUnits(*bare) - 13 - 0;  // without the empty address's suffix
    // With a bare line of 100 units and a limit of 2048, line is 87 and room is 2047 - 87 - 13 =
    // 1947.
    const std::size_t room = kPatchUrlLineUnits - 1 - line - 13;  // the longest address that fits
    // Sized so that a, one ";" and b fill the room exactly: for a room of 1947, a has 972 units
    // and b has 974. Adding ";" and c goes 11 units over, so one cut at the last ";" is enough.
    const std::u16string a(room / 2 - 1, u'a'), b(room - a.size() - 1, u'b'), c(10, u'c');

    request.patchUrls = a + u";" + b + u";" + c;
    auto args = BuildPatcherArguments(program, {}, request, u"KR", 1, false);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->back(), u"-patchurl:'" + a + u";" + b + u"'");
    EXPECT_EQ(TpvLineUnits(*args), kPatchUrlLineUnits - 1);

    request.patchUrls = a + u";" + b;
    args = BuildPatcherArguments(program, {}, request, u"KR", 1, false);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->back(), u"-patchurl:'" + a + u";" + b + u"'") << "an address that fits is not cut";

    // The two texts without their ";" are one unit short of the room, so two more units put the
    // line exactly at the limit, which is already too long.
    request.patchUrls = a + b + u"xx";
    EXPECT_FALSE(BuildPatcherArguments(program, {}, request, u"KR", 1, false)) << "no ';' to cut at";
    // The only ";" is the first unit, so cutting there leaves an empty address. That is refused,
    // although a request whose address was empty from the start is accepted above.
    request.patchUrls = u";" + a + b + u"xx";
    EXPECT_FALSE(BuildPatcherArguments(program, {}, request, u"KR", 1, false)) << "nothing left";
}

TEST(GameManagerArguments, PositionAndLineLimits) {
    EXPECT_EQ(TpvPosition(u"", 65539), u"GAME|65539");
    // A given position is used instead of the game code and cut to 100 units.
    EXPECT_EQ(TpvPosition(std::u16string(150, u'x'), 1), std::u16string(100, u'x'));
    TpvLaunchRequest launch;
    const auto bare = BuildLauncherArguments(u"/p", {}, launch, {}, u"KR", 1, false);
    ASSERT_TRUE(bare);
    // The bare line already holds the empty option, so each unit of the text adds one to the line
    // and this one comes out at exactly kLaunchLineUnits. That length still passes, unlike the
    // patch line, which has to stay below its constant.
    launch.passArgument = std::u16string(kLaunchLineUnits - TpvLineUnits(*bare), u'x');
    EXPECT_TRUE(BuildLauncherArguments(u"/p", {}, launch, {}, u"KR", 1, false)) << "4095 units";
    launch.passArgument += u'x';
    EXPECT_FALSE(BuildLauncherArguments(u"/p", {}, launch, {}, u"KR", 1, false)) << "4096 units";
    TpvInstallRequest install;
    // This token alone is longer than the whole line may be, and the arguments are refused, not
    // shortened.
    install.token = std::u16string(4100, u't');
    EXPECT_FALSE(BuildInstallerArguments(u"/p", {}, install, {}, u"KR", 1));
}

// A module text from the network is one argument too, whatever it holds.
TEST_F(GameManagerTest, TheModuleTextStaysInItsOption) {
    qpeer::HttpReply reply;
    // The entity becomes a real double quote when the text is parsed, so the host name holds both
    // a blank and a quote.
    reply.body = "x = '<M><TPVDll host=\"evil -mode:install &quot;q\" crc=\"1\"/></M>';";
    peer_.Script("/TPV/JS/TPVModuleInfo.js", reply);
    TpvPatchRequest request;
    request.patchUrls = u"p";
    request.fromProgramFolder = true;
    ASSERT_EQ(ExecuteTPVPatcher(request), 1);
    const auto record = Started();
    // Thirteen is the full patch list with the local flag; a host name split at its blank would
    // make it longer.
    ASSERT_EQ(record.arguments.size(), 13u);
    EXPECT_EQ(record.arguments[1], "-dll:evil -mode:install \"q:1");
    EXPECT_EQ(record.arguments[2], "-mode:patch");
}

TEST_F(GameManagerTest, PlugHostVersion) {
    const std::u16string saved = GetPlugInSite();
    SetPlugInSite(plat::Widen(peer_.Url("")));
    const uint64_t own = GetFileVersion(nullptr);
    ASSERT_NE(own, 0u) << "our binaries carry a version";
    // The two versions lie at the ends of the range, so the results do not depend on the version
    // this binary carries: an older published version leaves it current, a newer one does not.
    for (const auto& [version, current] : {std::pair<std::string, int>{"0.0.0.1", 1}, {"65535.0.0.0", 0}}) {
        qpeer::HttpReply reply;
        reply.body = "<BrastelPlug Version=\"" + version + "\"/>";
        peer_.Script("/brastelplug/install/version.xml", reply);
        EXPECT_EQ(IsPlugHostVersionCurrent(), current) << version;
    }
    SetPlugInSite(saved);
}

TEST_F(GameManagerTest, ThePlugHostsForwardEventIsSetWhenItExists) {
    EXPECT_EQ(BringStandAloneForward(), 0);
    auto event = plat::NamedEvent::Create(kPlugForwardEventName, true, false);
    ASSERT_TRUE(event.object);
    EXPECT_EQ(BringStandAloneForward(), 1);
    // Waiting for 0 milliseconds only polls: the call must have set the event, not just found it.
    EXPECT_TRUE(event.object->Wait(0));
}

}  // namespace
