// Calls of the core area: attaching to and detaching from the service.
#pragma once

#include <cstdint>

#include "serial/func.h"

// Sent by the client library itself when it detaches; the service unregisters the process.
struct CZTDetachFromZTCOServerFunc : Call<CZTDetachFromZTCOServerFunc, CallCode(0x1005)> {
    uint32_t processId = 0;

    CZTDetachFromZTCOServerFunc() = default;
    explicit CZTDetachFromZTCOServerFunc(uint32_t process) : processId(process) {}

    using S = CZTDetachFromZTCOServerFunc;
    static constexpr auto request = wire::fields(&S::processId);
    static constexpr auto reply = wire::fields();
};
