// The server packets of the main connection that no component serves yet; one of these classes
// arriving there is dropped. Serving one is an On overload of the main-connection side
// (MessengerLogin) in place of its line. The catalogue's order. Every one is served today.
#pragma once

#include "service/net/packets/server_packets.h"

using MainConnectionNotServed = WireList<>;
