#include "platform/spin_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat {

bool SpinningPays() {
    static const bool pays = ProcessorCount() > 1;
    return pays;
}

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

namespace detail {

void SleepOnWord(const WaitTarget& target, uint32_t seen, int timeoutMs) {
    timespec ts;
    ts.tv_sec = timeoutMs / 1000;
    ts.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    const int op = target.processShared ? FUTEX_WAIT : (FUTEX_WAIT | FUTEX_PRIVATE_FLAG);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(target.word), op, seen, &ts, nullptr, 0);
}

}  // namespace detail

}  // namespace plat
