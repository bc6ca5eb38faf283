// For tests of the library's call handlers: a client object with the loopback auth server, its
// error reports collected, and fake_quorhost (which prints every call it gets) as the service of
// the on-demand domain once a test attaches.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/auth/auth_testing.h"
#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "config/locale_manager.h"
#include "config/server_info_manager.h"
#include "link/link_testing.h"
#include "platform/testing/helper_process.h"
#include "platform/text.h"

namespace qtest {

class ServedClientTest : public AuthServerTest {
protected:
    void SetUp() override {
        AuthServerTest::SetUp();
        client = std::make_unique<CZTClientObject>(FastClientTiming());
        // Nothing here may start a service: a call that tried would find no program and report it.
        client->SetServiceProgramPath(plat::Widen(root() + "/no-such-program"));
        client->SetReportSink([this](const CZTClientObject::ErrorReport& r) {
            const std::lock_guard hold(reportLock);
            reports.push_back(r);
        });
    }
    void TearDown() override {
        client->Finalize();
        client.reset();  // detaches, which ends the stand-in's serving
        for (auto& s : services) s.Wait(10000);
        CZTLocaleManager::GetInstance()->SetCurrentRegion(0);
        AuthServerTest::TearDown();
        CZTServerInfoManager::GetInstance()->Rebuild();  // the default pair's addresses again
    }

    // The call through the dispatcher, in place: the request fields a handler completed stay visible.
    uint32_t Answer(CZTFunc& call) {
        call.replyResult = 0xDEAD;
        EXPECT_EQ(client->CallZTFunc(call), 1);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }
    // The call as a host sends it: encoded, answered, the reply decoded into it.
    uint32_t Run(CZTFunc& call) {
        EXPECT_EQ(RunAsHost(*client, call), 1);
        return call.replyResult;
    }
    // Initialized for `game` and attached to a stand-in of the on-demand domain that runs `steps`.
    HelperProcess& Attach(uint32_t game, uint32_t flags, std::vector<std::string> steps) {
        client->Initialize(game, flags);
        steps.insert(steps.begin(), "-domain:" + plat::Narrow(qtest::TestHostDomain()));
        services.push_back(HelperProcess::Start("fake_quorhost", steps));
        EXPECT_TRUE(Says(services.back(), "ready")) << services.back().Output();
        client->SetServiceProgramPath(plat::Widen(HelperPath("fake_quorhost")));
        EXPECT_TRUE(client->AttachOnDemand(qtest::kTestHostPassport));
        return services.back();
    }
    std::vector<CZTClientObject::ErrorReport> Reports() {
        const std::lock_guard hold(reportLock);
        return reports;
    }
    void ClearReports() {
        const std::lock_guard hold(reportLock);
        reports.clear();
    }
    std::vector<int32_t> ReportCodes() {
        std::vector<int32_t> codes;
        for (const auto& r : Reports()) codes.push_back(r.code1);
        return codes;
    }

    std::unique_ptr<CZTClientObject> client;
    std::deque<HelperProcess> services;
    std::mutex reportLock;
    std::vector<CZTClientObject::ErrorReport> reports;
};

}  // namespace qtest
