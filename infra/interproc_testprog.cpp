// Peer process for the inter-process lock tests.
//   hold NAME   take the lock NAME, set NAME!ready, wait for NAME!release, exit 0 when Unlock gave 1
#include <string>

#include "infra/locks.h"
#include "platform/named.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "hold") return 100;
    const std::string name = argv[2];
    CInterProcLock lock(plat::Widen(name));
    if (!lock.Lock()) return 2;
    auto ready = plat::NamedEvent::Create(plat::Widen(name + "!ready"), true, false);
    auto release = plat::NamedEvent::Create(plat::Widen(name + "!release"), true, false);
    if (!ready.object || !release.object) return 2;
    ready.object->Set();
    if (!release.object->Wait(30000)) return 4;
    return lock.Unlock() == 1 ? 0 : 3;
}
