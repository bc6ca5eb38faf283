// Helper of the tests that need a road that stops carrying packets, which loopback cannot give a
// test: it enters a network namespace of its own (inside a user namespace of its own, so no
// privilege is needed), where taking the loopback interface down leaves a connection on it with no
// acknowledgement of what it sends.
//   unacknowledged <limitMs>   a connected pair on 127.0.0.1, the client's limit of unacknowledged
//                              data set; the loopback goes down and the client sends one byte.
//                              Prints "closed <error>" at the client's close notice, or "still up"
//                              when none came within 20 limits; exits 0 for a close with the
//                              timed-out error, else 1.
//   run <program> [args...]    runs the program in the namespace (its loopback up); the programs it
//                              starts share the namespace.
//   loopback-down              run inside such a namespace: takes its loopback down (exit 0), which
//                              cuts every connection on it without a word to either end.
// Exits kNoNamespace (77) when the system does not let it make the namespaces.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/net_socket.h"

namespace {

constexpr int kNoNamespace = 77;

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

bool SetLoopbackUp(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (done) {
        request.ifr_flags = short(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
        done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return done;
}

// This process alone in a network of its own, its loopback up; the user it runs as is root there.
bool EnterOwnNetwork() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    return WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") && SetLoopbackUp(true);
}

// Waits up to `ms` for one of `bits` on `socket`; the notices taken.
plat::NetworkEvents WaitFor(plat::NetSocket& socket, plat::NetEvent& event, uint32_t bits, uint32_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    plat::NetworkEvents taken;
    while (!(taken.events & bits)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || event.Wait(uint32_t(left.count())) != 0) break;
        plat::NetworkEvents ne;
        if (!socket.EnumNetworkEvents(&event, ne)) break;
        taken.events |= ne.events;
        for (int i = 0; i < plat::kNetEventSlots; ++i)
            if (ne.errors[i]) taken.errors[i] = ne.errors[i];
    }
    return taken;
}

int Unacknowledged(uint32_t limitMs) {
    plat::NetSocket listener, client, server;
    plat::NetEvent listenEvent, clientEvent;
    plat::Ipv4Endpoint at;
    if (!listener.Open() || !listener.Bind({plat::LoopbackIpv4(), 0}) || !listener.Listen() ||
        !listener.LocalEndpoint(at) || !listener.Select(&listenEvent, plat::kNetAccept) || !client.Open() ||
        !client.Select(&clientEvent, plat::kNetConnect | plat::kNetClose)) {
        std::puts("no sockets");
        return 1;
    }
    const plat::ConnectStatus connect = client.Connect(at);
    if (connect == plat::ConnectStatus::Failed ||
        !WaitFor(client, clientEvent, plat::kNetConnect, 5000).Has(plat::kNetConnect) ||
        !WaitFor(listener, listenEvent, plat::kNetAccept, 5000).Has(plat::kNetAccept) || !listener.Accept(server, nullptr)) {
        std::puts("no connection");
        return 1;
    }
    if (!client.SetUnacknowledgedLimit(limitMs) || !SetLoopbackUp(false) || client.Send("x", 1) != 1) {
        std::puts("could not cut the road");
        return 1;
    }
    const plat::NetworkEvents ne = WaitFor(client, clientEvent, plat::kNetClose, 20 * limitMs);
    if (!ne.Has(plat::kNetClose)) {
        std::puts("still up");
        return 1;
    }
    std::printf("closed %d\n", ne.Error(plat::kNetClose));
    return ne.Error(plat::kNetClose) == plat::kNetErrorTimedOut ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "loopback-down" && argc == 2) return SetLoopbackUp(false) ? 0 : 1;
    if (!((mode == "unacknowledged" && argc == 3) || (mode == "run" && argc >= 3))) {
        std::fputs("usage: net_namespace unacknowledged <limitMs> | run <program> [args...] | loopback-down\n", stderr);
        return 2;
    }
    if (!EnterOwnNetwork()) {
        std::printf("no network namespace of its own: %s\n", std::strerror(errno));
        return kNoNamespace;
    }
    if (mode == "unacknowledged") return Unacknowledged(uint32_t(std::strtoul(argv[2], nullptr, 10)));
    ::execv(argv[2], argv + 2);
    std::printf("cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 1;
}
