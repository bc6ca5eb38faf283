// Time as the system sees it: a u32 millisecond tick count that wraps, local time in the eight-field
// form, and wall-clock seconds. Tests replace the clock process-wide with SetClock.
#pragma once

#include <cstdint>

namespace plat {

struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;      // 1..12
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t TickCount() = 0;   // milliseconds, wrapping at 2^32
    virtual SystemTime LocalTime() = 0;
    virtual int64_t UnixTime() = 0;     // seconds since 1970
};

// The clock in force: the system clock unless a test installed another.
Clock& CurrentClock();
// Installs `clock` for the whole process (nullptr restores the system clock); the caller keeps it alive.
void SetClock(Clock* clock);

// Seconds since 1970 as a UTC time in the eight-field form (milliseconds 0).
SystemTime UtcTimeFromUnix(int64_t unixSeconds);

inline uint32_t GetTickCount() { return CurrentClock().TickCount(); }
// A fine-grained monotonic count (nanoseconds of the monotonic clock); 0 when it cannot be read.
// Not part of the replaceable clock: it serves as a unique-enough number, not as a time.
uint64_t PerformanceCounter();
inline SystemTime GetLocalTime() { return CurrentClock().LocalTime(); }
inline int64_t UnixTime() { return CurrentClock().UnixTime(); }

// A settable clock for tests.
class ManualClock final : public Clock {
public:
    uint32_t ticks = 0;
    SystemTime local{};
    int64_t unixTime = 0;
    uint32_t TickCount() override { return ticks; }
    SystemTime LocalTime() override { return local; }
    int64_t UnixTime() override { return unixTime; }
};

}  // namespace plat
