// Helper programs for cross-process tests. A folder's *_testprog.cpp files are built into
// testprogs/<name>; a test starts one with posix_spawn (never fork in a threaded test binary),
// waits for it with a bound, and reads what it printed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qtest {

std::string HelperPath(const std::string& name);

// A user id that no account uses, for tests that need a second local user: only root can act as
// one, so nothing when this process is not root (such a test skips with a message).
std::optional<uid_t> SpareUserId(int which = 0);

// Stops `pid` (SIGSTOP) and returns once each of its threads has stopped, within `timeoutMs`: kill()
// only queues the signal, and a thread on another processor goes on until it next enters the kernel.
bool StopProcess(pid_t pid, int timeoutMs = 10000);
// Whether every thread of `pid` is stopped now.
bool ProcessStopped(pid_t pid);

class HelperProcess {
public:
    // Starts testprogs/<name> with `args`; its stdout and stderr go to a file read by Output().
    static HelperProcess Start(const std::string& name, const std::vector<std::string>& args = {});
    // The same as the user `uid` (its group id the same number), with `env` ("NAME=value", an empty
    // value for an unset one) set for it. Root only; the helper exits 126 when it could not switch.
    static HelperProcess StartAs(uid_t uid, const std::vector<std::string>& env, const std::string& name,
                                 const std::vector<std::string>& args = {});
    // The same for any program, by its path (or its name, searched in PATH).
    static HelperProcess StartProgram(const std::string& program, const std::vector<std::string>& args = {});

    HelperProcess(HelperProcess&& other) noexcept;
    HelperProcess& operator=(HelperProcess&&) = delete;
    ~HelperProcess();  // kills and reaps a helper that still runs

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit code (128 + signal when killed), or nothing when it still runs after `timeoutMs`.
    std::optional<int> Wait(int timeoutMs);
    void Kill();
    std::string Output() const;

private:
    HelperProcess() = default;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::string outputPath_;
};

}  // namespace qtest
