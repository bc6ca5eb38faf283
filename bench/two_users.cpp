/*
 * Runs two messenger hosts as child processes against login and session servers in this process,
 * and steers them through words in a shared mapping. Shared starts everything once; after that
 * each operation notes a counter, publishes a command, waits for the host to acknowledge it and
 * then, where the other user must see the result, waits for that user's counter to grow. Routes
 * are inferred from the TCP connections that appear between two snapshots. The mapping must exist
 * before the hosts start and must outlive them, so ending goes hosts first, then servers, then the
 * folder.
 */
#include "bench/two_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <thread>

#include "bench/futex_ping_pong.h"
#include "bench/process_cpu.h"
#include "bench/self_command.h"
#include "bench/two_users_control.h"
#include "platform/net_socket.h"
#include "platform/process.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/session_server.h"

namespace bench {
namespace {

constexpr const char* kNames[] = {"alice", "bob"};
constexpr const char* kPassports[] = {"QS12:bench:0:1:alice-ticket", "QS12:bench:0:2:bob-ticket"};
// Twice the 30 s a host allows each of its own setup waits, so a host that gives up normally
// reports its failure before this bound is reached.
constexpr int kSetupMs = 60000;
constexpr int kEndMs = 15000;

std::unique_ptr<TwoUsers> shared;
// Kept after a failed start, so that later calls to Shared return the same reason instead of
// trying again.
std::string sharedFailure;

// Text that does not fit is cut to size - 1 characters, and the result is terminated in either
// case, as the hosts read these fields as C strings.
void CopyText(char* to, std::size_t size, const std::string& text) {
    std::snprintf(to, size, "%s", text.c_str());
}

// Established IPv4 connections whose far end is 127.0.0.1:`port` (each seen from its client side).
int EstablishedTo(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    int count = 0;
    while (std::getline(table, line)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
        // Addresses and ports in this table are hexadecimal, so port 8080 stands as 1F90, and
        // state 01 is an established connection. A loopback connection has a row for each end;
        // only the connecting end has `port` as its remote port, so it counts once.
        if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x", &localAddress, &localPort, &remoteAddress, &remotePort,
                        &state) == 5 &&
            remotePort == port && state == 1)
            ++count;
    }
    return count;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// control stays null until the mapping exists, which is how End knows whether there are hosts to
// end. An entry of hosts is empty until its process has started.
struct TwoUsers::Parts {
    qmsg::SessionServer sessionServer;
    std::unique_ptr<qmsg::LoginServer> login;
    TwoUsersControl* control = nullptr;
    std::optional<plat::Process> hosts[2];
};

TwoUsers* TwoUsers::Shared(std::string* why) {
    if (!shared && sharedFailure.empty()) {
        std::unique_ptr<TwoUsers> users(new TwoUsers);
        // When Start fails, users still owns what had started and its destructor ends it on
        // leaving this block.
        if (users->Start(&sharedFailure)) shared = std::move(users);
        else if (sharedFailure.empty()) sharedFailure = "the users did not start";
    }
    if (!shared && why) *why = sharedFailure;
    return shared.get();
}

TwoUsers* TwoUsers::Running() { return shared.get(); }

void TwoUsers::EndShared() { shared.reset(); }

TwoUsers::TwoUsers() : parts_(std::make_unique<Parts>()) {}

TwoUsers::~TwoUsers() { End(); }

bool TwoUsers::Start(std::string* why) {
    char folder[] = "/tmp/quor-bench.XXXXXX";
    // The comma expression stores the reason and then yields false; the other early returns here
    // work the same way.
    if (!::mkdtemp(folder)) return *why = "cannot make the run's folder", false;
    folder_ = folder;
    auto table = qmsg::UserTable::Parse(qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") +
                                        qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") + "friends alice bob\n" +
                                        qmsg::PassportLine("alice", "pa", kPassports[0]) +
                                        qmsg::PassportLine("bob", "pb", kPassports[1]));
    if (!table) return *why = "the user table does not parse", false;
    // Started before the login server, which is given this server's port.
    if (!parts_->sessionServer.Start()) return *why = "the session server does not start", false;
    parts_->login = std::make_unique<qmsg::LoginServer>(*table, plat::LoopbackIpv4(), parts_->sessionServer.Port());
    if (!parts_->login->Start()) return *why = "the login server does not start", false;

    // The name is built from this process's id. The hosts get the same id on their command line
    // and build the same name from it.
    const std::string name = TwoUsersControlName(::getpid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return *why = "cannot make the shared words", false;
    const bool sized = ::ftruncate(fd, sizeof(TwoUsersControl)) == 0;
    void* p = sized ? ::mmap(nullptr, sizeof(TwoUsersControl), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (p == MAP_FAILED) return *why = "cannot map the shared words", false;
    // Constructs the atomics at zero in the mapped memory. This has to come before a host starts,
    // since a host maps the same memory and uses it as it finds it.
    parts_->control = new (p) TwoUsersControl();
    TwoUsersControl& control = *parts_->control;
    const std::string inbox = folder_ + "/inbox";
    std::filesystem::create_directory(inbox);
    CopyText(control.inbox, sizeof control.inbox, inbox);
    for (int user = 0; user < 2; ++user) {
        UserWords& words = control.users[user];
        const std::string root = folder_ + "/" + kNames[user];
        std::filesystem::create_directory(root);
        CopyText(words.root, sizeof words.root, root);
        CopyText(words.objectNamespace, sizeof words.objectNamespace,
                 std::string("bench") + kNames[user] + std::to_string(::getpid()));
        CopyText(words.passport, sizeof words.passport, kPassports[user]);
        words.loginPort = parts_->login->Port();
    }
    // Both hosts are started before either is waited for, so their logins overlap.
    for (int user = 0; user < 2; ++user) {
        auto started = plat::StartProcess(
            SelfCommand("--bench-user " + std::to_string(user) + " " + std::to_string(::getpid())), false);
        if (!started.process.valid()) return *why = "cannot start a user's host", false;
        parts_->hosts[user] = std::move(started.process);
    }
    // Both users must be online before kAwaitFriend is sent, because each host then looks for the
    // other in its friend list.
    for (int user = 0; user < 2; ++user)
        if (!Await(control.users[user].online, 1, kSetupMs, why, std::string(kNames[user]) + " did not log in"))
            return false;
    for (int user = 0; user < 2; ++user)
        if (!Command(user, uint32_t(UserCommand::kAwaitFriend), why, kSetupMs)) return false;
    return true;
}

bool TwoUsers::Failed(std::string* why) const {
    for (int user = 0; user < 2; ++user) {
        if (parts_->control->users[user].failed.load()) {
            *why = std::string(kNames[user]) + "'s host failed (its lines above say why)";
            return true;
        }
    }
    return false;
}

bool TwoUsers::Await(std::atomic<uint32_t>& word, uint32_t target, int timeoutMs, std::string* why,
                     const std::string& missed) const {
    // In slices, so that a host that failed is not waited for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With slices of 200 ms, a host that fails early in a 60 s wait is noticed at the next slice.
    // The time limit can be overrun by about one slice.
    while (!AwaitAtLeast(word, target, 200)) {
        if (Failed(why)) return false;
        if (std::chrono::steady_clock::now() > until) return *why = missed, false;
    }
    // A failure counts even when the word has reached its target.
    return !Failed(why);
}

bool TwoUsers::Command(int user, uint32_t command, std::string* why, int timeoutMs) {
    UserWords& words = parts_->control->users[user];
    // The command is stored before the serial is raised, because the host reads it once it sees a
    // new serial. If the serial goes from 4 to 5, the wait ends when doneSerial reaches 5.
    // Arguments such as count and path must be written before this call.
    words.command.store(command);
    const uint32_t serial = words.commandSerial.load() + 1;
    words.commandSerial.store(serial);
    FutexWake(words.commandSerial);
    return Await(words.doneSerial, serial, timeoutMs, why,
                 std::string(kNames[user]) + " did not carry out command " + std::to_string(command));
}

bool TwoUsers::OpenChat(std::string* why) {
    UserWords& bob = parts_->control->users[1];
    if (bob.chatKey.load()) return true;
    // Taken before the command, so that connections made for the chat show up as growth.
    const std::vector<int> before = RouteConnections();
    if (!Command(0, uint32_t(UserCommand::kOpenChat), why, kSetupMs)) return false;
    // Bob's library announces the session to his host with its first message, as a host sees a
    // friend start a chat.
    if (!Say(1, nullptr, why)) return false;
    if (!bob.chatKey.load()) return *why = "bob's host was not told of the chat", false;
    chatRoute_ = RouteTaken(before);
    return true;
}

bool TwoUsers::Say(uint32_t count, int64_t* lastNs, std::string* why) {
    UserWords& alice = parts_->control->users[0];
    UserWords& bob = parts_->control->users[1];
    // Read before the command, as messages may reach bob before alice's host acknowledges it. With
    // 5 received and a count of 3, the wait is for 8.
    const uint32_t target = bob.received.load() + count;
    alice.count.store(count);
    if (!Command(0, uint32_t(UserCommand::kSay), why, kSetupMs)) return false;
    if (!Await(bob.received, target, kSetupMs, why, "bob's window missed messages for 60 s")) return false;
    // outOfOrder is never set back, so one wrong message fails this call and the later ones too.
    if (const uint32_t wrong = bob.outOfOrder.load())
        return *why = std::to_string(wrong) + " messages reached bob out of order", false;
    // The two times come from different processes, but the steady clock on Linux is shared by the
    // whole machine, so they can be subtracted.
    if (lastNs) *lastNs = bob.receivedNs.load() - alice.sentNs.load();
    return true;
}

bool TwoUsers::SendFile(const std::string& path, int64_t* ns, std::string* why) {
    UserWords& alice = parts_->control->users[0];
    UserWords& bob = parts_->control->users[1];
    // Read before the command, since alice's host sets fileKey while carrying it out.
    const bool first = alice.fileKey.load() == 0;
    const std::vector<int> before = RouteConnections();
    const uint32_t target = bob.filesEnded.load() + 1;
    // filesEnded grows for whole and failed files alike; a change in this second counter tells the
    // two apart.
    const uint32_t failedBefore = bob.filesFailed.load();
    CopyText(alice.path, sizeof alice.path, path);
    if (!Command(0, uint32_t(UserCommand::kSendFile), why, kSetupMs)) return false;
    // A 64 MiB file at a few MB/s would still arrive well within this.
    if (!Await(bob.filesEnded, target, 120000, why, "the file did not arrive within 120 s")) return false;
    if (bob.filesFailed.load() != failedBefore) return *why = "the file did not arrive whole", false;
    // Later files go over the session already open, so only the first can show a new connection.
    if (first) fileRoute_ = RouteTaken(before);
    if (ns) *ns = bob.fileDoneNs.load() - alice.sentNs.load();
    return true;
}

std::vector<int> TwoUsers::RouteConnections() const {
    const TwoUsersControl& control = *parts_->control;
    // Each user's friend list told the other's local session port.
    return {EstablishedTo(parts_->sessionServer.Port()), EstablishedTo(uint16_t(control.users[1].friendPort.load())),
            EstablishedTo(uint16_t(control.users[0].friendPort.load()))};
}

// Compares place by place, so names must keep the order of RouteConnections. With {2, 0, 0} before
// and {2, 1, 0} after, the answer is alice's local session server. Several grown counts are joined
// with "and".
std::string TwoUsers::RouteTaken(const std::vector<int>& before) const {
    const std::vector<int> after = RouteConnections();
    const char* const names[] = {"the session server", "alice's local session server", "bob's local session server"};
    std::string route;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] <= before[i]) continue;
        if (!route.empty()) route += " and ";
        route += names[i];
    }
    return route.empty() ? "an unknown route" : route;
}

