// Attendance (0xB001: u32 game code, u32 answer flag) and log-report (0xD001: u16 log id)
// notifications; neither belongs to a session, room or channel.
#pragma once

#include <cstdint>

#include "serial/event.h"

struct CZTAttendanceEventEvent : Event<CZTAttendanceEventEvent, EventCode(0xB001)> {
    uint32_t uGameCode = 0;
    uint32_t answerFlag = 0;  // switches the statistics records for the game codes 0x10000 and 0x10002

    CZTAttendanceEventEvent() = default;
    CZTAttendanceEventEvent(uint32_t gameCode, uint32_t flag) : uGameCode(gameCode), answerFlag(flag) {}

    using S = CZTAttendanceEventEvent;
    static constexpr auto fields = wire::fields(&S::uGameCode, &S::answerFlag);
};

struct CZTLogReportSyncEvent : Event<CZTLogReportSyncEvent, EventCode(0xD001)> {
    uint16_t logId = 0;

    CZTLogReportSyncEvent() = default;
    explicit CZTLogReportSyncEvent(uint32_t id) : logId(uint16_t(id)) {}

    using S = CZTLogReportSyncEvent;
    static constexpr auto fields = wire::fields(&S::logId);
};

// Their wire operations are instantiated once, with the event factory.
QUOR_EVENT_INSTANCE(CZTAttendanceEventEvent);
QUOR_EVENT_INSTANCE(CZTLogReportSyncEvent);
