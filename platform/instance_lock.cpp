#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/named.h"

namespace plat {

namespace {

// Names of the shared-memory folder have no inner "/"; a full path is opened as a file.
bool IsShmName(const std::string& path) { return path.find('/', 1) == std::string::npos; }

int OpenLockFile(const std::string& path, int flags) {
    flags |= O_CLOEXEC;
    return IsShmName(path) ? ::shm_open(path.c_str(), flags, kOwnerObjectMode)
                           : ::open(path.c_str(), flags, kOwnerObjectMode);
}

void RemoveLockFile(const std::string& path) {
    if (IsShmName(path)) ::shm_unlink(path.c_str());
    else ::unlink(path.c_str());
}

bool OwnedByUs(int fd, struct stat& st) { return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid(); }

struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;  // start 0, length 0: the whole file, however long
}

// A name removed and made again between our open and our lock leaves us holding a file nobody
// else can find; a few rounds settle such a race.
constexpr int kAcquireRounds = 8;

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(std::u16string_view name, Result* result) {
    Result dummy;
    Result& out = result ? *result : dummy;
    out = Result::Failed;
    const std::string path = ObjectName("lock", name);
    for (int round = 0; round < kAcquireRounds; ++round) {
        const int fd = OpenLockFile(path, O_RDWR | O_CREAT);
        if (fd < 0) return nullptr;
        struct stat mine;
        if (!OwnedByUs(fd, mine)) {
            ::close(fd);
            return nullptr;
        }
        struct flock lock = WholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            const bool held = errno == EAGAIN || errno == EACCES;
            ::close(fd);
            if (held) out = Result::HeldElsewhere;
            return nullptr;
        }
        // The lock counts only on the file the name still leads to.
        const int check = OpenLockFile(path, O_RDONLY);
        struct stat named;
        const bool same = check >= 0 && ::fstat(check, &named) == 0 && named.st_ino == mine.st_ino &&
                          named.st_dev == mine.st_dev;
        if (check >= 0) ::close(check);
        if (same) {
            out = Result::Acquired;
            return std::unique_ptr<InstanceLock>(new InstanceLock(fd, path));
        }
        ::close(fd);
    }
    return nullptr;
}

bool InstanceLock::IsHeld(std::u16string_view name) {
    const int fd = OpenLockFile(ObjectName("lock", name), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    struct flock lock = WholeFile(F_WRLCK);
    const bool held = OwnedByUs(fd, st) && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

InstanceLock::~InstanceLock() {
    // Removed first: whoever opens the name from now on makes a fresh file and locks that one.
    RemoveLockFile(path_);
    ::close(fd_);
}

}  // namespace plat
