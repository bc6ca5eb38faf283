// An exclusive lock of one name that marks a single running instance: at most one process holds it,
// the kernel drops it however the holder ends (a crash or SIGKILL included), and anyone can test
// whether it is held without taking it, so a probe never disturbs a starting holder.
//
// It is an open-file-description lock on a per-user file named like the named objects
// (ObjectName("lock", name)); the holder removes the name when it lets go.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace plat {

class InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    // Takes the lock without waiting. The lock is null unless the result is Acquired.
    static std::unique_ptr<InstanceLock> TryAcquire(std::u16string_view name, Result* result = nullptr);
    // True while some process holds the lock of `name`.
    static bool IsHeld(std::u16string_view name);

    ~InstanceLock();  // removes the name, then releases the lock
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    InstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

}  // namespace plat
