// quorlink_host: a host program as a game is one. It loads libQuorlink.so with dlopen, calls only
// its exports, and runs the steps of its command line in order, printing one line per step.
//
//   quorlink_host LIBRARY STEP...
//   init=GAME[=FLAGS]     0x1111
//   window                a new window, registered with 0x1002 (message 0x400 + its number)
//   foreground=N          window N (from 0) is in front; foreground=none: no window is
//   reset=N               0x1003 for window N
//   set=KEY=VALUE         0x8006             get=KEY   0x8007 (prints the value)
//   call=CODE             a default request of the code
//   login=ID=PASSWORD     0x110A
//   passport[=TEXT]       0x110C, the host's own passport login: the library starts or attaches to
//                         the user's own service, which the calls after it reach
//   auth=ID=PASSWORD      0x110F by id and password on the primary connection (prints the auth result)
//   auth-logout           0x1110 on the primary connection
//   login-server=PORT     0x801C: the login server at 127.0.0.1:PORT (so a login reaches no other host)
//   servers-frame=BYTES   0x801C with server entries that make a request frame of about BYTES (within
//                         one text unit; prints the size)
//   pump=N[=ms]           waits until N posts in all have arrived (10000 ms), prints each, frees its block
//   pump-code=CODE=N[=ms] the same until N posts of the event CODE have arrived
//   wait-file=PATH        waits (up to 30 s) until the file exists
//   http-library          prints "http library loaded=1" when libcurl is mapped, else "=0"
//   unload                dlclose, prints the threads left beside the main one and ends
// A call prints "call CODE ret=R result=X". A step that cannot run ends the program with 2.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calls/call_factory.h"
#include "platform/host_window.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "serial/simple_stream.h"
#include "testpeers/quorlink_loaded.h"

namespace {

using qtest::Hex;
using qtest::Number;
using qtest::Say;
using qtest::Split;

[[noreturn]] void Fail(const std::string& why) {
    Say("fail " + why);
    std::exit(2);
}

uint32_t RequestFrameSize(CZTFunc& call) {
    CZTSimpleStream out;
    call.direction = 1;
    return call.Encode(out) == 1 ? out.GetFrameSize() : 0;
}

// Entries of 2000-unit addresses, the last one's cut so the request frame comes to `bytes`.
std::vector<ServerInfo> ServersOfFrame(uint32_t bytes) {
    const std::u16string url(2000, u'u');
    ServerInfo full(1, u"h", uint16_t(1));
    full.SetUrl(url.c_str());
    CZTSetServerInfoFunc probe;
    const uint32_t empty = RequestFrameSize(probe);
    probe.entries.assign(2, full);
    const uint32_t perEntry = (RequestFrameSize(probe) - empty) / 2;
    // Whole entries short of the size by more than one, so the cut ones below only add.
    const uint32_t whole = bytes > empty + 2 * perEntry ? (bytes - empty) / perEntry - 1 : 0;
    std::vector<ServerInfo> entries(whole, full);
    for (;;) {
        entries.emplace_back(1, u"h", uint16_t(1));
        CZTSetServerInfoFunc sized(entries);
        const uint32_t bare = RequestFrameSize(sized);
        if (bare >= bytes) return entries;
        const std::size_t units = std::min<std::size_t>((bytes - bare) / 2, url.size());
        entries.back().SetUrl(url.substr(0, units).c_str());
        if (units < url.size()) return entries;
    }
}

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The names of the process's threads, for a test that finds one too many.
std::string ThreadNames() {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::FILE* comm = std::fopen((entry.path() / "comm").c_str(), "r");
        char name[64] = {};
        if (comm && std::fgets(name, sizeof name, comm)) names += " " + std::string(name, std::strcspn(name, "\n"));
        if (comm) std::fclose(comm);
    }
    return names;
}

class Host {
public:
    explicit Host(const char* library) {
        // A first thread of our own before the count: a sanitizer runtime starts its helper thread
        // then, and that one must not count as the library's.
        std::thread([] {}).join();
        threadsBefore_ = ThreadCount();
        std::string error;
        if (!library_.Load(library, &error)) Fail(error);
    }

    int Call(CZTFunc& call) {
        const int ret = library_.Call(call);
        if (ret < 0) Fail("encode");
        return ret;
    }

