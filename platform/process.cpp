#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/command_line.h"
#include "platform/sanitizers.h"
#include "platform/text.h"

extern char** environ;

namespace plat {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> args;
    std::size_t i = 0;
    const auto blank = [&](std::size_t k) { return k < line.size() && (line[k] == u' ' || line[k] == u'\t'); };

    // The program: no escapes at all, so a path ending in a backslash stays intact.
    std::u16string program;
    if (i < line.size() && line[i] == u'"') {
        ++i;
        while (i < line.size() && line[i] != u'"') program += line[i++];
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && !blank(i)) program += line[i++];
    }
    args.push_back(program);

    for (;;) {
        while (blank(i)) ++i;
        if (i >= line.size()) break;
        std::u16string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(i))) {
            if (line[i] == u'\\') {
                std::size_t n = 0;
                while (i < line.size() && line[i] == u'\\') ++n, ++i;
                if (i < line.size() && line[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
            } else if (line[i] == u'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::u16string CurrentCommandLine() {
    // The kernel keeps the arguments as NUL-ended strings; the file reports no size, so it is read
    // to its end, with a bound well above what the kernel accepts for one process.
    constexpr std::size_t kMaxBytes = 4u << 20;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || bytes.size() + std::size_t(n) > kMaxBytes) break;
        bytes.append(chunk, std::size_t(n));
    }
    ::close(fd);
    std::vector<std::u16string> args;
    for (std::size_t from = 0; from < bytes.size();) {
        std::size_t end = bytes.find('\0', from);
        if (end == std::string::npos) end = bytes.size();
        args.push_back(Widen(std::string_view(bytes).substr(from, end - from)));
        from = end + 1;
    }
    if (const auto joined = JoinCommandLine(args)) return *joined;
    // A program the splitter cannot give back still yields its arguments, blank-separated.
    std::u16string line;
    for (const auto& arg : args) line += (line.empty() ? u"" : u" ") + arg;
    return line;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }
uint32_t ParentProcessId() { return static_cast<uint32_t>(::getppid()); }

namespace {

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const int r = ::poll(&p, 1, left < 0 ? 0 : static_cast<int>(left));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // a pidfd that cannot be polled no longer watches anything
    }
}

int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct SpawnRequest {
    const char* path;
    char* const* argv;
    bool search;
    const posix_spawn_file_actions_t* actions;
    const posix_spawnattr_t* attr;
    pid_t pid;
    int error;
};

#if !QUOR_TSAN
// Runs in a child that shares our memory while we are suspended (CLONE_VM | CLONE_VFORK): it starts
// the real process and ends at once, so the real process is reparented away from us.
int SpawnGrandchild(void* p) {
    auto* r = static_cast<SpawnRequest*>(p);
    r->error = r->search ? ::posix_spawnp(&r->pid, r->path, r->actions, r->attr, r->argv, environ)
                         : ::posix_spawn(&r->pid, r->path, r->actions, r->attr, r->argv, environ);
    ::syscall(SYS_exit, 0);
    return 0;
}
#endif

