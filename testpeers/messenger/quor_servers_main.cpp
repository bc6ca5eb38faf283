// quor-servers: every messenger test server role from one configuration file, for the demo and
// manual runs (testpeers/messenger/quor-servers.md is its reference). Prints where each role listens,
// one line per role, then serves until "quit", SIGTERM or SIGINT; every other input line is a control
// line, answered "ok" or "error: <why>". What happens to clients goes to the error output as
// "log: ..." lines unless --quiet.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/heap.h"
#include "platform/program_options.h"
#include "testpeers/messenger/server_set.h"

namespace {

constexpr char kProgram[] = "quor-servers";
constexpr char kHelp[] =
    "usage: quor-servers [--quiet] CONFIGURATION\n"
    "Runs the loopback messenger servers (login, session, stat, channel) on 127.0.0.1 as the\n"
    "configuration file says, prints \"<role> 127.0.0.1:<port>\" for each, then serves until \"quit\",\n"
    "SIGTERM or SIGINT, reading control lines on its standard input:\n"
    "  switch <host> <port>        order every user online to another server\n"
    "  close <login id | *>        close a user's connection\n"
    "  send <login id | *> <what>  send a server packet: servers, session, config, message, notify,\n"
    "                              guild, collect (see testpeers/messenger/quor-servers.md)\n"
    "Each line is answered \"ok\" or \"error: <why>\". The end of an input that is a terminal, a pipe\n"
    "or a FIFO stops the servers too (whoever held it closed it); at the end of any other input\n"
    "(/dev/null, as a script's background start gives, or a file of control lines) they serve on.\n"
    "Any end but \"quit\" is told on the error output.\n"
    "\n"
    "  --quiet    no \"log:\" lines (connections, logins, closes, requests not served)\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 after \"quit\", a signal or the input's end, 1 when the configuration, the user table,\n"
    "a port or the wait for input fails, 2 for a bad command line.\n";

// A control line longer than any the servers take is refused whole.
constexpr std::size_t kLongestLine = 4096;

// Whoever holds a terminal, a pipe or a FIFO open can write control lines to it, and its end is
// their word to stop; /dev/null, a file or no input at all ends without anybody saying so.
bool InputEndStops() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) return false;
    return ::isatty(STDIN_FILENO) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// The control lines of the standard input, and SIGTERM and SIGINT, until one of them ends the run.
class ControlInput {
public:
    explicit ControlInput(qmsg::ServerSet& servers) : servers_(servers) {}

    // Blocks the two signals in this thread and every thread started after it: they are read here.
    bool TakeSignals(std::string* error) {
        sigemptyset(&stops_);
        sigaddset(&stops_, SIGTERM);
        sigaddset(&stops_, SIGINT);
        if (::pthread_sigmask(SIG_BLOCK, &stops_, nullptr) != 0) return *error = "cannot block SIGTERM", false;
        signals_ = ::signalfd(-1, &stops_, SFD_CLOEXEC);
        if (signals_ < 0) return *error = std::string("cannot read signals: ") + std::strerror(errno), false;
        return true;
    }

    // Serves the input until it ends the run; "" after "quit", else why it ended.
    std::string Serve() {
        const bool endStops = InputEndStops();
        bool reading = true;
        for (;;) {
            pollfd fds[2] = {{signals_, POLLIN, 0}, {reading ? STDIN_FILENO : -1, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return std::string("the wait for input failed: ") + std::strerror(errno);
            }
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo info{};
                if (::read(signals_, &info, sizeof info) != ssize_t(sizeof info)) continue;
                return info.ssi_signo == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM";
            }
            if (!fds[1].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                if (Take(std::string(buffer, std::size_t(n)))) return "";
                continue;
            }
            // The end of the input (or an input that cannot be read): a last line without its end too.
            if (!pending_.empty() && !skipping_ && Answer(pending_)) return "";
            pending_.clear();
            if (endStops) return "the end of its input";
            reading = false;
            std::fprintf(stderr, "quor-servers: the input ended; the servers serve until SIGTERM or SIGINT\n");
        }
    }

private:
    // True after "quit".
    bool Take(const std::string& bytes) {
        for (const char c : bytes) {
            if (c != '\n') {
                if (skipping_) continue;
                pending_ += c;
                if (pending_.size() > kLongestLine) {
                    Reply("error: a line longer than " + std::to_string(kLongestLine) + " bytes");
                    pending_.clear();
                    skipping_ = true;
                }
                continue;
            }
            if (!skipping_ && Answer(pending_)) return true;
            pending_.clear();
            skipping_ = false;
        }
        return false;
    }

    // True for "quit".
    bool Answer(const std::string& line) {
        if (line == "quit") return true;
        if (line.empty()) return false;
        std::string error;
        Reply(servers_.Control(line, &error) ? "ok" : "error: " + error);
        return false;
    }

    static void Reply(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    qmsg::ServerSet& servers_;
    sigset_t stops_{};
    int signals_ = -1;
    std::string pending_;
    bool skipping_ = false;  // the rest of a line too long to take
};

}  // namespace

int main(int argc, char** argv) {
    plat::KeepFreedHeapMemory();  // every login builds and frees its packets and friend lists
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    bool quiet = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet") {
            quiet = true;
        } else if (arg.starts_with("-")) {
            return plat::ProgramFailure(kProgram, "unknown option " + arg + " (see --help)", plat::kExitUsage);
        } else if (!path.empty()) {
            return plat::ProgramFailure(kProgram, "one configuration file only (see --help)", plat::kExitUsage);
        } else {
            path = arg;
        }
    }
    if (path.empty()) return plat::ProgramFailure(kProgram, "no configuration file (see --help)", plat::kExitUsage);

    std::string error;
    const auto config = qmsg::ServerConfig::Load(path, &error);
    if (!config) return plat::ProgramFailure(kProgram, error);
    qmsg::ServerSet servers;
    ControlInput input(servers);
    if (!input.TakeSignals(&error)) return plat::ProgramFailure(kProgram, error);
    if (!quiet) servers.SetLog([](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); });
    if (!servers.Start(*config, &error)) return plat::ProgramFailure(kProgram, error);
    for (const std::string& line : servers.ListenLines()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    const std::string why = input.Serve();
    if (!why.empty()) std::fprintf(stderr, "quor-servers: the servers stop: %s\n", why.c_str());
    servers.Stop();
    return why.starts_with("the wait for input failed") ? 1 : 0;
}
