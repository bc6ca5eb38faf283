// Peer process for the named-object and process tests. Modes:
//   mutex-hold NAME           lock NAME, set NAME!ready, wait for NAME!release, unlock (0 ok)
//   mutex-try NAME            0 when a try-lock gets NAME, 1 when it is held elsewhere
//   event-wait NAME MS READY  open NAME (3 absent), set READY, wait up to MS: 0 woken, 1 timed out
//   event-set NAME            open NAME and set it (3 absent)
//   event-create-hold NAME    create NAME, set NAME!ready, wait for NAME!release
//   block-write NAME SIZE OFF BYTE   open the block (3 too small, 4 other) and write BYTE at OFF
//   mutex-create NAME         create-or-open NAME: 0, or 2 with the error printed
//   lock-byte PATH            take the removal lock of the object file PATH, print "held", wait 30 s
//   write-args FILE ARG...    write the arguments to FILE, each ended by a zero byte, then a line
//                             "pid ppid sid"; exit 7
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/named.h"
#include "platform/text.h"

namespace {

std::u16string W(const std::string& s) { return plat::Widen(s); }

void SetReady(const std::string& name) {
    auto e = plat::NamedEvent::Create(W(name), true, false);
    if (e.object) e.object->Set();
}

bool WaitRelease(const std::string& name) {
    auto e = plat::NamedEvent::Create(W(name + "!release"), true, false);
    return e.object && e.object->Wait(30000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    const std::string mode = argv[1];
    const std::string name = argv[2];
    if (mode == "mutex-hold") {
        auto m = plat::NamedMutex::CreateOrOpen(W(name)).object;
        if (!m || m->Lock(10000) != plat::NamedMutex::LockResult::Acquired) return 2;
        SetReady(name + "!ready");
        if (!WaitRelease(name)) return 4;
        return m->Unlock() ? 0 : 3;
    }
    if (mode == "mutex-create") {
        auto m = plat::NamedMutex::CreateOrOpen(W(name));
        if (m.object) return 0;
        std::printf("%s\n", m.error.c_str());
        return 2;
    }
    if (mode == "lock-byte") {
        const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) return 2;
        std::printf("held\n");
        std::fflush(stdout);
        ::sleep(30);
        return 0;
    }
    if (mode == "mutex-try") {
        auto m = plat::NamedMutex::CreateOrOpen(W(name)).object;
        if (!m) return 2;
        const auto r = m->TryLock();
        if (r == plat::NamedMutex::LockResult::TimedOut) return 1;
        if (r != plat::NamedMutex::LockResult::Acquired) return 2;
        return m->Unlock() ? 0 : 3;
    }
    if (mode == "event-wait" && argc >= 5) {
        auto e = plat::NamedEvent::Open(W(name));
        if (!e) return 3;
        SetReady(argv[4]);
        return e->Wait(std::atoi(argv[3])) ? 0 : 1;
    }
    if (mode == "event-set") {
        auto e = plat::NamedEvent::Open(W(name));
        if (!e) return 3;
        e->Set();
        return 0;
    }
    if (mode == "event-create-hold") {
        auto e = plat::NamedEvent::Create(W(name), false, false);
        if (!e.object) return 2;
        SetReady(name + "!ready");
        return WaitRelease(name) ? 0 : 4;
    }
    if (mode == "block-write" && argc >= 6) {
        auto r = plat::SharedBlock::Open(W(name), std::strtoul(argv[3], nullptr, 0));
        if (r.how == plat::OpenResult::TooSmall) return 3;
        if (!r.object) return 4;
        r.object->data()[std::strtoul(argv[4], nullptr, 0)] = static_cast<uint8_t>(std::atoi(argv[5]));
        return 0;
    }
    if (mode == "write-args") {
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f) return 2;
        for (int i = 3; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        std::fprintf(f, "%d %d %d", static_cast<int>(::getpid()), static_cast<int>(::getppid()),
                     static_cast<int>(::getsid(0)));
        std::fclose(f);
        return 7;
    }
    return 100;
}
