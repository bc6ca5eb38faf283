// This source holds the one copy of every packet class's wire operations.
#define QUOR_INSTANTIATE_PACKETS
#include "service/net/packets/server_packets.h"

// The bodiless packets have only inline operations, with nothing to keep in one copy.
template <>
inline constexpr bool kWireInstantiatedOnce<CHelloPacket> = true;
template <>
inline constexpr bool kWireInstantiatedOnce<CCloseConnectionPacket> = true;

static_assert(WireListInstantiatedOnce<AllServerPackets>::value, "a packet class has no QUOR_PACKET_INSTANCE line");

// The factory compiled once for the service.
CSPacket* CreateServerPacket(uint32_t code) { return CreatePacket<ServerPacketFactory>(code); }
