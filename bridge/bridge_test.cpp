// The real libQuorplay.so over the real libQuorlink.so, as a game reaches them: bridge_game, a program
// on the game-side API, finds the bridge by the loader's search, the bridge the library by its
// setting (or beside itself), and the library starts its service: the scripted stand-in
// fake_quorhost, or the real Quorhost.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "link/link_testing.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/net_socket.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "testpeers/fake_tpv_install.h"

namespace {

using qtest::CountOf;
using qtest::HelperProcess;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number after `key` in the first line that holds `key`; -1 when none does.
long NumberAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// Processes of `program` running in the object namespace `ns` (the library's services run detached
// from the game, so they are found by what they run and where).
std::vector<pid_t> ProcessesOf(const std::string& program, const std::string& ns) {
    std::vector<pid_t> found;
    const std::string wanted = std::filesystem::weakly_canonical(program).string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error).string() != wanted) continue;
        const std::string environ = qtest::ReadFile(entry.path().string() + "/environ");
        if (Has(std::string(1, '\0') + environ, std::string(1, '\0') + "QUOR_NAMESPACE=" + ns + '\0'))
            found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

class RealBridge : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ::setenv("LD_LIBRARY_PATH", QUORPLAY_DIR, 1);
        ::setenv("QUOR_QUORLINK", QUORLINK_PATH, 1);
        UseService(qtest::HelperPath("fake_quorhost"));
        ::setenv("QUOR_CLIENT_SLICE_MS", "50", 1);
    }
    void TearDown() override {
        games_.clear();
        // The services end once their last game has gone; one that does not is stopped and counts.
        for (const std::string& program : {qtest::HelperPath("fake_quorhost"), std::string(QUORHOST_PATH)}) {
            EXPECT_TRUE(qtest::Eventually([&] { return ProcessesOf(program, objectNamespace()).empty(); }, 20000))
                << program << " still runs";
            for (pid_t pid : ProcessesOf(program, objectNamespace())) ::kill(pid, SIGKILL);
        }
        for (const char* v : {"LD_LIBRARY_PATH", "QUOR_QUORLINK", "QUOR_QUORHOST", "QUOR_CLIENT_SLICE_MS",
                              "QUOR_FAKE_QUORHOST_STEPS"})
            ::unsetenv(v);
        IsolatedTest::TearDown();
    }

    static void UseService(const std::string& program) { ::setenv("QUOR_QUORHOST", program.c_str(), 1); }

    // A game running `steps`, the stand-in service it starts running `serviceSteps`; its output and
    // the stand-in's are one. Waited for until it ends.
    const HelperProcess& Game(const std::vector<std::string>& steps, const std::string& serviceSteps = "") {
        if (serviceSteps.empty()) ::unsetenv("QUOR_FAKE_QUORHOST_STEPS");
        else ::setenv("QUOR_FAKE_QUORHOST_STEPS", serviceSteps.c_str(), 1);
        games_.push_back(HelperProcess::Start("bridge_game", steps));
        HelperProcess& game = games_.back();
        EXPECT_EQ(game.Wait(60000), 0) << game.Output();
        EXPECT_TRUE(Has(game.Output(), "done\n")) << game.Output();
        return game;
    }

private:
    std::deque<HelperProcess> games_;  // references stay valid as games are added
};

using RealBridgeTransport = RealBridge;

// The game's passport login, which starts (or attaches to) the user's own service for the calls after it.
constexpr const char* kPassport = "passport=QS12:game:0:1:t";

