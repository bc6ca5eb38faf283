// Packet 32, the server's word on the user's settings: each of the four flags whose bit (0x1 to
// 0x8) the mask sets goes into the own record, and any non-zero mask tells the clients with 0x1009
// of kind 4 that the settings changed.
#pragma once

class CZTClient;
class CConfigPacket;

void OnConfigPacket(CZTClient& service, const CConfigPacket& packet);
