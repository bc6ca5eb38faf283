/*
 * Reads the system's monotonic and real-time clocks and lets another clock stand in for them
 * through one process-wide pointer. While that pointer is null, CurrentClock falls back to the
 * static system clock, so the header's free functions follow a replacement with no change at their
 * callers. PerformanceCounter and UtcTimeFromUnix do not go through the pointer.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace plat {
namespace {

// tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1. It has no
// milliseconds, so those stay 0 unless the caller fills them.
SystemTime FromTm(const tm& parts) {
    SystemTime st;
    st.wYear = static_cast<uint16_t>(parts.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    st.wDay = static_cast<uint16_t>(parts.tm_mday);
    st.wHour = static_cast<uint16_t>(parts.tm_hour);
    st.wMinute = static_cast<uint16_t>(parts.tm_min);
    st.wSecond = static_cast<uint16_t>(parts.tm_sec);
    return st;
}

class SystemClock final : public Clock {
public:
    uint32_t TickCount() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
        // Keeps the low 32 bits: 4294967296 ms, about 49.7 days, reads 0 again.
        return static_cast<uint32_t>(ms);
    }
    SystemTime LocalTime() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm parts{};
        const time_t secs = ts.tv_sec;
        localtime_r(&secs, &parts);
        SystemTime st = FromTm(parts);
        st.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
        return st;
    }
    int64_t UnixTime() override { return static_cast<int64_t>(::time(nullptr)); }
};

SystemClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& CurrentClock() {
    // Pairs with the release in SetClock: a thread that sees the pointer also sees the clock's
    // fields as set before it was installed.
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

uint64_t PerformanceCounter() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

SystemTime UtcTimeFromUnix(int64_t unixSeconds) {
    tm parts{};
    const time_t secs = static_cast<time_t>(unixSeconds);
    gmtime_r(&secs, &parts);
    return FromTm(parts);
}

}  // namespace plat
