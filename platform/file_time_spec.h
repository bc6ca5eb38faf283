// FILETIME values (100 ns units since 1601) as the timespec the file-time system calls take; 0 becomes UTIME_OMIT,
// which leaves that time as it is. Internal to platform/.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "platform/file_io.h"

namespace plat {

inline timespec ToTimespec(uint64_t fileTime) {
    if (fileTime == 0) return timespec{0, UTIME_OMIT};
    const int64_t since = static_cast<int64_t>(fileTime - kFileTimeOfUnixEpoch);  // may be negative
    int64_t seconds = since / 10000000, units = since % 10000000;
    if (units < 0) {
        units += 10000000;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(units * 100)};
}

}  // namespace plat
