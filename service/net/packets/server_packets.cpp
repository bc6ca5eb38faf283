#include "service/net/packets/server_packets.h"

// The factory (and with it every class's codec) compiled once for the service.
CSPacket* CreateServerPacket(uint32_t code) { return CreatePacket<ServerPacketFactory>(code); }
