// What the messenger test server roles share for handing received packets on: a packet taken as the
// class of its code, and the check that it may still be changed.
#pragma once

#include <stdexcept>
#include <typeinfo>

#include "service/net/packet_connection.h"

namespace qmsg {

// The packet as the class its code names; a mismatch throws, which drops the client.
template <class P>
P& PacketAs(CSPacket& packet) {
    P* p = dynamic_cast<P*>(&packet);
    if (!p) throw std::bad_cast();
    return *p;
}

// A received packet is handed on as it is, changed in place: its wire image is built from its fields
// when the first send takes a reference, which must not have happened before the change.
inline void CheckUnframed(const CSPacket& packet) {
    if (packet.IsFramed()) throw std::logic_error("a received packet already framed");
}

}  // namespace qmsg
