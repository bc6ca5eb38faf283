#include "testpeers/test_packets.h"

namespace qpeer {

CUPacket* CreateTestPacket(uint32_t code) { return CreatePacket<TestPacketFactory>(code); }
CSPacket* CreateTestServerPacket(uint32_t code) { return CreatePacket<TestServerPacketFactory>(code); }

}  // namespace qpeer
