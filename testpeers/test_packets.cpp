#include "testpeers/test_packets.h"

namespace qpeer {

CUPacket* CreateTestPacket(uint32_t code) { return CreatePacket<TestPacketFactory>(code); }

}  // namespace qpeer
