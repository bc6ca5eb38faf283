/*
 * Creates a blank test packet from its numeric code; one template serves both packet bases, so the
 * two factories accept the same codes. The caller owns the result.
 */
#include "testpeers/test_packets.h"

namespace qpeer {
namespace {

template <class Base>
Base* Create(uint32_t code) {
    switch (code) {
    case TextPacketOf<Base>::kCode: return new TextPacketOf<Base>;
    case EmptyPacketOf<Base>::kCode: return new EmptyPacketOf<Base>;
    case BlobPacketOf<Base>::kCode: return new BlobPacketOf<Base>;
    default: return nullptr;
    }
}

}  // namespace

CUPacket* CreateTestPacket(uint32_t code) { return Create<CUPacket>(code); }
CSPacket* CreateTestServerPacket(uint32_t code) { return Create<CSPacket>(code); }

}  // namespace qpeer
