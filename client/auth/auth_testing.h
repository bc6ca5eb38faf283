// Test support for the auth client: loopback auth servers put in the server-address layers, short
// waits, and the current locale restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/auth/auth_connection.h"
#include "config/locale_manager.h"
#include "config/server_info_manager.h"
#include "platform/testing/isolated.h"
#include "testpeers/auth_server.h"

namespace qtest {

// Waits short enough for a test, long enough for loopback under a sanitizer.
inline AuthTiming FastAuthTiming() {
    AuthTiming t;
    t.connectTimeoutMs = 2000;
    t.connectPauseMs = 5;
    t.replyWaitMs = 400;
    t.longReplyWaitMs = 400;
    return t;
}

class AuthServerTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        AddServers(1);
    }
    void TearDown() override {
        for (auto& s : servers_) s->Stop();
        CZTLocaleManager::GetInstance()->SetCurrentLocale(CZTLocaleManager::kDefaultLocale);
        IsolatedTest::TearDown();
    }

    // `n` more servers, each with the user "alice" / "pw"; the auth entries become all of them.
    void AddServers(int n) {
        for (int i = 0; i < n; ++i) {
            auto server = std::make_unique<qpeer::AuthServer>();
            ASSERT_TRUE(server->Start());
            server->AddUser(u"alice", u"pw");
            servers_.push_back(std::move(server));
        }
        ServerInfoList entries;
        for (auto& s : servers_) entries.emplace_back(kServerKindAuth, u"127.0.0.1", s->Port());
        SetAuthEntries(entries);
    }
    static void SetAuthEntries(const ServerInfoList& entries) {
        CZTServerInfoManager::GetInstance()->SetLayerEntries(CZTServerInfoManager::kCustom, entries);
    }
    qpeer::AuthServer& server(size_t i = 0) { return *servers_[i]; }
    // The standing script of the keep-alive under both its codes (version 1 and 2).
    void ScriptRenewals(const qpeer::AuthScript& script, size_t i = 0) {
        servers_[i]->SetScript(21, script);
        servers_[i]->SetScript(24, script);
    }
    // The sign-in (51) asks for a renewal every second, and every renewal is refused with `result`.
    void ScriptRefusedRenewals(uint32_t result, size_t i = 0) {
        qpeer::AuthScript quick;
        quick.keepAliveInterval = 1;
        servers_[i]->SetScript(51, quick);
        qpeer::AuthScript refused;
        refused.result = result;
        ScriptRenewals(refused, i);
    }
    size_t TotalRequests() const {
        size_t n = 0;
        for (auto& s : servers_) n += s->Requests().size();
        return n;
    }
    std::vector<uint32_t> Codes(size_t i = 0) {
        std::vector<uint32_t> codes;
        for (const auto& r : servers_[i]->Requests()) codes.push_back(r.code);
        return codes;
    }
    // The same without the keep-alive's renewals (21, 24), which a busy machine lets in anywhere.
    std::vector<uint32_t> CodesBesideRenewals(size_t i = 0) {
        std::vector<uint32_t> codes = Codes(i);
        std::erase_if(codes, [](uint32_t code) { return code == 21 || code == 24; });
        return codes;
    }

    std::vector<std::unique_ptr<qpeer::AuthServer>> servers_;
};

}  // namespace qtest
