// What the messenger test server roles share for handing packets on: a packet taken as the class of
// its code, the check that a received packet may still be changed, a held reference, and a packet as
// one line of text (how the user table file keeps what users changed).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "service/net/packet_connection.h"

namespace qmsg {

struct ReleasePacket {
    void operator()(CSPacket* p) const { p->Release(); }
};
using HeldPacket = std::unique_ptr<CSPacket, ReleasePacket>;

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

// The body of `packet` sealed (with its checksum) as printable text without spaces; empty when it
// cannot be sealed.
std::string PacketText(CSPacket& packet);
// The catalogue packet of `code` read back from PacketText's form; null when the code has no class or
// the text does not hold a whole, valid body of it.
HeldPacket PacketFromText(uint32_t code, std::string_view text);

}  // namespace qmsg
