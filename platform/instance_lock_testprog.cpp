// Peer of the instance-lock tests: `instance_lock NAME` takes the lock and prints "held", "busy" or
// "failed"; holding it, it keeps it until it is killed, NAME!release is set, or a minute passes.
#include <cstdio>

#include "platform/instance_lock.h"
#include "platform/named.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc != 2) return 100;
    const std::u16string name = plat::Widen(argv[1]);
    auto release = plat::NamedEvent::Create(name + u"!release", true, false).object;
    plat::InstanceLock::Result result;
    auto lock = plat::InstanceLock::TryAcquire(name, &result);
    std::printf("%s\n", lock ? "held" : result == plat::InstanceLock::Result::HeldElsewhere ? "busy" : "failed");
    std::fflush(stdout);
    if (!lock) return 1;
    if (release) release->Wait(60000);
    return 0;
}
