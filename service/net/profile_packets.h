// The server's packets about the user's own record and settings of reporting, other users and
// messages, each turned into the service's state and a notification for the clients:
//   16  the own record changed (change word 1: the whole record; else by bit 0x2 status, 0x4 status
//       text, 0x8 nickname, 0x80 flags) -> 0x1003(1), and 0x1009(3) for a nickname; sessions send
//       the own member record again, and at status 13 everything closes
//   34  a message: class 1 -> 0x1006, class 2 -> 0x1007, others ignored
//   37  the answer about a user (questions are ignored) -> 0x100C, with the asked name for a user
//       the server does not know
//   39  search results for the own user key, kept with the latest search -> 0x100A(serial)
//   42  a custom notification -> 0x1014
//   200 the attendance answer switches the statistics (on for a non-zero result of the messenger's
//       games 0x10000 and 0x10002) -> 0xB001
#pragma once

class CZTClient;
class CUserInfoChangedPacket;
class CMessagePacket;
class CGetUserInfoPacket;
class CFindUserReplyPacket;
class CCustomNotifyPacket;
class CAttendanceEventPacket;

void OnUserInfoChangedPacket(CZTClient& service, const CUserInfoChangedPacket& packet);
void OnMessagePacket(CZTClient& service, const CMessagePacket& packet);
void OnGetUserInfoPacket(CZTClient& service, const CGetUserInfoPacket& packet);
void OnFindUserReplyPacket(CZTClient& service, const CFindUserReplyPacket& packet);
void OnCustomNotifyPacket(CZTClient& service, const CCustomNotifyPacket& packet);
void OnAttendanceEventPacket(CZTClient& service, const CAttendanceEventPacket& packet);
