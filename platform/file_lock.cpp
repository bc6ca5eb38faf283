#include "platform/file_lock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace plat {

struct FileLock::Turns {
    std::atomic<uint32_t> next;
    std::atomic<uint32_t> serving;
};
static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);

namespace {

using Clock = std::chrono::steady_clock;

// True when ticket `a` comes before ticket `b` (the counters wrap).
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

void SleepWhile(std::atomic<uint32_t>& word, uint32_t value, Clock::duration bound) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, value, &ts, nullptr, 0);
}

void WakeAll(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Moves the served ticket on to `to` unless someone already moved it that far.
void AdvanceTo(std::atomic<uint32_t>& serving, uint32_t to) {
    uint32_t s = serving.load();
    while (Before(s, to) && !serving.compare_exchange_weak(s, to)) {
    }
    WakeAll(serving);
}

}  // namespace

FileLock::FileLock(const std::string& path, int timeoutMs) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    struct stat st {};
    void* map = MAP_FAILED;
    // Growing to the same size is harmless when two takers create the file at once.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (static_cast<std::size_t>(st.st_size) < sizeof(Turns) && ::ftruncate(fd_, sizeof(Turns)) != 0) ||
        (map = ::mmap(nullptr, sizeof(Turns), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)) == MAP_FAILED) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    turns_ = static_cast<Turns*>(map);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    ticket_ = turns_->next.fetch_add(1);

    uint32_t seen = turns_->serving.load();
    auto seenSince = Clock::now();
    for (;;) {
        const uint32_t s = turns_->serving.load();
        // Our turn, or one passed over as stalled: go for the flock.
        if (!Before(s, ticket_)) break;
        const auto now = Clock::now();
        if (s != seen) {
            seen = s;
            seenSince = now;
        } else if (now - seenSince >= std::chrono::milliseconds(kTurnStallMs) && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            // Nobody works under the lock and the turn has not moved: its taker is gone.
            ::flock(fd_, LOCK_UN);
            AdvanceTo(turns_->serving, s + 1);
            seenSince = now;
            continue;
        }
        if (now >= deadline) return;  // the ticket stays behind; the stall rule skips it
        SleepWhile(turns_->serving, s, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
    // Our turn: the one before may still be letting go of the flock.
    auto pause = std::chrono::microseconds(20);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline) {
            PassTurn();
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    held_ = true;
}

void FileLock::PassTurn() { AdvanceTo(turns_->serving, ticket_ + 1); }

FileLock::~FileLock() {
    if (held_) {
        ::flock(fd_, LOCK_UN);
        PassTurn();
    }
    if (turns_) ::munmap(turns_, sizeof(Turns));
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace plat
