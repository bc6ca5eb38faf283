// Named kernel objects shared by the processes of one user: mutexes, events and shared blocks.
//
// Each object is a small file in the user's private runtime folder (RuntimeFolder: owner-only,
// refused when another user made it or can reach into it), named
//   <QUOR_NAMESPACE>.<kind>.<SHA-256 of the UTF-8 name, hex>
// so any name text (up to thousands of units, any characters) maps to a valid file name, and no other
// user can make, take or block a name of ours. An object file another user made is never used.
//
// Liveness: every process that holds an object keeps a shared lock on its file. A file that nobody
// holds was left by processes that died: whoever finds it treats it as absent and removes it, and
// the last holder to close removes the name. A new object is made unnamed, held and initialised
// first, then named in one step, so nobody ever sees it half made or takes it for stale. There is no
// lock around create, open and close: a process stopped at any point holds up nobody, except one
// stopped in the few system calls of removing a name, whose object others then fail to open for
// kRemovalWait (about 2 s) until it goes on.
//
// Objects are created with the mode they are given, whatever the umask (owner-only by default).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace plat {

inline constexpr unsigned kOwnerObjectMode = 0600;

// The file of the object of `kind` ("mutex", "event", "block") called `name`; empty when the runtime
// folder is refused.
std::string ObjectName(std::string_view kind, std::u16string_view name);

// Why the calling thread's last create or open failed ("" when it did not, or found nothing).
std::string LastNamedObjectError();

enum class OpenResult { Created, Opened, NotFound, TooSmall, Failed };

namespace detail {
struct Segment;
struct SegmentCloser {
    void operator()(Segment* s) const;
};
using SegmentPtr = std::unique_ptr<Segment, SegmentCloser>;

// What the three kinds share: the segment, held (and its share of the liveness lock kept) for the
// life of the object.
class NamedObject {
protected:
    explicit NamedObject(SegmentPtr segment);
    ~NamedObject();
    void* base() const;
    std::size_t mappedSize() const;

private:
    SegmentPtr segment_;
};
}  // namespace detail

// The outcome of creating or opening: the object (null on failure) and how it was reached.
template <class T>
struct Opened {
    std::unique_ptr<T> object;
    OpenResult how = OpenResult::Failed;
    std::string error;  // why it failed, for the log
    bool alreadyExisted() const { return how == OpenResult::Opened; }
};

// A recursive mutex shared between processes. Created unowned. When its owning thread or process
// ends while holding it, the next Lock gets it and is told it was abandoned.
class NamedMutex : detail::NamedObject {
public:
    enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

    // Creates the mutex or opens the live one of that name.
    static Opened<NamedMutex> CreateOrOpen(std::u16string_view name, unsigned mode = kOwnerObjectMode);

    LockResult Lock(int timeoutMs);
    LockResult TryLock();  // never waits: Acquired, Abandoned or TimedOut (held elsewhere)
    bool Unlock();         // false when the calling thread does not own it

private:
    using NamedObject::NamedObject;
};

// A manual- or auto-reset event shared between processes.
class NamedEvent : detail::NamedObject {
public:
    // alreadyExisted() when a live event of that name existed: its reset kind and state stay.
    static Opened<NamedEvent> Create(std::u16string_view name, bool manualReset, bool initiallySet,
                          unsigned mode = kOwnerObjectMode);
    // Opens a live event; null when none exists (or only a stale one of crashed processes).
    static std::unique_ptr<NamedEvent> Open(std::u16string_view name);

    void Set() { detail::SetWord(target()); }
    void Reset() { detail::ResetWord(target()); }
    // `spin` as for plat::WaitAny.
    bool Wait(int timeoutMs, std::chrono::nanoseconds spin = {}) { return detail::WaitWord(target(), timeoutMs, spin); }
    bool manualReset() const;
    WaitTarget target() const;

private:
    using NamedObject::NamedObject;
};

// A named block of shared memory of a fixed size, zero-filled at creation.
class SharedBlock : detail::NamedObject {
public:
    // Creates a block of `size` bytes, or opens the live one (refused as TooSmall when it is shorter).
    static Opened<SharedBlock> CreateOrOpen(std::u16string_view name, std::size_t size,
                                            unsigned mode = kOwnerObjectMode);
    // Opens a live block of at least `size` bytes; a shorter one is refused before any access.
    static Opened<SharedBlock> Open(std::u16string_view name, std::size_t size);

    uint8_t* data() const { return static_cast<uint8_t*>(base()); }
    std::size_t size() const { return mappedSize(); }

private:
    using NamedObject::NamedObject;
};

}  // namespace plat
