// The server packets of the main connection that the components still to come will serve; until
// then one of these classes arriving there is dropped. Serving one is an On overload of the
// main-connection side (MessengerLogin) in place of its line. The catalogue's order.
#pragma once

#include "service/net/packets/server_packets.h"

using MainConnectionNotServed = WireList<
    // guild presence: the guild list and the guilds' online information
    CGuildListPacket,
    CGuildOnlineInfoPacket,
    // crash dumps and log upload: the server's answers to the announcements
    CExceptionDataPacket,
    CLogReportPacket,
    // the system-information reporter: the server switches its collection on and off
    CEnableCollectSysEventPacket>;