    void Run(const std::string& step) {
        const std::vector<std::string> p = Split(step, '=');
        const std::string& verb = p[0];
        if (verb == "init") {
            CZTInitializeFunc init(Number(p.at(1)), p.size() > 2 ? Number(p[2]) : kGameDefaultFlags);
            Report(init, Call(init));
        } else if (verb == "window") {
            windows_.push_back(std::make_unique<plat::HostWindow>());
            CZTRegisterCallbackFunc reg(windows_.back()->handle(), 0x400 + uint32_t(windows_.size() - 1));
            Report(reg, Call(reg));
        } else if (verb == "foreground") {
            plat::SetForegroundWindow(p.at(1) == "none" ? 0 : windows_.at(Number(p[1]))->handle());
            Say("foreground " + p[1]);
        } else if (verb == "reset") {
            CZTResetCallbackFunc reset(windows_.at(Number(p.at(1)))->handle());
            Report(reset, Call(reset));
        } else if (verb == "set") {
            CZTSetSessionValueFunc set(plat::Widen(p.at(1)).c_str(), plat::Widen(p.at(2)).c_str(), 1);
            Report(set, Call(set));
        } else if (verb == "get") {
            CZTGetSessionValueFunc get(plat::Widen(p.at(1)).c_str());
            const int ret = Call(get);
            Report(get, ret, " value=" + plat::Narrow(get.value.c_str()));
        } else if (verb == "call") {
            auto call = CreateFuncByCode(CallCode(Number(p.at(1))));
            if (!call) Fail("no class for " + p[1]);
            Say("calling " + Hex(call->code));
            Report(*call, Call(*call));
        } else if (verb == "login") {
            CZTLoginPassportFunc login;
            login.loginId.Assign(plat::Widen(p.at(1)).c_str());
            login.password.Assign(plat::Widen(p.at(2)).c_str());
            Report(login, Call(login));
        } else if (verb == "passport") {
            CZTLoginBrastelPassportFunc login(plat::Widen(p.size() > 1 ? p[1] : "QS12:host:0:1:t").c_str(), 0);
            Report(login, Call(login));
        } else if (verb == "auth") {
            CZTLoginAuthFunc auth(plat::Widen(p.at(1)).c_str(), plat::Widen(p.at(2)).c_str(), 0);
            const int ret = Call(auth);
            Report(auth, ret, " auth=" + std::to_string(auth.authResult));
        } else if (verb == "auth-logout") {
            CZTLogoutAuthFunc logout(0, 0);
            Report(logout, Call(logout));
        } else if (verb == "login-server") {
            CZTSetServerInfoFunc servers({ServerInfo(kServerKindLogin, u"127.0.0.1", uint16_t(Number(p.at(1))))});
            Report(servers, Call(servers));
        } else if (verb == "servers-frame") {
            CZTSetServerInfoFunc servers(ServersOfFrame(Number(p.at(1))));
            Say("frame " + std::to_string(RequestFrameSize(servers)));
            Report(servers, Call(servers));
        } else if (verb == "pump") {
            Pump(Number(p.at(1)), p.size() > 2 ? int(Number(p[2])) : 10000);
        } else if (verb == "pump-code") {
            Pump(Number(p.at(2)), p.size() > 3 ? int(Number(p[3])) : 10000, Number(p[1]));
        } else if (verb == "wait-file") {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!std::filesystem::exists(p.at(1))) {
                if (std::chrono::steady_clock::now() > until) Fail("no file " + p[1]);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Say("found " + p[1]);
        } else if (verb == "http-library") {
            void* curl = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
            if (curl) ::dlclose(curl);
            Say(std::string("http library loaded=") + (curl ? "1" : "0"));
        } else if (verb == "unload") {
            windows_.clear();
            if (!library_.Unload()) Fail("dlclose");
            Say("threads left " + std::to_string(ThreadCount() - threadsBefore_) + " of" + ThreadNames());
            // The unloaded library's never-destroyed registries are no leak of this host's to report.
            std::_Exit(0);
        } else {
            Fail("unknown step " + step);
        }
    }

private:
    void Report(const CZTFunc& call, int ret, const std::string& more = {}) {
        Say("call " + Hex(call.code) + " ret=" + std::to_string(ret) + " result=" + std::to_string(call.replyResult) +
            more);
    }

    // Until `wanted` posts have arrived in all, or with a `code`, of that event.
    void Pump(uint32_t wanted, int timeoutMs, uint32_t code = 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const auto counted = [&] { return code != 0 ? postsOf_[code] : posts_; };
        while (counted() < wanted) {
            if (std::chrono::steady_clock::now() > until) Fail("pump got " + std::to_string(counted()));
            posts_ += uint32_t(qtest::PumpPosts(library_, windows_, 5, [&](const qtest::PostedEvent& e) {
                ++postsOf_[e.code];
                Say("post window=" + std::to_string(e.window) + " message=" + Hex(e.message) + " code=" + Hex(e.code) +
                    " bytes=" + std::to_string(e.bytes));
            }));
        }
        Say("pumped " + std::to_string(counted()));
    }

    qtest::LoadedQuorlink library_;
    int threadsBefore_ = 0;
    uint32_t posts_ = 0;
    std::map<uint32_t, uint32_t> postsOf_;  // by event code
    std::vector<std::unique_ptr<plat::HostWindow>> windows_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: quorlink_host LIBRARY STEP...");
    Host host(argv[1]);
    for (int i = 2; i < argc; ++i) host.Run(argv[i]);
    Say("done");
    return 0;
}
