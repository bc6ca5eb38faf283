/*
 * Turns a packet's body into sealed text and back; the class is chosen by a code the caller passes
 * beside the text.
 */
#include "infra/smart_stream.h"
#include "platform/text.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

std::string PacketText(CSPacket& packet) {
    COSmartStream out;
    packet.Serialize(out);
    if (!out.Seal(true, true, false, 0)) return {};
    return plat::Narrow(out.GetSealedText());
}

HeldPacket PacketFromText(uint32_t code, std::string_view text) {
    HeldPacket packet(CreateServerPacket(code));
    if (!packet) return nullptr;
    CISmartStream in;
    // Deserialize runs only once the text has opened; on either failure HeldPacket releases the
    // partly filled packet.
    if (!in.OpenText(plat::Widen(text)) || !packet->Deserialize(in)) return nullptr;
    return packet;
}

}  // namespace qmsg
