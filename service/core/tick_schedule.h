// The counted duties of the service's one-second tick: a keep-alive on the 30th tick, the statistics
// on the 600th (the collector's own period; "above 600" would send them a tick late), a guild
// refresh on the 20th. A counter counts on while its duty cannot run, so the first tick on which it
// can runs it at once.
#pragma once

#include <cstdint>

class TickSchedule {
public:
    static constexpr uint32_t kKeepAliveTicks = 30;
    static constexpr uint32_t kStatisticsTicks = 600;
    static constexpr uint32_t kGuildRefreshTicks = 20;

    // Each counts one tick and tells whether the duty is due now (and, when due, starts again).
    bool KeepAliveDue(bool online) { return Count(keepAlive_, online, keepAlive_ + 1 >= kKeepAliveTicks); }
    bool StatisticsDue(bool canSend) { return Count(statistics_, canSend, statistics_ + 1 >= kStatisticsTicks); }
    bool GuildRefreshDue(bool anyMonitored) {
        return Count(guildRefresh_, anyMonitored, guildRefresh_ + 1 >= kGuildRefreshTicks);
    }

private:
    static bool Count(uint32_t& counter, bool possible, bool reached) {
        ++counter;
        if (!possible || !reached) return false;
        counter = 0;
        return true;
    }
    uint32_t keepAlive_ = 0;
    uint32_t statistics_ = 0;
    uint32_t guildRefresh_ = 0;
};
