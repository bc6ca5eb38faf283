#include "platform/exit_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace plat {

ExitWatch::ExitWatch(const Process& process) {
    if (process.fd_ < 0) {
        detail::SetWord(target());
        return;
    }
    pidfd_ = ::fcntl(process.fd_, F_DUPFD_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (pidfd_ < 0 || wake_ < 0) return;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
    }
}

ExitWatch::~ExitWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // An eventfd write of 1 cannot block or fail short of a full counter, which nothing else adds to.
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    if (wake_ >= 0) ::close(wake_);
}

void ExitWatch::Run() {
    pollfd fds[2] = {{pidfd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // A pidfd that cannot be polled watches nothing any more: taken for the end, as the
        // process's own look (Process::WaitForExit) takes it.
        if (r < 0 || fds[0].revents != 0) {
            detail::SetWord(target());
            return;
        }
        if (fds[1].revents != 0) return;
    }
}

}  // namespace plat
