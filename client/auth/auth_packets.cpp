/*
 * Makes packet objects from wire codes through the auth factory's list.
 */
#include "client/auth/auth_packets.h"

CUPacket* CreateAuthPacket(uint32_t code) { return CreatePacket<CUPacketFactory>(code); }
