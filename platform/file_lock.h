// A fair, bounded exclusive lock between processes, kept in a small lock file.
//
// Lock file: two u32 counters (next ticket, ticket now served), shared by mapping. A taker draws a
// ticket and waits for its turn, so writers are served in the order they came; the exclusion itself
// is a flock on the same file, which the kernel drops when its holder dies. A turn that does not
// move while nobody holds the flock belongs to a taker that died or gave up, and the next in line
// moves it on after kTurnStallMs. A holder that hangs (stopped, say) keeps the others out until
// their own time-outs: then they fail, nothing is written, and the lock works again once it lets go.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

inline constexpr int kTurnStallMs = 100;

class FileLock {
public:
    // Opens or creates the lock file (mode 0600; one of another user's is refused) and waits up to
    // `timeoutMs` for the lock. Each object takes the lock for itself, also against others of the
    // same process.
    FileLock(const std::string& path, int timeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return held_; }

private:
    struct Turns;
    void PassTurn();
    int fd_ = -1;
    Turns* turns_ = nullptr;
    uint32_t ticket_ = 0;
    bool held_ = false;
};

}  // namespace plat
