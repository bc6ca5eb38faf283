// What the messenger test server roles share for handing packets on: a received packet taken as the
// class of its code, and sent on to several clients at once.
#pragma once

#include <stdexcept>
#include <typeinfo>
#include <vector>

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

// Sends a received packet (which stays the receive queue's) to each of `to`.
inline void Relay(const std::vector<CPacketConnection*>& to, CSPacket& packet) {
    for (CPacketConnection* c : to) c->Send(&packet);
}

// Sends a new packet to each of `to` and releases the creator's reference.
inline void SendToAll(const std::vector<CPacketConnection*>& to, CSPacket* packet) {
    for (CPacketConnection* c : to) c->Send(packet);
    packet->Release();
}

}  // namespace qmsg