TEST_F(RealBridgeTransport, RepliesComeInTheCallersBufferOrInABlockFreedOnce) {
    // A reply frame just short of the library's call area fits the caller's 1 MiB as it is, and not
    // once the cryptor of version 1 has sealed it.
    const std::string big = "servers=" + std::to_string(0x100000 - 4);
    const auto& game = Game({"init=1", kPassport, "raw=0x2109=1", "raw=0x2109=0", "server-info", "raw=0x801E=1", "raw=0x801E=0", "frees"},
                            big + " " + big + " " + big + " serve");
    const std::string out = game.Output();
    EXPECT_TRUE(Has(out, "init ret=1\n")) << out;
    EXPECT_TRUE(Has(out, "raw 0x2109 v1 ret=1 place=buffer len=")) << out;
    EXPECT_TRUE(Has(out, " version=1 result=1 out=0\n")) << out;
    EXPECT_TRUE(Has(out, "raw 0x2109 v0 ret=1 place=buffer len=")) << out;
    EXPECT_TRUE(Has(out, " version=0 result=1 out=0\n")) << out;

    const long entries = NumberAfter(out, "replied 0x801E entries=");
    const long plain = NumberAfter(out, "replied 0x801E entries=" + std::to_string(entries) + " len=");
    ASSERT_GT(entries, 10000) << out;
    ASSERT_GT(plain + 10, 0x100000) << out;
    ASSERT_LE(plain, 0x100000 - 4) << out;
    // Through the transport: every entry decoded, the block given back.
    EXPECT_TRUE(Has(out, "server-info ret=1 entries=" + std::to_string(entries) + " out=0\n")) << out;
    // Straight to the bridge: the sealed reply in a block of the library, freed once.
    const long sealed = NumberAfter(out, "raw 0x801E v1 ret=1 place=block len=");
    EXPECT_EQ(sealed, plain + 10) << out;
    EXPECT_TRUE(Has(out, "len=" + std::to_string(sealed) + " version=1 result=1 out=1\nblock freed=1 again=0 out=0\n"))
        << out;
    EXPECT_TRUE(Has(out, "raw 0x801E v0 ret=1 place=buffer len=" + std::to_string(plain) + " version=0 result=1 out=0\n"))
        << out;
    EXPECT_TRUE(Has(out, "frees null=0 stack=0 heap=0\n")) << out;
    EXPECT_EQ(CountOf(game, "replied 0x801E"), 3) << out;
}

TEST_F(RealBridgeTransport, WhatTheLibraryRefusesAnswersZero) {
    // An unknown code, a cryptor version without a cryptor: no service is needed to refuse them.
    const auto& game = Game({"raw=0x7777=1", "raw=0x7777=0", "raw=0x2109=2", "raw=0x2109=1"});
    const std::string out = game.Output();
    EXPECT_TRUE(Has(out, "raw 0x7777 v1 ret=0 out=0\n")) << out;
    EXPECT_TRUE(Has(out, "raw 0x7777 v0 ret=0 out=0\n")) << out;
    EXPECT_TRUE(Has(out, "raw 0x2109 v2 ret=0 out=0\n")) << out;
    EXPECT_TRUE(Has(out, "raw 0x2109 v1 ret=1 place=buffer")) << out;  // the bridge still carries calls
}

