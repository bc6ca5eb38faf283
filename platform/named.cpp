#include "platform/named.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "platform/known_folders.h"
#include "platform/sanitizers.h"
#include "platform/text.h"

namespace plat {

namespace {

// A process stopped while removing a stale or last object (a few system calls) keeps opens of that
// one object waiting this long, after which they fail; nothing else waits on it.
constexpr auto kRemovalWait = std::chrono::seconds(2);

// Plain bytes: a thread_local with a destructor would keep a library that opens named objects on
// its host's thread loaded after dlclose, its threads and all, for as long as that thread lives.
constexpr std::size_t kLastErrorRoom = 512;
thread_local char t_lastError[kLastErrorRoom];

void SetLastError(std::string_view error) {
    const std::size_t n = std::min(error.size(), kLastErrorRoom - 1);
    std::memcpy(t_lastError, error.data(), n);
    t_lastError[n] = 0;
}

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

// Byte 0 of an object file: every holder keeps a read lock on it, and only a process holding the
// write lock, which no holder may have, removes the name. Locks of open file descriptions, so two
// objects of one process are two holders, and the kernel drops a dead holder's share.
bool LockByte(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool NamesFile(const std::string& path, int fd) {
    struct stat named, held;
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_ino == held.st_ino &&
           named.st_dev == held.st_dev;
}

enum class Mode { CreateOrOpen, OpenOnly };

}  // namespace

namespace detail {

struct Segment {
    int fd = -1;
    void* base = nullptr;
    std::size_t size = 0;
    std::string path;
};

void SegmentCloser::operator()(Segment* s) const {
    if (s->base) ::munmap(s->base, s->size);
    // The last holder removes the name, as the last handle does on the original platform: the
    // upgrade succeeds only when no other holder is left.
    if (LockByte(s->fd, F_WRLCK) && NamesFile(s->path, s->fd)) ::unlink(s->path.c_str());
    ::close(s->fd);
    delete s;
}

}  // namespace detail

namespace {

using detail::Segment;
using detail::SegmentPtr;

SegmentPtr Fail(OpenResult& how, OpenResult result, std::string error) {
    how = result;
    SetLastError(error);
    return nullptr;
}

SegmentPtr MapHeld(int fd, std::size_t size, std::string path) {
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return SegmentPtr(new Segment{fd, base, size, std::move(path)});
}

// An unnamed file in `folder`, of `size` zero bytes, held and initialised before it gets a name, so
// nobody ever sees it half made. -1 when the folder cannot hold one.
int MakeUnnamed(const std::string& folder, unsigned perm, std::size_t size, const std::function<bool(void*)>& init,
                void*& base) {
    base = MAP_FAILED;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, perm);
    if (fd < 0) return -1;
    if (::fchmod(fd, perm) != 0 || !LockByte(fd, F_RDLCK) || ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        (base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED || !init(base)) {
        if (base != MAP_FAILED) ::munmap(base, size);
        base = MAP_FAILED;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the unnamed file its name; false with EEXIST when another process named its own first.
bool Publish(int fd, const std::string& path) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Without the right to link a descriptor directly, its /proc name does the same.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Opens the live object at `path` or, unless `mode` is OpenOnly, creates it with `size` bytes and
// runs `init` on the zeroed memory before anybody else can see it. An existing object must hold at
// least `size` bytes; its real size is mapped.
SegmentPtr Acquire(const std::string& path, std::size_t size, Mode mode, unsigned perm,
                   const std::function<bool(void*)>& init, OpenResult& how) {
    how = OpenResult::Failed;
    t_lastError[0] = 0;
    if (path.empty()) {
        std::string error;
        RuntimeFolder(&error);
        return Fail(how, OpenResult::Failed, "named objects: " + error);
    }
    const auto deadline = std::chrono::steady_clock::now() + kRemovalWait;
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
                ::close(fd);
                return Fail(how, OpenResult::Failed, path + ": made by another user; not used");
            }
            if (LockByte(fd, F_WRLCK)) {
                // Nobody holds it: left by processes that died, or its last holder is removing it.
                if (NamesFile(path, fd)) ::unlink(path.c_str());
                ::close(fd);
                continue;
            }
            if (LockByte(fd, F_RDLCK)) {
                if (!NamesFile(path, fd) || ::fstat(fd, &st) != 0) {  // removed meanwhile: look again
                    ::close(fd);
                    continue;
                }
                // An object shorter than asked would raise SIGBUS on access beyond its end.
                if (static_cast<std::size_t>(st.st_size) < size || st.st_size == 0) {
                    ::close(fd);
                    return Fail(how, OpenResult::TooSmall, path + ": smaller than asked");
                }
                SegmentPtr segment = MapHeld(fd, static_cast<std::size_t>(st.st_size), path);
                if (segment) how = OpenResult::Opened;
                return segment;
            }
            ::close(fd);
            // Its remover holds the write lock for a few system calls only.
            if (std::chrono::steady_clock::now() >= deadline)
                return Fail(how, OpenResult::Failed, path + ": held in removal by a process that does not go on");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (errno != ENOENT) return Fail(how, OpenResult::Failed, path + ": " + std::strerror(errno));
        if (mode == Mode::OpenOnly) return Fail(how, OpenResult::NotFound, "");

        void* base = MAP_FAILED;
        fd = MakeUnnamed(ParentFolder(path), perm, size, init, base);
        if (fd < 0) return Fail(how, OpenResult::Failed, path + ": cannot be created (" + std::strerror(errno) + ")");
        if (Publish(fd, path)) {
            how = OpenResult::Created;
            return SegmentPtr(new Segment{fd, base, size, path});
        }
        const int publishError = errno;
        ::munmap(base, size);
        ::close(fd);
        if (publishError != EEXIST)
            return Fail(how, OpenResult::Failed, path + ": cannot be named (" + std::strerror(publishError) + ")");
        // Another process named its object first: open that one.
    }
}

bool NoInit(void*) { return true; }

struct MutexBlock {
    pthread_mutex_t mutex;
    // The owning thread and its depth, written only by the owner while it holds the mutex: a thread
    // that does not own it is refused without touching the mutex (the race detector would take an
    // unlock of a mutex held in another process for a fault of ours).
    std::atomic<uint32_t> owner;
    uint32_t depth;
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
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return folder;
    return folder + "/" + Namespace() + "." + std::string(kind) + "." + hex;
}

std::string LastNamedObjectError() { return t_lastError; }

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
    r.error = t_lastError;
    if (segment) r.object.reset(make(std::move(segment)));
    return r;
}

}  // namespace

// ---- NamedMutex ----

Opened<NamedMutex> NamedMutex::CreateOrOpen(std::u16string_view name, unsigned mode) {
    const auto init = [](void* base) {
        auto* block = new (base) MutexBlock{};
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

namespace {

NamedMutex::LockResult Taken(MutexBlock* block, NamedMutex::LockResult r) {
    if (r == NamedMutex::LockResult::Acquired || r == NamedMutex::LockResult::Abandoned) {
        const uint32_t me = CurrentThreadId();
        // An abandoned mutex is handed over at any depth its dead owner left.
        if (r == NamedMutex::LockResult::Abandoned || block->owner.load(std::memory_order_relaxed) != me) {
            block->owner.store(me, std::memory_order_relaxed);
            block->depth = 0;
        }
        ++block->depth;
    }
    return r;
}

}  // namespace

NamedMutex::LockResult NamedMutex::Lock(int timeoutMs) {
    const long long ms = timeoutMs < 0 ? 0 : timeoutMs;
    timespec until;
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    const long long ns = until.tv_nsec + ms % 1000 * 1000000LL;
    until.tv_sec += static_cast<time_t>(ms / 1000 + ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    auto* m = &static_cast<MutexBlock*>(base())->mutex;
#if QUOR_TSAN
    // The race detector sees neither pthread_mutex_clocklock nor an owner's death reported by the
    // timed lock (it would then take our unlock for one of an unlocked mutex); try-lock it sees
    // whole, so this build polls it until the deadline.
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        const int rc = pthread_mutex_trylock(m);
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const bool late = now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec);
        if (rc != EBUSY || late) return Taken(static_cast<MutexBlock*>(base()), FromLockError(rc, m));
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
#else
    return Taken(static_cast<MutexBlock*>(base()), FromLockError(pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until), m));
#endif
}

NamedMutex::LockResult NamedMutex::TryLock() {
    auto* m = &static_cast<MutexBlock*>(base())->mutex;
    return Taken(static_cast<MutexBlock*>(base()), FromLockError(pthread_mutex_trylock(m), m));
}

bool NamedMutex::Unlock() {
    auto* block = static_cast<MutexBlock*>(base());
    if (block->owner.load(std::memory_order_relaxed) != CurrentThreadId() || block->depth == 0) return false;
    if (--block->depth == 0) block->owner.store(0, std::memory_order_relaxed);
    return pthread_mutex_unlock(&block->mutex) == 0;
}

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
