// Processes: starting a program from a command line without a shell, watching a process by pid.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class ExitWatch;

// Splits a command line the way the original platform's C runtime does, so a line formed there
// reaches the program as the same arguments:
// - the program (first argument) ends at the first blank or tab, or is quoted "..." without escapes;
// - other arguments are separated by blanks/tabs; "..." groups, and inside quotes "" is one quote;
// - 2n backslashes before a quote give n backslashes (the quote groups), 2n+1 give n and a literal
//   quote; backslashes before anything else are literal.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// This process's command line as one text: its arguments (from /proc/self/cmdline) quoted and
// joined so that SplitCommandLine gives them back; "" when they cannot be read.
std::u16string CurrentCommandLine();

uint32_t CurrentProcessId();
uint32_t ParentProcessId();
// True while the process exists and has not ended (an ended, unreaped child counts as ended).
bool IsProcessAlive(uint32_t pid);

// A watch on one process, by a pidfd: its end can be waited for; a reused pid cannot fool it.
class Process {
public:
    Process() = default;
    // Watches `pid`; invalid when there is no such process.
    static Process Open(uint32_t pid);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();  // a child of ours that has ended is reaped; one that runs is left running

    bool valid() const { return pid_ != 0; }
    uint32_t pid() const { return pid_; }
    // Waits up to `timeoutMs` (0: just look) for the end of the process; true when it has ended.
    bool WaitForExit(int timeoutMs);
    // The exit code (128 + signal when killed) of an ended child that this process started
    // without `detached`; nothing for a running process or one that is not our child.
    std::optional<int> ExitCode();

private:
    Process(int fd, uint32_t pid, bool child) : fd_(fd), pid_(pid), child_(child) {}
    void Close();
    int fd_ = -1;
    uint32_t pid_ = 0;
    bool child_ = false;
    std::optional<int> exitCode_;
    friend struct StartResult StartProcess(std::u16string_view, bool);
    friend class ExitWatch;
};

struct StartResult {
    Process process;  // invalid on failure
    int error = 0;    // errno of the failure
};

// Starts the program named by the command line's first argument (searched in PATH when it has no
// '/') with the split arguments, this process's environment and no shell. A `detached` process
// runs in its own session and is not our child: it is never left as our zombie, and nothing here
// touches SIGCHLD. Otherwise the caller waits for it through the returned watch. A line with a NUL
// inside an argument is refused (EINVAL): the program could not receive that argument whole.
StartResult StartProcess(std::u16string_view commandLine, bool detached);

}  // namespace plat