#if QUOR_TSAN
// The race detector cannot follow a child that borrows our memory; a forked child of its own, which
// it does follow, starts the real process and reports back through a pipe.
int SpawnDetached(SpawnRequest& request) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    const pid_t mid = ::fork();
    if (mid == 0) {
        SpawnRequest& r = request;
        r.error = r.search ? ::posix_spawnp(&r.pid, r.path, r.actions, r.attr, r.argv, environ)
                           : ::posix_spawn(&r.pid, r.path, r.actions, r.attr, r.argv, environ);
        const int result[2] = {r.error, r.pid};
        ssize_t written = ::write(fds[1], result, sizeof result);
        ::_exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    const int forkError = errno;
    ::close(fds[1]);
    int result[2] = {ECHILD, 0};
    if (mid > 0) {
        ssize_t got;
        while ((got = ::read(fds[0], result, sizeof result)) < 0 && errno == EINTR) {
        }
        if (got != static_cast<ssize_t>(sizeof result)) result[0] = ECHILD;
        int status = 0;
        while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(fds[0]);
    if (mid < 0) return forkError;
    request.pid = result[1];
    return result[0];
}
#else
int SpawnDetached(SpawnRequest& request) {
    constexpr std::size_t kStack = 256 * 1024;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return errno;
    // No signal handler of the host may run in the child that borrows our memory.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    // No exit signal: the host's SIGCHLD handling never sees this short-lived child.
    const pid_t mid = ::clone(SpawnGrandchild, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK, &request);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (mid > 0) {
        int status = 0;
        while (::waitpid(mid, &status, __WCLONE) < 0 && errno == EINTR) {
        }
    }
    ::munmap(stack, kStack);
    return mid > 0 ? request.error : cloneError;
}
#endif

}  // namespace

bool IsProcessAlive(uint32_t pid) {
    if (pid == 0) return false;
    const int fd = OpenPidfd(static_cast<pid_t>(pid));
    if (fd < 0) return errno == EPERM;
    const bool ended = Readable(fd, 0);
    ::close(fd);
    return !ended;
}

Process Process::Open(uint32_t pid) {
    if (pid == 0) return Process();
    const int fd = OpenPidfd(static_cast<pid_t>(pid));
    if (fd < 0) return Process();
    return Process(fd, pid, false);
}

Process::Process(Process&& other) noexcept
    : fd_(other.fd_), pid_(other.pid_), child_(other.child_), exitCode_(other.exitCode_) {
    other.fd_ = -1;
    other.pid_ = 0;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        pid_ = other.pid_;
        child_ = other.child_;
        exitCode_ = other.exitCode_;
        other.fd_ = -1;
        other.pid_ = 0;
    }
    return *this;
}

Process::~Process() { Close(); }

void Process::Close() {
    if (fd_ < 0) return;
    if (child_) ExitCode();
    ::close(fd_);
    fd_ = -1;
}

bool Process::WaitForExit(int timeoutMs) { return fd_ < 0 || Readable(fd_, timeoutMs); }

std::optional<int> Process::ExitCode() {
    if (exitCode_ || !child_ || fd_ < 0) return exitCode_;
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0)
        return std::nullopt;
    exitCode_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return exitCode_;
}

StartResult StartProcess(std::u16string_view commandLine, bool detached) {
    StartResult result;
    const std::vector<std::u16string> wide = SplitCommandLine(commandLine);
    if (wide.empty() || wide[0].empty()) {
        result.error = EINVAL;
        return result;
    }
    std::vector<std::string> args;
    for (const auto& a : wide) {
        // The program would see the argument cut at the NUL: start nothing rather than something else.
        if (a.find(u'\0') != std::u16string::npos) {
            result.error = EINVAL;
            return result;
        }
        args.push_back(Utf16ToUtf8(a));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Nothing of ours is inherited but the standard streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    SpawnRequest request{args[0].c_str(), argv.data(), args[0].find('/') == std::string::npos, &actions, &attr, 0, 0};
    if (detached) {
        result.error = SpawnDetached(request);
    } else {
        request.error = request.search
                            ? ::posix_spawnp(&request.pid, request.path, &actions, &attr, argv.data(), environ)
                            : ::posix_spawn(&request.pid, request.path, &actions, &attr, argv.data(), environ);
        result.error = request.error;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (result.error != 0 || request.pid <= 0) {
        if (result.error == 0) result.error = ECHILD;
        return result;
    }
    const int fd = OpenPidfd(request.pid);
    // A process that is already gone leaves a watch without a pidfd, which reads as ended.
    result.process = Process(fd, static_cast<uint32_t>(request.pid), !detached);
    if (fd < 0 && !detached) {
        int status = 0;
        if (::waitpid(request.pid, &status, WNOHANG) == request.pid)
            result.process.exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace plat