// The user's Quorhost processes: the program the library starts, in the user's object namespace.
std::vector<int> TwoUsers::ServicePids(int user) const {
    const std::string wanted = std::string("QUOR_NAMESPACE=") + parts_->control->users[user].objectNamespace;
    std::vector<int> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (const dirent* entry = ::readdir(proc)) {
        // atoi gives 0 for entries that are not process ids, and those are skipped.
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string base = "/proc/" + std::to_string(pid);
        std::error_code error;
        // A process that has ended or may not be inspected gives an empty path here rather than an
        // exception, and so does not match.
        if (std::filesystem::read_symlink(base + "/exe", error) != std::filesystem::path(QUORHOST_PATH)) continue;
        const std::string environment = ReadWhole(base + "/environ");
        for (std::size_t at = 0; at < environment.size();) {
            // Entries are separated by NUL bytes. The minimum handles a last entry without one,
            // and comparing the whole entry keeps a namespace ending in 12 from matching one
            // ending in 123.
            const std::size_t end = std::min(environment.find('\0', at), environment.size());
            if (environment.compare(at, end - at, wanted) == 0) {
                pids.push_back(pid);
                break;
            }
            at = end + 1;
        }
    }
    ::closedir(proc);
    return pids;
}

int64_t TwoUsers::ServiceCpuNs(int user) const {
    int64_t total = 0;
    // A negative reading counts as zero, so it cannot lower the total.
    for (const int pid : ServicePids(user)) total += std::max<int64_t>(0, qbench::ProcessCpuNsOf(pid));
    return total;
}

