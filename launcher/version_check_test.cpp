// The version check against the loopback version service.
#include "launcher/version_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "launcher/failure_notes.h"
#include "launcher/fake_services.h"
#include "launcher/platform_services.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/known_folders.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "testpeers/version_service.h"

namespace {

using qpeer::VersionServiceReply;
using Clock = std::chrono::steady_clock;

// Runs the check with real files in an isolated folder and a real HTTP exchange. The game manager
// and the message boxes are fakes, so the tests can read what was handed on and shown.
class VersionCheck : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        // Comes first, as the base class prepares the folder that root() names.
        IsolatedTest::SetUp();
        install = root() + "/install";
        ASSERT_TRUE(plat::MakeFolders(install));
        // These two arguments come back, joined by a space, as the patch command that the game
        // manager gets.
        app.StoreCommandLine({install + "/Halvorn", "/BrastelPP:pp"});
        // Makes `install` the folder that is cleaned of leftovers and named in the patch request.
        app.LocateInstallation(install + "/Halvorn");
    }

    int Run(uint32_t timeoutMs = kVersionCheckTimeoutMs) {
        return Run(service.Url(), timeoutMs);
    }
    int Run(const std::string& url, uint32_t timeoutMs = kVersionCheckTimeoutMs) {
        // A new object for each run, so no transfer or deadline carries over. The application
        // object is shared, so its flags last from one run to the next unless a test resets them.
        ClientVersionCheck check(app, files, bridge, {url, "https://www.halvorn.example/?lang=en", timeoutMs, ""});
        return check.Run(messages);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : messages.shown) t.push_back(m.text);
        return t;
    }

    std::string install;
    CUpgradeApp app;
    qlaunch::CallLog log;
    PlatformFiles files;
    qlaunch::FakeBridge bridge{log};
    qlaunch::FakeMessages messages{log};
    qpeer::VersionService service;
};

TEST_F(VersionCheck, RequestIsOneFormPostByteForByte) {
    ASSERT_EQ(Run(), IDOK);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/dorvane/client_version_check");
    EXPECT_EQ(requests[0].body, "service_code=hv_vesped&client_version=1905.05");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // The body has 45 bytes: 13 for "service_code=", 9 for "hv_vesped", 1 for "&", 15 for
    // "client_version=" and 7 for "1905.05".
    EXPECT_EQ(requests[0].Header("Content-Length"), "45");
}

