// Packets that set up and run sessions: the session server's address and the invitations of the main
// connection, the join, reply, control and leave packets of a session connection, the reachability
// check, and what members send one another through a session server (chat, files, whiteboard).
// Each class lists its body fields in wire order; serial/packet_codec.h gives the body's values.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/packet_kinds.h"
#include "serial/records/chat_message.h"
#include "serial/records/session.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

// Where the login server placed a session.
class CSessionServerInfoPacket : public Packet<CSessionServerInfoPacket, ServerPacketCode(29)> {
public:
    uint64_t sessionKey = 0;
    uint32_t serverAddress = 0;  // IPv4, the receiver makes its dotted text
    uint16_t serverPort = 0;

    using S = CSessionServerInfoPacket;
    static constexpr auto fields = wire::fields(&S::sessionKey, &S::serverAddress, &S::serverPort);
};

// The peer names the invitee when the service sends it and the inviter when it receives it; the two
// names are the server's to fill.
class CInviteVirtualUserPacket : public Packet<CInviteVirtualUserPacket, ServerPacketCode(30)> {
public:
    uint32_t uGameCode = 0;  // own game identity
    uint32_t uVirtualIDcode = 0;
    uint64_t peerUserKey = 0;
    uint32_t peerGameCode = 0;
    uint32_t peerVirtualIDcode = 0;
    CZTFixedString<32> name1;
    CZTFixedString<32> name2;
    uint64_t sessionKey = 0;
    uint64_t associatedSessionKey = 0;  // a whiteboard's chat session; 0 otherwise
    uint32_t sessionType = 0;           // 1 chat, 2 file upload, 3 file download, 4 whiteboard
    CZTFixedString<32> sessionHost;     // the session server's host, or "remote" or "local"
    uint16_t sessionPort = 0;
    uint8_t multiFlag = 0;
    uint8_t guildFlag = 0;  // 1 when the peer was reached as a guild member

    using S = CInviteVirtualUserPacket;
    static constexpr auto fields =
        wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::peerUserKey, &S::peerGameCode, &S::peerVirtualIDcode,
                     &S::name1, &S::name2, &S::sessionKey, &S::associatedSessionKey, &S::sessionType,
                     &S::sessionHost, &S::sessionPort, &S::multiFlag, &S::guildFlag);
};

class CRejectInvitePacket : public Packet<CRejectInvitePacket, ServerPacketCode(31)> {
public:
    uint64_t userKey = 0;
    CZTFixedString<32> name1;
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<32> name2;
    uint32_t reason = 0;  // the service sends 5 when it could not make the session, else 1
    uint64_t sessionKey = 0;

    using S = CRejectInvitePacket;
    static constexpr auto fields = wire::fields(&S::userKey, &S::name1, &S::uGameCode, &S::uVirtualIDcode,
                                                &S::name2, &S::reason, &S::sessionKey);
};

// ---- the session connection ----

class CRequestSessionPacket : public Packet<CRequestSessionPacket, ServerPacketCode(50)> {
public:
    uint64_t sessionKey = 0;
    uint32_t multiFlag = 0;
    uint32_t uGameCode = 0;  // own
    CZTSessionMemberInfo member;  // own

    using S = CRequestSessionPacket;
    static constexpr auto fields = wire::fields(&S::sessionKey, &S::multiFlag, &S::uGameCode, &S::member);
};

// Result 0: the session was created; 1: the caller joined it. Other results carry nothing more.
class CReplySessionRequestPacket : public Packet<CReplySessionRequestPacket, ServerPacketCode(51)> {
public:
    static constexpr uint32_t kMaxMembers = 30;
    uint64_t sessionKey = 0;
    uint8_t result = 0;
    uint8_t multiFlag = 0;
    std::vector<CZTSessionMemberInfo> members;

    using S = CReplySessionRequestPacket;
    static constexpr auto fields =
        wire::fields(&S::sessionKey, &S::result,
                     wire::when(&S::result, wire::is(0, 1), &S::multiFlag,
                                wire::list<uint8_t, kMaxMembers>(&S::members)));
};

// Kinds 0 member added, 1 member left, 2 member info changed (each with the member), 3 switch to the
// session server (its host and port); another kind carries only itself.
class CSessionControlPacket : public Packet<CSessionControlPacket, ServerPacketCode(52)> {
public:
    uint8_t kind = 0;
    CZTSessionMemberInfo member;
    CZTFixedString<256> host;
    uint16_t port = 0;

    using S = CSessionControlPacket;
    static constexpr auto fields = wire::fields(&S::kind, wire::when(&S::kind, wire::is(0, 1, 2), &S::member),
                                                wire::when(&S::kind, wire::is(3), &S::host, &S::port));
};

// Also what a chat-room connection sends when it leaves.
class CLeaveSessionPacket : public Packet<CLeaveSessionPacket, ServerPacketCode(53)> {
public:
    uint8_t reason = 0;  // 0 normal, 2 forced

    using S = CLeaveSessionPacket;
    static constexpr auto fields = wire::fields(&S::reason);
};

