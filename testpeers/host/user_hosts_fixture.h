// The fixture of the tests in which users meet, each with a host on the real libQuorlink.so and a
// Quorhost of its own (own folder and object namespace) started by it: the users' hosts, the flag
// files through which the test and the hosts wait for each other, and every host and service
// stopped at the end. A derived fixture starts the servers and sets loginPort_.
//
// Users: 0 alice, 1 bob, 2 carol; the passports are the ones the derived fixture's table holds.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/client_object.h"
#include "link/client_link.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "service/net/session/file_partials.h"

namespace qtest {

inline constexpr const char* kUserPassports[] = {"QS12:test:0:1:alice-ticket", "QS12:test:0:2:bob-ticket",
                                                  "QS12:test:0:3:carol-ticket"};
inline constexpr const char* kUserIds[] = {"alice", "bob", "carol"};

class UserHostsTest : public IsolatedTest {
public:
    static constexpr int kLongMs = 60000;  // the bound of every wait on another user's steps

protected:

    void SetUp() override {
        IsolatedTest::SetUp();
        ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
        ::setenv("QUOR_CLIENT_SLICE_MS", "300", 1);
    }
    // A derived fixture calls StopHostsAndServices before it stops its servers.
    void TearDown() override {
        StopHostsAndServices();
        ::unsetenv("QUOR_QUORHOST");
        ::unsetenv("QUOR_CLIENT_SLICE_MS");
        IsolatedTest::TearDown();
    }
    void StopHostsAndServices() {
        hosts_.clear();
        // A service a failed run left behind goes with its host.
        for (int user = 0; user < int(std::size(kUserIds)); ++user)
            if (auto link = ServiceOf(user)) ::kill(pid_t(link->servicePid()), SIGKILL);
    }

    std::string Flag(const std::string& name) const { return root() + "/" + name; }
    void Raise(const std::string& name) const { std::filesystem::create_directory(Flag(name)); }
    std::string WaitFile(const std::string& name) const {
        return "wait-file=" + Flag(name) + "=" + std::to_string(kLongMs);
    }
    std::string Touch(const std::string& name) const { return "touch=" + Flag(name); }
    std::string UserFolder(int user) const { return root() + "/" + kUserIds[user] + folderRound_; }
    std::string UserNamespace(int user) const { return objectNamespace() + kUserIds[user] + folderRound_; }

    // The user's host in a folder and namespace of its own, its local session server bound to
    // `bind`, running `steps`; it lives until the test ends.
    HelperProcess& UserHostRunning(int user, const std::vector<std::string>& steps,
                                   const std::string& bind = "127.0.0.1") {
        std::filesystem::create_directory(UserFolder(user));
        std::vector<std::string> args = {"QUOR_ROOT=" + UserFolder(user), "QUOR_NAMESPACE=" + UserNamespace(user),
                                         "QUOR_SESSION_BIND=" + bind, QUOR_HOST_PATH, QUORLINK_PATH, kUserIds[user]};
        args.insert(args.end(), steps.begin(), steps.end());
        hosts_.push_back(std::make_unique<HelperProcess>(HelperProcess::StartProgram("env", args)));
        return *hosts_.back();
    }
    // The user's host that runs `before`, logs in with its passport, lists its friends and runs `after`.
    HelperProcess& UserHost(int user, const std::vector<std::string>& before, const std::vector<std::string>& after,
                            const std::string& bind = "127.0.0.1") {
        return UserHostRunning(user, Join(Join(before, PassportLogin(user)), after), bind);
    }
    std::vector<std::string> PassportLogin(int user) const {
        return {"servers=1:127.0.0.1:" + std::to_string(loginPort_), std::string("passport=") + kUserPassports[user],
                "wait=online=30000", "friends"};
    }
    // Chat, file and whiteboard sessions on.
    static std::vector<std::string> Init() { return {"init=1=7", "window"}; }
    static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // `exitCode` 1 for a host whose steps include a call meant to fail.
    static void ExpectDone(HelperProcess& host, const std::string& others = "", int exitCode = 0) {
        EXPECT_EQ(host.Wait(kLongMs), exitCode) << host.Output() << others;
    }

    // The domain of the user's logins from hosts of `region` (a "locale=ID=REGION" step's; hosts
    // without one log in to ServiceOf's default): the user's number and the region.
    static std::u16string UserDomain(int user, uint32_t region) {
        char text[32];
        std::snprintf(text, sizeof text, "%08x_%u", unsigned(user + 1), unsigned(region));
        return plat::Widen(text);
    }
    // The block of the user's running service of `domain` (by default the one of the user's passport
    // logins), as a client sees it; null when none runs.
    std::unique_ptr<ClientLink> ServiceOf(int user, const std::u16string& domain = u"") const {
        const std::string own = objectNamespace();
        ::setenv("QUOR_NAMESPACE", UserNamespace(user).c_str(), 1);
        auto link =
            ClientLink::Open(domain.empty() ? CZTClientObject::PassportDomain(plat::Widen(kUserPassports[user])) : domain)
                .link;
        ::setenv("QUOR_NAMESPACE", own.c_str(), 1);
        return link;
    }

    // The bytes of a file to send: a pattern that tells every place from its neighbours.
    static std::string Pattern(std::size_t size, unsigned seed = 0) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) ^ (i >> 11));
        return bytes;
    }
    // The names in `folder`, sorted.
    static std::vector<std::string> Entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The receive files in `folder`: what a service is writing, or left, under a name of its own.
    static std::vector<std::string> ReceiveFilesIn(const std::string& folder) {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (filetransfer::IsReceiveName(entry.path().filename().string())) found.push_back(entry.path());
        return found;
    }
    // True once a file in `folder` holds more than `bytes` (a file still on its way is under a name of its own).
    static bool WaitForBytesIn(const std::string& folder, std::uintmax_t bytes) {
        return WaitUntil(
            [&] {
                std::error_code error;
                for (const auto& entry : std::filesystem::directory_iterator(folder, error))
                    if (entry.is_regular_file(error) && entry.file_size(error) > bytes && !error) return true;
                return false;
            },
            kLongMs);
    }

    uint16_t loginPort_ = 0;
    // Set by a test of several rounds, each of whose users starts from an empty folder and an object
    // namespace of its own (so rounds may run at once, each user a service per round).
    std::string folderRound_;
    std::vector<std::unique_ptr<HelperProcess>> hosts_;
};

}  // namespace qtest