void TwoUsers::End() {
    // The hosts log out while the servers they are connected to still run.
    if (parts_->control) EndHosts();
    parts_->login.reset();
    parts_->sessionServer.Stop();
    if (!folder_.empty()) {
        // The error code overload does not throw on a file system error, which matters because
        // this runs in the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void TwoUsers::EndHosts() {
    std::vector<int> services;
    for (int user = 0; user < 2; ++user) {
        // Collected before the host is told to quit, while its services still run, and before the
        // mapping that holds the namespace is released.
        for (const int pid : ServicePids(user)) services.push_back(pid);
        if (!parts_->hosts[user]) continue;
        std::string ignored;
        // A host that has failed no longer reads commands, so it is only waited for.
        if (!parts_->control->users[user].failed.load()) Command(user, uint32_t(UserCommand::kQuit), &ignored, kEndMs);
        if (!parts_->hosts[user]->WaitForExit(kEndMs)) ::kill(pid_t(parts_->hosts[user]->pid()), SIGKILL);
        // Waits again after a kill, so that the process is gone before the mapping is released.
        parts_->hosts[user]->WaitForExit(kEndMs);
    }
    // A service ends by itself once its last client has gone; one that does not within the bound goes.
    for (const int pid : services) {
        plat::Process service = plat::Process::Open(uint32_t(pid));
        if (service.valid() && !service.WaitForExit(kEndMs)) ::kill(pid_t(pid), SIGKILL);
    }
    ::munmap(parts_->control, sizeof(TwoUsersControl));
    ::shm_unlink(TwoUsersControlName(::getpid()).c_str());
    parts_->control = nullptr;
}

}  // namespace bench
