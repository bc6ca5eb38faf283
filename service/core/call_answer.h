// How a handler of the service answers the call it ran: the result goes into the reply and the call
// counts as handled, whatever the result.
#pragma once

#include <cstdint>

#include "serial/func.h"

inline void AnswerCall(CZTFunc& call, uint32_t result) {
    call.replyResult = result;
    call.handled = 1;
}
