/*
 * Spawns programs with their output sent to a temporary file and polls for their end. Start and
 * StartAs both go through StartProgram, which returns the object that owns the child and the file.
 * A positive pid_ with an empty exitCode_ means a child not yet reaped; Wait, Kill and the
 * destructor act only in that state. The free functions stop a process, checking its threads in
 * /proc, and look for an unused user id.
 */
#include "platform/testing/helper_process.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"

extern char** environ;

namespace qtest {

std::string HelperPath(const std::string& name) { return std::string(QUOR_TESTPROG_DIR) + "/" + name; }

HelperProcess HelperProcess::Start(const std::string& name, const std::vector<std::string>& args) {
    return StartProgram(HelperPath(name), args);
}

HelperProcess HelperProcess::StartProgram(const std::string& program, const std::vector<std::string>& args) {
    HelperProcess p;
    char pattern[] = "/tmp/quor-helper-out-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return p;
    p.outputPath_ = pattern;

    const std::string& path = program;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both descriptors share one open file and its offset, so stdout and stderr follow each other
    // instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    pid_t pid = -1;
    // After a failed spawn pid_ stays -1, so started() is false, while outputPath_ is kept for the
    // destructor to unlink.
    if (posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) p.pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    return p;
}

bool ProcessStopped(pid_t pid) {
    // Each thread's state is the field after its name in its stat line.
    std::error_code error;
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string stat = ReadFile(task.path().string() + "/stat");
        const std::size_t end = stat.rfind(')');  // the name may hold anything, a ")" too
        if (end == std::string::npos || end + 2 >= stat.size()) return false;
        // The state is two past the last ')': 'T' is stopped by a signal, 't' by a tracer.
        if (stat[end + 2] != 'T' && stat[end + 2] != 't') return false;
        ++threads;
    }
    // A pid with no task folder yields no entries and counts as not stopped.
    return threads > 0;
}

bool StopProcess(pid_t pid, int timeoutMs) {
    return ::kill(pid, SIGSTOP) == 0 && WaitUntil([pid] { return ProcessStopped(pid); }, timeoutMs);
}

std::optional<uid_t> SpareUserId(int which) {
    if (::geteuid() != 0) return std::nullopt;
    int skipped = 0;
    for (uid_t uid = 61000; uid < 62000; ++uid) {
        // Only free ids advance skipped: with 61000 taken, which = 1 gives 61002.
        if (::getpwuid(uid) == nullptr && skipped++ == which) return uid;
    }
    return std::nullopt;
}

HelperProcess HelperProcess::StartAs(uid_t uid, const std::vector<std::string>& env, const std::string& name,
                                     const std::vector<std::string>& args) {
    // Builds "UID NAME=VALUE... -- PATH ARGS..."; run_as uses execv, which does not search PATH,
    // hence the full path.
    std::vector<std::string> all = {std::to_string(uid)};
    all.insert(all.end(), env.begin(), env.end());
    all.push_back("--");
    all.push_back(HelperPath(name));
    all.insert(all.end(), args.begin(), args.end());
    return Start("run_as", all);
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : pid_(other.pid_), exitCode_(other.exitCode_), outputPath_(std::move(other.outputPath_)) {
    // The moved-from object must neither kill the child nor unlink the file.
    other.pid_ = -1;
    other.outputPath_.clear();
}

HelperProcess::~HelperProcess() {
    if (pid_ > 0 && !exitCode_) {
        Kill();
        Wait(10000);
    }
    if (!outputPath_.empty()) ::unlink(outputPath_.c_str());
}

std::optional<int> HelperProcess::Wait(int timeoutMs) {
    // A reaped pid may be reused by the system, so later calls answer from the stored code.
    if (exitCode_ || pid_ <= 0) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A helper ended by SIGKILL (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // The deadline is tested after waitpid, so a timeout of 0 still polls once.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void HelperProcess::Kill() {
    if (pid_ > 0 && !exitCode_) ::kill(pid_, SIGKILL);
}

std::string HelperProcess::Output() const { return ReadFile(outputPath_); }

}  // namespace qtest
