// Which of the host's window registrations receives each event: the windows registered with call
// 0x1002 (all of them, or the first alone), the window registered for one session (call 0xC001) or
// one room or channel (call 0xB001), or none because the library keeps the event to itself. Read
// from what the library's event side does with each code (client/client_events.cpp and the session,
// room and channel objects of client/objects/).
#pragma once

#include <cstdint>

namespace reference {

// The reference's sentence for the event of that code; null for a code this table does not know.
const char* DeliveryOf(uint32_t eventCode);

}  // namespace reference