TEST_F(VersionCheck, RepliesOfTheService) {
    // One reply and its expected effects. A `maintenance` of 7 means that the flag keeps the value
    // set before the run. `patched` says that the game manager was called, so it is true for the
    // refused patch as well.
    struct Row {
        const char* name;
        VersionServiceReply reply;
        int patcherResult;
        int result;
        uint32_t maintenance;
        std::vector<std::string> texts;
        bool patched;
    } rows[] = {
        {"up to date", VersionServiceReply::UpToDate, 1, IDOK, 0, {}, false},
        {"maintenance", VersionServiceReply::Maintenance, 1, IDOK, 1, {}, false},
        {"patch accepted", VersionServiceReply::PatchNeeded, 1, IDCANCEL, 0, {}, true},
        {"patch refused", VersionServiceReply::PatchNeeded, 0, IDCANCEL, 0, {kPatcherMissingText}, true},
        {"another service", VersionServiceReply::WrongServiceCode, 1, IDCANCEL, 7, {kWrongServiceCodeText}, false},
        {"malformed", VersionServiceReply::MalformedJson, 1, IDCANCEL, 7, {kUnreadableReplyText}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        service.Answer(r.reply);
        // What the fake game manager returns; 0 makes Finish report the missing module.
        bridge.patcher = r.patcherResult;
        // The fakes are shared by the rows, so records of the previous one are dropped before the
        // run.
        bridge.patches.clear();
        messages.shown.clear();
        app.maintenanceFlag = 7;  // a reply that is not read leaves it alone
        EXPECT_EQ(Run(), r.result);
        EXPECT_EQ(app.maintenanceFlag, r.maintenance == 7 ? 7u : r.maintenance);
        EXPECT_EQ(Texts(), r.texts);
        // Asserted because the first request is read below. It also shows that the other replies
        // never reach the game manager.
        ASSERT_EQ(bridge.patches.size(), r.patched ? 1u : 0u);
        if (r.patched) {
            // smallPatch is not set here and keeps its default, while the other fields are
            // compared with values written out by hand.
            TPVPatchRequest expected;
            expected.gameCode = 0x03002207;
            expected.patchUrl = qpeer::kDefaultPatchUrl;  // sent percent-encoded, handed on decoded
            expected.patchFolder = install;
            expected.patchCommand = install + "/Halvorn /BrastelPP:pp";
            expected.passOwnProcessId = 1;
            expected.fromHostFolder = 1;
            EXPECT_EQ(bridge.patches[0], expected);
        }
    }
}

// A required patch without "patch_url" still counts as a patch: the request goes out with an empty
// address and no message is needed.
TEST_F(VersionCheck, PatchWithoutAnAddressIsHandedOnEmpty) {
    service.AnswerBody(R"({"service_code":"hv_vesped","Result":1})");
    EXPECT_EQ(Run(), IDCANCEL);
    ASSERT_EQ(bridge.patches.size(), 1u);
    EXPECT_EQ(bridge.patches[0].patchUrl, "");
}

TEST_F(VersionCheck, UnsafePatchAddressNeverReachesTheGameManager) {
    // Decoded, the address holds a quote, a space and "-x:", which on a command line could end the
    // quoted address and begin another argument. The whole reply is refused and the address is not
    // repaired.
    service.AnswerBody(R"({"service_code":"hv_vesped","Result":1,"patch_url":"http://p.test/a.zip'%20-x:'y"})");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_TRUE(bridge.patches.empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{kUnreadableReplyText});
}

TEST_F(VersionCheck, ErrorStatusWithAGoodBodyIsStillRead) {
    // The body decides, not the status: a 500 with a readable "Result":0 still lets the launcher
    // start.
    service.AnswerBody(R"({"service_code":"hv_vesped","Result":0})", 500);
    EXPECT_EQ(Run(), IDOK);
}

TEST_F(VersionCheck, StalledServiceFailsWithinTheBound) {
    service.Answer(VersionServiceReply::Stall);
    // Read in advance, since the failure message has to name exactly this address.
    const std::string url = service.Url();
    const auto start = Clock::now();
    EXPECT_EQ(Run(), IDCANCEL);
    const auto took = Clock::now() - start;
    EXPECT_LE(took, std::chrono::milliseconds(3500));
    // The lower bound shows that the wait was used up. A refused connection would also give
    // IDCANCEL, but almost at once.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_EQ(Texts(), std::vector<std::string>{ConnectFailureText("https://www.halvorn.example/?lang=en",
                                                                   "The operation timed out.") +
                                                "\nTried: " + url});
    // Lets the held request go before the fixture destroys the service.
    service.ReleaseStalls();
}

// The home page is where the user may turn; the address that failed is named after it.
TEST_F(VersionCheck, UnreachableServiceNamesTheHomePageAndTheAddressItTried) {
    // Taken while the service still runs. After Stop no one listens there, so the connection fails
    // without waiting for the deadline.
    const std::string url = service.Url();
    service.Stop();
    EXPECT_EQ(Run(url), IDCANCEL);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Error");
    EXPECT_EQ(messages.shown[0].text,
              "Can not connect to the server. Please try again or visit https://www.halvorn.example/?lang=en\n"
              "Error Code = A connection with the server could not be established.\n"
              "Tried: " + url);
}

