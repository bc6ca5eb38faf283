// Every packet class of the server protocol, joined from the lists of the areas, and the factory
// over them. A class joins the factory, its tests and the fuzz target by its line in its area's list.
//
// Code 41 is always the data list (server_data.h); a code without a class, including every code from
// 512 on, makes nothing, which the packet connection treats as an unknown code.
#pragma once

#include <cstdint>

#include "infra/packet.h"
#include "serial/packet.h"
#include "serial/wire_factory.h"
#include "service/net/packets/account.h"
#include "service/net/packets/friends.h"
#include "service/net/packets/login.h"
#include "service/net/packets/notes.h"
#include "service/net/packets/reports.h"
#include "service/net/packets/room_channel_packets.h"
#include "service/net/packets/server_data.h"
#include "service/net/packets/server_side_packets.h"
#include "service/net/packets/session_packets.h"

// The server-side packets are registered too (decoded and dropped), so that their codes do not close
// a connection as unknown ones.
using AllServerPackets = WireListJoin<LoginPackets, AccountPackets, ServerDataPackets, ReportPackets, FriendPackets,
                                      NotePackets, SessionPackets, RoomChannelPackets, ServerSidePackets>;

using ServerPacketFactory = WireFactory<CSPacket, ServerPacketCode, AllServerPackets>;
// The server packet factory by its other name: a table made at compile time, not an instance.
using CPacketFactory = ServerPacketFactory;

// The create function a connection manager takes (CConnectionManager::SetPacketFactory): a new packet
// of the code's class holding its creator's reference, or null.
CSPacket* CreateServerPacket(uint32_t code);