class CCheckConnectionPacket : public Packet<CCheckConnectionPacket, ServerPacketCode(54)> {
public:
    uint64_t userKey = 0;        // own
    uint8_t virtualAddress = 0;  // 1: the check went to the friend's virtual address, 0: its local one

    using S = CCheckConnectionPacket;
    static constexpr auto fields = wire::fields(&S::userKey, &S::virtualAddress);
};

// ---- what members send one another ----

class CChatMessagePacket : public Packet<CChatMessagePacket, ServerPacketCode(55)> {
public:
    CZTChatMessage message;
    uint32_t messageValue = 0;

    using S = CChatMessagePacket;
    static constexpr auto fields = wire::fields(&S::message, &S::messageValue);
};

class CSendFilePacket : public Packet<CSendFilePacket, ServerPacketCode(56)> {
public:
    uint32_t fileId = 0;
    CZTFixedString<256> fileName;
    uint32_t fileSize = 0;
    uint64_t creationTime = 0;  // FILETIME values
    uint64_t lastWriteTime = 0;

    using S = CSendFilePacket;
    static constexpr auto fields = wire::fields(&S::fileId, &S::fileName, &S::fileSize,
                                                wire::bytes_of(&S::creationTime), wire::bytes_of(&S::lastWriteTime));
};

// A file and a place in it; the wire form of the request for a part and of its acknowledgement.
template <class D, ServerPacketCode kPacketCode>
class FilePositionPacket : public Packet<D, kPacketCode> {
public:
    uint32_t fileId = 0;
    uint32_t offset = 0;

    using S = FilePositionPacket;
    static constexpr auto fields = wire::fields(&S::fileId, &S::offset);
};

class CGetFilePacket : public FilePositionPacket<CGetFilePacket, ServerPacketCode(57)> {};

class CCancelFilePacket : public Packet<CCancelFilePacket, ServerPacketCode(58)> {
public:
    uint32_t fileId = 0;
    uint32_t reason = 0;

    using S = CCancelFilePacket;
    static constexpr auto fields = wire::fields(&S::fileId, &S::reason);
};

// Sent unscrambled: file data is the bulk of what sessions carry.
class CFileDataPacket : public Packet<CFileDataPacket, ServerPacketCode(59), kPlainPacket> {
public:
    static constexpr uint32_t kMaxData = 0x8000;
    uint32_t fileId = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> data;  // a longer blob received keeps its first kMaxData bytes

    using S = CFileDataPacket;
    static constexpr auto fields = wire::fields(&S::fileId, &S::offset, wire::blob<kMaxData>(&S::data));
};

class CFileAckPacket : public FilePositionPacket<CFileAckPacket, ServerPacketCode(60)> {};

// Drawing data longer than kMaxData goes out as an empty blob rather than cut.
class CWhiteBoardMsgPacket : public Packet<CWhiteBoardMsgPacket, ServerPacketCode(61), kZlibPacket> {
public:
    static constexpr uint32_t kMaxData = 0x8000;
    uint32_t messageValue = 0;
    std::vector<uint8_t> data;

    using S = CWhiteBoardMsgPacket;
    static constexpr auto fields = wire::fields(&S::messageValue, wire::blob_or_empty<kMaxData>(&S::data));
};

class CWhiteBoardAckPacket : public Packet<CWhiteBoardAckPacket, ServerPacketCode(62)> {
public:
    uint32_t messageValue = 0;  // of the acknowledged CWhiteBoardMsgPacket

    using S = CWhiteBoardAckPacket;
    static constexpr auto fields = wire::fields(&S::messageValue);
};

using SessionPackets =
    WireList<CSessionServerInfoPacket, CInviteVirtualUserPacket, CRejectInvitePacket, CRequestSessionPacket,
             CReplySessionRequestPacket, CSessionControlPacket, CLeaveSessionPacket, CCheckConnectionPacket,
             CChatMessagePacket, CSendFilePacket, CGetFilePacket, CCancelFilePacket, CFileDataPacket,
             CFileAckPacket, CWhiteBoardMsgPacket, CWhiteBoardAckPacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CSessionServerInfoPacket);
QUOR_PACKET_INSTANCE(CInviteVirtualUserPacket);
QUOR_PACKET_INSTANCE(CRejectInvitePacket);
QUOR_PACKET_INSTANCE(CRequestSessionPacket);
QUOR_PACKET_INSTANCE(CReplySessionRequestPacket);
QUOR_PACKET_INSTANCE(CSessionControlPacket);
QUOR_PACKET_INSTANCE(CLeaveSessionPacket);
QUOR_PACKET_INSTANCE(CCheckConnectionPacket);
QUOR_PACKET_INSTANCE(CChatMessagePacket);
QUOR_PACKET_INSTANCE(CSendFilePacket);
QUOR_PACKET_INSTANCE(CGetFilePacket);
QUOR_PACKET_INSTANCE(CCancelFilePacket);
QUOR_PACKET_INSTANCE(CFileDataPacket);
QUOR_PACKET_INSTANCE(CFileAckPacket);
QUOR_PACKET_INSTANCE(CWhiteBoardMsgPacket);
QUOR_PACKET_INSTANCE(CWhiteBoardAckPacket);