TEST_F(RealBridgeTransport, TheLibraryIsFoundBesideTheBridgeElseByItsSetting) {
    // An installation's folder: the bridge and the library side by side, no setting. The bridge is
    // a copy, as "beside" is beside the file itself, wherever a link to it lies.
    const std::string folder = root() + "/game";
    ASSERT_TRUE(plat::MakeFolders(folder));
    std::filesystem::copy_file(QUORPLAY_DIR "/libQuorplay.so", folder + "/libQuorplay.so");
    ASSERT_EQ(::symlink(QUORLINK_PATH, (folder + "/libQuorlink.so").c_str()), 0);
    const struct {
        const char* why;
        std::string searchPath;
        const char* setting;  // null: unset
        bool found;
    } cases[] = {
        {"beside the bridge", folder, nullptr, true},
        {"by the setting", QUORPLAY_DIR, QUORLINK_PATH, true},
        {"neither", QUORPLAY_DIR, nullptr, false},
        {"a setting naming nothing", QUORPLAY_DIR, "/nonexistent/libQuorlink.so", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ::setenv("LD_LIBRARY_PATH", c.searchPath.c_str(), 1);
        if (c.setting) ::setenv("QUOR_QUORLINK", c.setting, 1);
        else ::unsetenv("QUOR_QUORLINK");
        const auto& game = Game({"patch=0", "locale=0x300=600", "raw=0x2109=1"});
        const std::string out = game.Output();
        if (c.found) {
            EXPECT_TRUE(Has(out, "patch ret=1\nlocale ret=1 error=0 error2=0\nraw 0x2109 v1 ret=1 place=buffer")) << out;
        } else {
            // The game-side API stops at the bridge's refusal: no locale call follows it. The bridge
            // said why once, with the loader's words for the place it tried.
            EXPECT_TRUE(Has(out, "patch ret=0\nlocale ret=0 error=1 error2=0\nraw 0x2109 v1 ret=0 out=0\n")) << out;
            const std::string tried = c.setting ? c.setting : std::string(QUORPLAY_DIR) + "/libQuorlink.so";
            EXPECT_EQ(CountOf(game, "libQuorplay.so: libQuorlink.so cannot be loaded: " + tried + ": "), 1) << out;
        }
    }
}

using RealBridgeEvents = RealBridge;

TEST_F(RealBridgeEvents, EveryFramePostedToTheWindowGoesBackOnceThroughTheBridge) {
    // Three notices (0x1011): the attach of the passport login, for a user not online, fetches no
    // lists and announces no refresh.
    const auto& game = Game({"init=1", "window", kPassport, "set=a=b", "pump=3", "frees"}, "reply=0x8006 notice=3 serve");
    const std::string out = game.Output();
    EXPECT_TRUE(Has(out, "window ret=1\n")) << out;
    EXPECT_EQ(CountOf(game, "event 0x1003 handled=1 freed=1 again=0\n"), 0) << out;
    EXPECT_EQ(CountOf(game, "event 0x1011 handled=1 freed=1 again=0\n"), 3) << out;
    EXPECT_TRUE(Has(out, "frees null=0 stack=0 heap=0\n")) << out;
}

TEST_F(RealBridgeEvents, CallsFromTwoThreadsGoOnWhileFramesArePostedAndGivenBack) {
    const auto& game = Game({"init=1", "window", kPassport, "set=a=b", "race=100=40"}, "reply=0x8006 notice=40 serve");
    const std::string out = game.Output();
    EXPECT_TRUE(Has(out, "race calls=200 wrong=0 events=40 freed=40 out=0\n")) << out;
}

// The library with the real Quorhost: the launcher's own start-up calls.
class RealBridgeQuorhost : public RealBridge {
protected:
    void SetUp() override {
        RealBridge::SetUp();
        UseService(QUORHOST_PATH);
    }
};

TEST_F(RealBridgeQuorhost, TheLocaleIsTakenOnceAndTheGameManagerIsFoundOnceInstalled) {
    // The passport login that starts the service goes to a loopback port that refuses it.
    plat::NetSocket refusing;
    ASSERT_TRUE(refusing.Open());
    ASSERT_TRUE(refusing.Bind({plat::LoopbackIpv4(), 0}));
    plat::Ipv4Endpoint at;
    ASSERT_TRUE(refusing.LocalEndpoint(at));
    const std::string servers = "servers=1:127.0.0.1:" + std::to_string(at.port);
    const std::string first = Game({"patch=0", "locale=0x300=600", "tpv", "init=1", servers, kPassport, "set=k=v",
                                    "get=k", "locale=0x300=600"})
                                  .Output();
    EXPECT_TRUE(Has(first, "patch ret=1\nlocale ret=1 error=0 error2=0\ntpv installed=0\n")) << first;
    // Kept by the service, whose failed login's line may come between the two.
    const std::size_t set = first.find("set ret=1\n");
    EXPECT_NE(set, std::string::npos) << first;
    EXPECT_NE(first.find("get ret=1 value=v\n", set), std::string::npos) << first;
    EXPECT_TRUE(Has(first, "locale ret=0 error=3001 error2=0\n")) << first;

    ASSERT_FALSE(qpeer::InstallFakeTpv(0x300).empty());
    const std::string second = Game({"locale=0x300=600", "tpv"}).Output();
    EXPECT_TRUE(Has(second, "locale ret=1 error=0 error2=0\ntpv installed=1\n")) << second;
}

}  // namespace
