/*
 * Serves files from memory over a small part of FTP, on loopback, to one client at a time. A
 * single thread accepts a control connection and runs its session to the end; each RETR then opens
 * a data connection, either outwards after PORT or through a listener made by PASV. Blocking
 * points first poll the socket together with a stop descriptor, which the destructor makes
 * readable to end the thread. Commands and finished transfers are logged under a mutex, so tests
 * can read or wait for them meanwhile.
 */
#include "testpeers/ftp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qpeer {
namespace {

// Waits until `fd` is ready for `events` or the stop descriptor fires; false on stop or time-out.
bool Ready(int fd, short events, int stopFd) {
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    // Hang-up and error count as ready, so that the caller's next socket call reports the
    // condition. A time-out (0) and a failed poll (-1) both give false.
    return ::poll(p, 2, kFtpPeerWaitMs) > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (events | POLLHUP | POLLERR));
}

bool SendAll(int fd, const std::string& bytes, int stopFd) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!Ready(fd, POLLOUT, stopFd)) return false;
        // MSG_NOSIGNAL turns a write to a departed client into an error return; otherwise SIGPIPE
        // could end the whole test process. A partial send moves `sent` on and the loop polls
        // again.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Used for the control port and for each passive data port. The port in the zeroed address is 0,
// so the system picks one and getsockname tells which; on failure nothing stays open and the
// result is -1.
int Listener(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

// Shared by the FtpPeer object and its thread. The account, files, descriptors and port are set
// before the thread starts and not changed while it runs, so they are read without the lock;
// `commands` and `transfers` grow meanwhile and need the mutex.
struct FtpPeer::State {
    std::string user, password;
    std::map<std::string, std::string> files;
    int listenFd = -1, stopFd = -1;
    uint16_t port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> commands, transfers;

    void Log(std::vector<std::string>& into, std::string entry) {
        std::lock_guard lock(mutex);
        into.push_back(std::move(entry));
        changed.notify_all();
    }

    void Serve() {
        while (!Stopping()) {
            // False here may be a mere time-out, so the loop goes round and Stopping decides
            // whether to end.
            if (!Ready(listenFd, POLLIN, stopFd)) continue;
            const int control = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (control < 0) continue;
            Session(control);
            ::close(control);
        }
    }

    bool Stopping() const {
        pollfd p{stopFd, POLLIN, 0};
        // Polls without waiting. Nothing reads the stop descriptor, so once written it stays
        // readable and each later check sees it too.
        return ::poll(&p, 1, 0) > 0;
    }

    // Reads one command line (CR LF ended, at most 512 bytes); false when the client went away.
    bool ReadLine(int fd, std::string& pending, std::string& line) {
        for (;;) {
            // One read may bring several commands. "USER a\r\nPASS b\r\n" yields its first line
            // now, and the second stays in `pending` for the next call, which then needs no read.
            if (const std::size_t end = pending.find("\r\n"); end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            if (pending.size() > 512 || !Ready(fd, POLLIN, stopFd)) return false;
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }

    void Session(int control) {
        std::string pending, line, cwd = "/", givenUser;
        bool loggedIn = false;
        int passiveFd = -1;
        sockaddr_in activeTo{};
        bool active = false;
        const auto reply = [&](const std::string& text) { return SendAll(control, text + "\r\n", stopFd); };
        if (!reply("220 quor test ftp")) return;
        while (ReadLine(control, pending, line)) {
            const std::string verb = line.substr(0, line.find(' '));
            // "RETR a.txt" splits into "RETR" and "a.txt"; a bare "PWD" gives an empty argument.
            const std::string arg = line.size() > verb.size() + 1 ? line.substr(verb.size() + 1) : "";
            Log(commands, verb == "PASS" ? "PASS ****" : line);
            // Relative names are joined to the current folder: "a" becomes "/a" under "/" and
            // "/pub/a" under "/pub". Keys in `files` therefore have to be absolute paths to be
            // found.
            const std::string path = arg.empty() ? cwd : arg[0] == '/' ? arg : cwd + (cwd.back() == '/' ? "" : "/") + arg;
            bool ok = true;
            if (verb == "USER") {
                givenUser = arg;
                ok = reply("331 password please");
            } else if (verb == "PASS") {
                loggedIn = givenUser == user && arg == password;
                ok = reply(loggedIn ? "230 logged in" : "530 login incorrect");
            } else if (verb == "QUIT") {
                reply("221 bye");
                break;
            } else if (!loggedIn) {
                // The branch order is the access rule: USER, PASS and QUIT come above this test
                // and work without a login, everything below needs one.
                ok = reply("530 not logged in");
            } else if (verb == "PWD") {
                ok = reply("257 \"" + cwd + "\"");
            } else if (verb == "CWD") {
                // Any path is accepted, without looking whether `files` has something below it.
                cwd = path;
                ok = reply("250 ok");
            } else if (verb == "TYPE") {
                ok = reply("200 type set");
            } else if (verb == "SIZE" || verb == "MDTM") {
                const auto it = files.find(path);
                if (it == files.end()) ok = reply("550 no such file");
                else ok = reply(verb == "SIZE" ? "213 " + std::to_string(it->second.size()) : "213 20120309140307");
            } else if (verb == "PASV") {
                // A new PASV replaces the previous data listener, so a session holds at most one.
                if (passiveFd >= 0) ::close(passiveFd);
                uint16_t dataPort = 0;
                passiveFd = Listener(dataPort);
                active = false;
                // The reply carries the port as high and low byte: 40001 is sent as 156,65, since
                // 156 * 256 + 65 = 40001.
                ok = passiveFd >= 0 && reply("227 passive (127,0,0,1," + std::to_string(dataPort >> 8) + "," +
                                             std::to_string(dataPort & 0xFF) + ")");
            } else if (verb == "PORT") {
                unsigned h[4], p[2];
                // All six numbers must parse and the address must begin with 127; otherwise active
                // mode stays off and the client gets 501.
                active = std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) == 6 &&
                         h[0] == 127;  // only ever back to this machine
                activeTo = {};
                activeTo.sin_family = AF_INET;
                activeTo.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
                activeTo.sin_port = htons(static_cast<uint16_t>(p[0] << 8 | p[1]));
                ok = reply(active ? "200 port ok" : "501 refused");
            } else if (verb == "RETR") {
                const auto it = files.find(path);
                if (it == files.end()) {
                    ok = reply("550 no such file");
                    continue;
                }
                int data = -1;
                // After an accepted PORT this side connects to the client; otherwise the client is
                // expected to connect to the PASV listener. With neither in place `data` stays -1
                // and the reply is 425.
                if (active) {
                    data = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (data >= 0 && ::connect(data, reinterpret_cast<sockaddr*>(&activeTo), sizeof activeTo) != 0) {
                        ::close(data);
                        data = -1;
                    }
                } else if (passiveFd >= 0 && Ready(passiveFd, POLLIN, stopFd)) {
                    data = ::accept4(passiveFd, nullptr, nullptr, SOCK_CLOEXEC);
                }
                if (data < 0) {
                    ok = reply("425 no data connection");
                    continue;
                }
                ok = reply("150 sending");
                const bool sent = ok && SendAll(data, it->second, stopFd);
                ::close(data);
                // The data socket is already closed, which tells the client that the file has
                // ended. Logging comes before the 226, so a client that has read that reply will
                // find the transfer in the log.
                if (sent) Log(transfers, active ? "active" : "passive");
                ok = ok && reply(sent ? "226 done" : "426 aborted");
                // A PORT address serves one transfer, whereas the passive listener stays open
                // until the next PASV or the end of the session.
                active = false;
            } else {
                ok = reply("500 not understood");  // EPSV and EPRT among them
            }
            if (!ok) break;
        }
        if (passiveFd >= 0) ::close(passiveFd);
    }
};

FtpPeer::FtpPeer(std::string user, std::string password, std::map<std::string, std::string> files)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.user = std::move(user);
    s.password = std::move(password);
    s.files = std::move(files);
    s.listenFd = Listener(s.port);
    s.stopFd = ::eventfd(0, EFD_CLOEXEC);
    // Checked before the thread starts, so a throwing constructor leaves no thread behind.
    if (s.listenFd < 0 || s.stopFd < 0) throw std::runtime_error("ftp peer: cannot listen on 127.0.0.1");
    s.thread = std::thread([state = state_] { state->Serve(); });
}

FtpPeer::~FtpPeer() {
    const uint64_t one = 1;
    // The write wakes whichever poll the thread is in. If it failed, the join below could wait
    // forever, hence the abort. The descriptors are closed only after the join, when the thread no
    // longer polls them.
    if (::write(state_->stopFd, &one, sizeof one) != sizeof one) std::abort();
    state_->thread.join();
    ::close(state_->listenFd);
    ::close(state_->stopFd);
}

uint16_t FtpPeer::Port() const { return state_->port; }

std::vector<std::string> FtpPeer::Commands() const {
    std::lock_guard lock(state_->mutex);
    return state_->commands;
}

std::vector<std::string> FtpPeer::Transfers() const {
    std::lock_guard lock(state_->mutex);
    return state_->transfers;
}

bool FtpPeer::WaitForTransfers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // `count` is the total since the peer was created, not since this call, so transfers already
    // logged satisfy it at once.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->transfers.size() >= count; });
}

}  // namespace qpeer
