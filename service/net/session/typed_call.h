// Runs a session call through the handler of its class: the handler's result becomes the reply result and the call
// counts as handled. A call of another class is left as it came.
#pragma once

#include <cstdint>

#include "serial/func.h"

template <class Call, class Handler>
uint32_t RunTypedCall(CZTFunc& call, Handler&& handler) {
    auto* typed = dynamic_cast<Call*>(&call);
    if (!typed) return call.handled;
    call.replyResult = handler(*typed);
    call.handled = 1;
    return 1;
}