// Without a usable version service setting the check asks no one (a made-up default host sent the
// machine's resolver a query off the machine) and fails as a connection does, naming the file or the
// setting that is missing.
TEST_F(VersionCheck, WithoutItsAddressTheCheckAsksNoOneAndNamesTheSetting) {
    // The real settings reader, so the rows below go through actual files with their line ends.
    PlatformProfiles profiles;
    const std::string config = root() + "/Connect.cfg";
    const std::string failure = ConnectFailureText("https://www.halvorn.example/?lang=en", kNoVersionServiceErrorText);
    const std::string nothingSent = ", which names the version service: no check was sent";
    const struct {
        const char* name;
        const char* file;  // null: no Connect.cfg
        std::string note;
    } rows[] = {
        {"no Connect.cfg", nullptr,
         "Missing: " + config + ", whose [Settings] VersionServiceHost names the version service: no check was sent"},
        {"no setting", "[Settings]\r\nSignUpSiteHost=127.0.0.1:1\r\n",
         "Missing: [Settings] VersionServiceHost in " + config + nothingSent},
        {"an address, not a host", "[Settings]\r\nVersionServiceHost=http://127.0.0.1:1/\r\n",
         "Not a host[:port]: [Settings] VersionServiceHost=http://127.0.0.1:1/ in " + config + nothingSent},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears away the file of the previous row. The result is ignored because in the first
        // round there may be nothing to remove.
        plat::RemoveFile(config);
        if (r.file) {
            ASSERT_TRUE(qtest::WriteFile(config, r.file));
        }
        // Read anew for each row, after its file has been written, because the settings object is
        // a snapshot of the file.
        const VersionCheckSettings settings = VersionCheckSettingsIn(profiles, root());
        EXPECT_EQ(settings.url, "");
        messages.shown.clear();
        ClientVersionCheck check(app, files, bridge, settings);
        EXPECT_EQ(check.Run(messages), IDCANCEL);
        // The usual connection failure comes first, and the note follows on a line of its own.
        EXPECT_EQ(Texts(), std::vector<std::string>{failure + "\n" + r.note});
        EXPECT_EQ(app.versionCheckFailed, 1u);
    }
    // The setting, once there, is what the check asks.
    ASSERT_TRUE(qtest::WriteFile(config, "[Settings]\r\nVersionServiceHost=" + service.Host() + "\r\n"));
    // The host in the file includes the port, so the address built from it equals the one the
    // service reports.
    EXPECT_EQ(VersionCheckSettingsIn(profiles, root()).url, service.Url());
}

TEST_F(VersionCheck, ConnectFailureInsertsAreNotFormats) {
    // The first insert is itself "%s". A second search from the start of the text would find that
    // one and give "visit %d" with "Error Code = %s" left over.
    EXPECT_EQ(ConnectFailureText("%s", "%d"), "Can not connect to the server. Please try again or visit %s\nError Code = %d");
}

TEST_F(VersionCheck, LeftoversOfTheGameAreRemovedFromTheInstallFolder) {
    // The names vary in upper and lower case, and server names appear with an extension, with a
    // bare dot and, for DServer, with nothing after the name.
    const std::vector<std::string> gone = {"a.log", "B.LOG", "x.aks", "DServer", "DServer.dat", "dserver.1", "server.cfg",
                                           "server."};
    // Near misses: the name has to match as a whole, so "a.log.bak", "myserver.cfg", "DServer2"
    // and "x.aksx" stay.
    const std::vector<std::string> kept = {"a.log.bak", "log", "Engine", "myserver.cfg", "DServer2", "x.aksx"};
    for (const auto& f : gone) ASSERT_TRUE(qtest::WriteFile(install + "/" + f, "x"));
    for (const auto& f : kept) ASSERT_TRUE(qtest::WriteFile(install + "/" + f, "x"));
    // The folder the launcher was started from is not its own: nothing there goes.
    ASSERT_TRUE(qtest::WriteFile(root() + "/mine.log", "x"));
    // The result does not matter here, since Begin deletes the leftovers before it sends the
    // request.
    Run();
    std::vector<std::string> left = plat::FindFiles(install, "*");
    // A folder listing has no promised order, so both lists are sorted. Comparing them whole finds
    // a file too many as well as one too few.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(plat::FileExists(root() + "/mine.log"));
}

// The deadline holds whatever the transfer does: here the transfer is given a far longer silence
// limit than the check allows, so only the check's own deadline can end it.
TEST(VersionFetchDeadline, ExpiryEndsATransferThatWouldRunOn) {
    qpeer::VersionService service;
    service.Answer(VersionServiceReply::Stall);
    VersionFetch fetch;
    // The transfer itself may stay silent for 60000 ms, 300 times the 200 ms it is given below.
    ASSERT_TRUE(fetch.Start(service.Url(), VersionCheckRequestBody(), 60000));
    // Waits until the service holds the request, so the time measured next is that of a stalled
    // transfer and not of connecting.
    ASSERT_TRUE(service.WaitForStalled(1, std::chrono::seconds(10)));
    const auto start = Clock::now();
    EXPECT_TRUE(fetch.WaitWithDeadline(200));
    // Far below the 60000 ms of the transfer, with room above 200 ms for a slow machine.
    EXPECT_LE(Clock::now() - start, std::chrono::milliseconds(1500));
    const VersionFetchResult r = fetch.Result();
    EXPECT_FALSE(r.transferred);
    // The same text as in the test of the stalled service, so a user sees one wording for a
    // timeout.
    EXPECT_EQ(r.errorText, "The operation timed out.");
    service.ReleaseStalls();
}

}  // namespace
