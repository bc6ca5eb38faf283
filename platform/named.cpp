#include "platform/named.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "platform/text.h"

namespace plat {

namespace {

// How long creating, opening or closing waits for another process's guard; it is held for a few
// system calls only, so reaching this means the guard holder hangs.
constexpr auto kGuardWait = std::chrono::seconds(10);

std::string Namespace() {
    const char* env = std::getenv("QUOR_NAMESPACE");
    std::string ns = env && *env ? env : "default";
    if (ns.size() > 64) ns.resize(64);
    for (char& c : ns) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        if (!plain) c = '_';
    }
    return ns;
}

std::string Prefix() { return "/quor." + std::to_string(::getuid()) + "." + Namespace() + "."; }

bool LockWithin(int fd, int op, std::chrono::steady_clock::duration bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (::flock(fd, op | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// /dev/shm is writable by everyone: a segment of our name that another user made is not ours.
bool OwnedByUs(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
}

// The guard around create, open and close; released on destruction.
class Guard {
public:
    Guard() {
        // One per user, across namespaces: it is never removed, so it should not multiply.
        const std::string name = "/quor." + std::to_string(::getuid()) + ".guard";
        fd_ = ::shm_open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, kOwnerObjectMode);
        if (fd_ >= 0 && (!OwnedByUs(fd_) || !LockWithin(fd_, LOCK_EX, kGuardWait))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Guard() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the flock
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

enum class Mode { CreateOrOpen, OpenOnly };

}  // namespace

namespace detail {

struct Segment {
    int fd = -1;
    void* base = nullptr;
    std::size_t size = 0;
    std::string name;
};

void SegmentCloser::operator()(Segment* s) const {
    {
        Guard guard;
        // The last holder removes the name, as the last handle does on the original platform.
        // Holding the guard, nobody can be between opening the segment and taking their share.
        if (guard.held() && ::flock(s->fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat mine, named;
            const int fd = ::shm_open(s->name.c_str(), O_RDONLY | O_CLOEXEC, 0);
            if (fd >= 0) {
                if (::fstat(s->fd, &mine) == 0 && ::fstat(fd, &named) == 0 && mine.st_ino == named.st_ino)
                    ::shm_unlink(s->name.c_str());
                ::close(fd);
            }
        }
        if (s->base) ::munmap(s->base, s->size);
        ::close(s->fd);
    }
    delete s;
}

}  // namespace detail

namespace {

using detail::Segment;
using detail::SegmentPtr;

// Opens the live segment `name` or, unless `mode` is OpenOnly, creates it with `size` bytes and runs
// `init` on the zeroed memory before anybody else can see it. An existing segment must hold at
// least `size` bytes; its real size is mapped.
SegmentPtr Acquire(const std::string& name, std::size_t size, Mode mode, unsigned perm,
                   const std::function<bool(void*)>& init, OpenResult& how) {
    how = OpenResult::Failed;
    Guard guard;
    if (!guard.held()) return nullptr;

    int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0 && !OwnedByUs(fd)) {
        ::close(fd);
        return nullptr;
    }
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: what is left of processes that died. It reads as absent.
            ::shm_unlink(name.c_str());
            ::close(fd);
            fd = -1;
        } else if (!LockWithin(fd, LOCK_SH, std::chrono::seconds(0))) {
            ::close(fd);
            return nullptr;
        } else {
            struct stat st;
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                return nullptr;
            }
            // A segment shorter than asked would raise SIGBUS on access beyond its end.
            if (static_cast<std::size_t>(st.st_size) < size || st.st_size == 0) {
                ::close(fd);
                how = OpenResult::TooSmall;
                return nullptr;
            }
            void* base = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                                fd, 0);
            if (base == MAP_FAILED) {
                ::close(fd);
                return nullptr;
            }
            how = OpenResult::Opened;
            return SegmentPtr(new Segment{fd, base, static_cast<std::size_t>(st.st_size), name});
        }
    } else if (errno != ENOENT) {
        return nullptr;
    }

    if (mode == Mode::OpenOnly) {
        how = OpenResult::NotFound;
        return nullptr;
    }
    fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, perm);
    if (fd < 0) return nullptr;
    void* base = MAP_FAILED;
    const bool ok = ::fchmod(fd, perm) == 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                    (base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) != MAP_FAILED &&
                    init(base);
    if (!ok) {
        if (base != MAP_FAILED) ::munmap(base, size);
        ::shm_unlink(name.c_str());
        ::close(fd);
        return nullptr;
    }
    how = OpenResult::Created;
    return SegmentPtr(new Segment{fd, base, size, name});
}

bool NoInit(void*) { return true; }

struct MutexBlock {
    pthread_mutex_t mutex;
};

struct EventBlock {
    std::atomic<uint32_t> word;
    uint32_t manualReset;
    std::atomic<uint32_t> sleepers;  // a peer killed while asleep leaves it high: Set then always wakes
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

NamedMutex::LockResult FromLockError(int rc, pthread_mutex_t* m) {
    switch (rc) {
        case 0:
            return NamedMutex::LockResult::Acquired;
        case EOWNERDEAD:
            // The owner ended while holding it; we own it now, with whatever state it left.
            pthread_mutex_consistent(m);
            return NamedMutex::LockResult::Abandoned;
        case ETIMEDOUT:
        case EBUSY:
            return NamedMutex::LockResult::TimedOut;
        default:
            return NamedMutex::LockResult::Failed;
    }
}

}  // namespace

std::string ObjectName(std::string_view kind, std::u16string_view name) {
    const std::string utf8 = Utf16ToUtf8(name);
    CryptoPP::SHA256 sha;
    std::string hex;
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    sha.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(utf8.data()), utf8.size());
    static const char kHex[] = "0123456789abcdef";
    for (CryptoPP::byte b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return Prefix() + std::string(kind) + "." + hex;
}

namespace detail {

NamedObject::NamedObject(SegmentPtr segment) : segment_(std::move(segment)) {}
NamedObject::~NamedObject() = default;
void* NamedObject::base() const { return segment_->base; }
std::size_t NamedObject::mappedSize() const { return segment_->size; }

}  // namespace detail

namespace {

template <class T>
Opened<T> Wrap(SegmentPtr segment, OpenResult how, T* (*make)(SegmentPtr)) {
    Opened<T> r;
    r.how = how;
    if (segment) r.object.reset(make(std::move(segment)));
    return r;
}

}  // namespace

// ---- NamedMutex ----

Opened<NamedMutex> NamedMutex::CreateOrOpen(std::u16string_view name, unsigned mode) {
    const auto init = [](void* base) {
        auto* block = new (base) MutexBlock;
        pthread_mutexattr_t attr;
        if (pthread_mutexattr_init(&attr) != 0) return false;
        const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                        pthread_mutex_init(&block->mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
        return ok;
    };
    OpenResult how;
    auto segment = Acquire(ObjectName("mutex", name), sizeof(MutexBlock), Mode::CreateOrOpen, mode, init, how);
    return Wrap<NamedMutex>(std::move(segment), how, [](SegmentPtr s) { return new NamedMutex(std::move(s)); });
}

NamedMutex::LockResult NamedMutex::Lock(int timeoutMs) {
    const long long ms = timeoutMs < 0 ? 0 : timeoutMs;
    timespec until;
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    const long long ns = until.tv_nsec + ms % 1000 * 1000000LL;
    until.tv_sec += static_cast<time_t>(ms / 1000 + ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    auto* m = &static_cast<MutexBlock*>(base())->mutex;
    return FromLockError(pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until), m);
}

NamedMutex::LockResult NamedMutex::TryLock() {
    auto* m = &static_cast<MutexBlock*>(base())->mutex;
    return FromLockError(pthread_mutex_trylock(m), m);
}

bool NamedMutex::Unlock() { return pthread_mutex_unlock(&static_cast<MutexBlock*>(base())->mutex) == 0; }

// ---- NamedEvent ----

Opened<NamedEvent> NamedEvent::Create(std::u16string_view name, bool manualReset, bool initiallySet, unsigned mode) {
    const auto init = [&](void* base) {
        auto* block = new (base) EventBlock;
        block->word.store(initiallySet ? 1 : 0);
        block->manualReset = manualReset ? 1 : 0;
        block->sleepers.store(0);
        return true;
    };
    OpenResult how;
    auto segment = Acquire(ObjectName("event", name), sizeof(EventBlock), Mode::CreateOrOpen, mode, init, how);
    return Wrap<NamedEvent>(std::move(segment), how, [](SegmentPtr s) { return new NamedEvent(std::move(s)); });
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::u16string_view name) {
    OpenResult how;
    auto segment = Acquire(ObjectName("event", name), sizeof(EventBlock), Mode::OpenOnly, 0, NoInit, how);
    return Wrap<NamedEvent>(std::move(segment), how, [](SegmentPtr s) { return new NamedEvent(std::move(s)); })
        .object;
}

bool NamedEvent::manualReset() const { return static_cast<EventBlock*>(base())->manualReset != 0; }

WaitTarget NamedEvent::target() const {
    auto* block = static_cast<EventBlock*>(base());
    return WaitTarget{&block->word, true, manualReset(), &block->sleepers};
}

// ---- SharedBlock ----

Opened<SharedBlock> SharedBlock::CreateOrOpen(std::u16string_view name, std::size_t size, unsigned mode) {
    OpenResult how = OpenResult::Failed;
    SegmentPtr segment;
    if (size > 0) segment = Acquire(ObjectName("block", name), size, Mode::CreateOrOpen, mode, NoInit, how);
    return Wrap<SharedBlock>(std::move(segment), how, [](SegmentPtr s) { return new SharedBlock(std::move(s)); });
}

Opened<SharedBlock> SharedBlock::Open(std::u16string_view name, std::size_t size) {
    OpenResult how;
    auto segment = Acquire(ObjectName("block", name), size, Mode::OpenOnly, 0, NoInit, how);
    return Wrap<SharedBlock>(std::move(segment), how, [](SegmentPtr s) { return new SharedBlock(std::move(s)); });
}

}  // namespace plat
