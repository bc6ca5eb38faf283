// Packets of the servers' own traffic: registration and statistics, user, friend, character and
// guild administration, session-key and login checks, mass notes, general messages, log flushing.
// The service sends none of them and handles none; it knows them so that a received one is read
// and dropped instead of closing its connection as an unknown code. Most values have no meaning
// on this side, and their names say only where they travel. Each class lists its body fields in
// wire order; serial/packet_codec.h gives the body's values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/packet_kinds.h"
#include "serial/records/bq_user.h"
#include "serial/records/category.h"
#include "serial/records/guild.h"
#include "serial/records/note.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

// ---- servers ----

// Packets of unnamed values only.
template <class D, ServerPacketCode kPacketCode, size_t kCount>
class ValuesPacket : public Packet<D, kPacketCode> {
public:
    // One array is the whole body, its elements sent in index order, so kCount fixes the wire
    // size: 4 makes 16 bytes, 128 makes 512. Elements that nobody sets travel as zeros.
    uint32_t values[kCount] = {};

    using S = ValuesPacket;
    // The list lives in the template and points at the template's own member, so a derived class
    // inherits its wire form and can have an empty body.
    static constexpr auto fields = wire::fields(&S::values);
};

// The code is the entire message. The empty field list gives an empty plain body, and reading such
// a body must succeed, or the packet would be refused rather than dropped.
template <class D, ServerPacketCode kPacketCode>
class FieldlessPacket : public Packet<D, kPacketCode> {
public:
    static constexpr auto fields = wire::fields();
};

class CRegisterLoginServerPacket : public ValuesPacket<CRegisterLoginServerPacket, ServerPacketCode(100), 4> {};
class CLoginServerInfoPacket : public ValuesPacket<CLoginServerInfoPacket, ServerPacketCode(101), 128> {};

// kPlainPacket turns off both scrambling and compression when the packet serializes. Without that
// argument a packet is scrambled but not compressed.
class CLSGeneralMessagePacket : public Packet<CLSGeneralMessagePacket, ServerPacketCode(102), kPlainPacket> {
public:
    uint64_t key = 0;
    uint32_t messageKind = 0;
    std::vector<uint8_t> message;

    using S = CLSGeneralMessagePacket;
    // The blob's bound limits what a reader keeps and does not make it refuse: a longer block is
    // read to its end and shortened to 0x4000 (16384) bytes.
    static constexpr auto fields = wire::fields(&S::key, &S::messageKind, wire::blob<0x4000>(&S::message));
};

class CRegisterSessionServerPacket : public Packet<CRegisterSessionServerPacket, ServerPacketCode(110)> {
public:
    uint32_t values[3] = {};
    uint16_t port = 0;

    using S = CRegisterSessionServerPacket;
    // The port is a 16-bit value straight after three dwords, with no padding, so the body is 14
    // bytes. Widening the member would change the wire form.
    static constexpr auto fields = wire::fields(&S::values, &S::port);
};

// Statistics with a map of entries, sent in ascending key order; a repeated key keeps its first entry.
struct ServerStatEntry {
    // The entry does not hold its own key. The key is the map's, and the keyed list writes it as a
    // dword ahead of these fields, so one entry takes 4 + 12 + 8 = 24 bytes.
    uint32_t values[3] = {};
    uint64_t wideValue = 0;

    using S = ServerStatEntry;
    static constexpr auto fields = wire::fields(&S::values, &S::wideValue);
};

// The fixed part is 16 + 8 + 16 + 8 + 40 = 88 bytes, followed by a dword count and the entries.
// With two entries the body is 88 + 4 + 48 = 140 bytes.
class CServerStatInfoPacket : public Packet<CServerStatInfoPacket, ServerPacketCode(122)> {
public:
    uint32_t values1[4] = {};
    uint64_t wideValue1 = 0;
    uint32_t values2[4] = {};
    uint64_t wideValue2 = 0;
    uint32_t values3[10] = {};
    // Writing takes the count from the map, not from what was received. Keys 7, 3, 7 arrive with a
    // count of 3 and leave with a count of 2, so a body with a repeated key is not written back
    // byte for byte.
    std::map<uint32_t, ServerStatEntry> entries;

    using S = CServerStatInfoPacket;
    // The dwords are split into three arrays because a 64-bit value sits between each pair.
    // Merging the arrays would move those values on the wire.
    static constexpr auto fields = wire::fields(&S::values1, &S::wideValue1, &S::values2, &S::wideValue2,
                                                &S::values3, wire::keyed_list(&S::entries));
};

class CRequestServerConfigPacket : public FieldlessPacket<CRequestServerConfigPacket, ServerPacketCode(150)> {};

class CServerManagePacket : public Packet<CServerManagePacket, ServerPacketCode(154)> {
public:
    uint32_t values[4] = {};
    std::vector<uint8_t> data;

    using S = CServerManagePacket;
    // Four dwords come first, then the block, of which a reader keeps at most 60000 bytes.
    static constexpr auto fields = wire::fields(&S::values, wire::blob<60000>(&S::data));
};

// Sent plain like the general message of code 102, but without a leading key and with a smaller
// block, so neither class can read the other's body.
class CGSGeneralPacket : public Packet<CGSGeneralPacket, ServerPacketCode(171), kPlainPacket> {
public:
    uint32_t messageKind = 0;
    std::vector<uint8_t> message;

    using S = CGSGeneralPacket;
    static constexpr auto fields = wire::fields(&S::messageKind, wire::blob<4096>(&S::message));
};

// The key travels only with kind 1.
class CNotifyPacket : public Packet<CNotifyPacket, ServerPacketCode(172)> {
public:
    uint32_t kind = 0;
    uint64_t key = 0;

    using S = CNotifyPacket;
    // The condition looks at the kind already in the packet, so kind has to stand ahead of it in
    // the list for a reader to have it in time. Kind 1 makes a 12-byte body; kind 2 makes 4 bytes
    // even when key is set. Code using key must check kind first.
    static constexpr auto fields = wire::fields(&S::kind, wire::when(&S::kind, wire::is(1), &S::key));
};

class CLogFlushPacket : public FieldlessPacket<CLogFlushPacket, ServerPacketCode(174)> {};

// ---- users, friends and characters ----

class CAddUserPacket : public Packet<CAddUserPacket, ServerPacketCode(120)> {
public:
    uint32_t userValue = 0;
    CBqUserInfo user;

    using S = CAddUserPacket;
    // The user record travels as a nested frame of its own after the dword, not as loose fields of
    // this body.
    static constexpr auto fields = wire::fields(&S::userValue, &S::user);
};

class CDeleteUserPacket : public Packet<CDeleteUserPacket, ServerPacketCode(121)> {
public:
    uint32_t userValue = 0;
    uint64_t userKey = 0;

    using S = CDeleteUserPacket;
    static constexpr auto fields = wire::fields(&S::userValue, &S::userKey);
};

class CCheckFriendPacket : public Packet<CCheckFriendPacket, ServerPacketCode(152)> {
public:
    uint32_t value1 = 0;
    CZTFixedString<32> name1;
    uint32_t value2 = 0;
    CZTFixedString<32> name2;
    uint32_t value3 = 0;
    uint64_t key = 0;

    using S = CCheckFriendPacket;
    // Values and names alternate on the wire, which is why they are separate members and not
    // arrays. Grouping them would change the order.
    static constexpr auto fields =
        wire::fields(&S::value1, &S::name1, &S::value2, &S::name2, &S::value3, &S::key);
};

class CCheckUserLoginPacket : public Packet<CCheckUserLoginPacket, ServerPacketCode(160)> {
public:
    CZTFixedString<32> loginId;
    uint32_t value = 0;

    using S = CCheckUserLoginPacket;
    static constexpr auto fields = wire::fields(&S::loginId, &S::value);
};

// The same four-dword body as code 100; only the packet code tells the two apart.
class CRemoveVirtualUserPacket : public ValuesPacket<CRemoveVirtualUserPacket, ServerPacketCode(166), 4> {};

class CRemoveVirtualFriendPacket : public Packet<CRemoveVirtualFriendPacket, ServerPacketCode(167)> {
public:
    uint32_t values[5] = {};
    CZTFixedString<32> name;
    // Kept apart from the first five values because the name travels between them.
    uint32_t lastValues[2] = {};

    using S = CRemoveVirtualFriendPacket;
    static constexpr auto fields = wire::fields(&S::values, &S::name, &S::lastValues);
};

class CRejectedUserPacket : public Packet<CRejectedUserPacket, ServerPacketCode(173)> {
public:
    uint32_t value = 0;
    CZTRejectedUser blockedUser;

    using S = CRejectedUserPacket;
    static constexpr auto fields = wire::fields(&S::value, &S::blockedUser);
};

// Administration of friends and of characters, which differ in their data's size alone: kind 10
// carries a text, every other kind a block of data.
template <class D, ServerPacketCode kPacketCode, uint32_t kDataSize>
class ManagePacket : public Packet<D, kPacketCode> {
public:
    // The one kind that selects the text form. Every other number, 0 included, selects the data
    // form.
    static constexpr uint32_t kTextKind = 10;
    uint32_t kind = 0;
    uint32_t values[2] = {};
    uint32_t textValue = 0;
    CZTFixedString<1024> text;
    uint32_t dataValues[3] = {};
    std::vector<uint8_t> data;

    using S = ManagePacket;
    // Both forms have their members in the object at once, but only the chosen one is written.
    // Kind 10 sends kind, two values, textValue and text; kind 11 sends kind, two values, three
    // dataValues and the block. The kind must stay ahead of the choice, since a reader picks the
    // form by it.
    static constexpr auto fields =
        wire::fields(&S::kind, &S::values,
                     wire::either(&S::kind, wire::is(kTextKind), wire::fields(&S::textValue, &S::text),
                                  wire::fields(&S::dataValues, wire::blob<kDataSize>(&S::data))));
};

// The last argument is the most data a reader keeps. A block of 3000 bytes is accepted by both
// classes but leaves 576 bytes here and 2000 in the character packet.
class CFriendManagePacket : public ManagePacket<CFriendManagePacket, ServerPacketCode(156), 576> {};
class CCharacterManagePacket : public ManagePacket<CCharacterManagePacket, ServerPacketCode(157), 2000> {};

// ---- sessions and guilds ----

class CCheckSessionKeyPacket : public Packet<CCheckSessionKeyPacket, ServerPacketCode(151)> {
public:
    uint64_t keys[3] = {};
    uint32_t values[2] = {};
    CZTFixedString<32> name;
    uint32_t lastValue = 0;

    using S = CCheckSessionKeyPacket;
    // The three keys are 64-bit and the values 32-bit, so the name starts after 24 + 8 = 32 bytes.
    static constexpr auto fields = wire::fields(&S::keys, &S::values, &S::name, &S::lastValue);
};

// The wire form of the file packets' request for a part and acknowledgement.
class CCheckSessionOnPacket : public ValuesPacket<CCheckSessionOnPacket, ServerPacketCode(165), 2> {};

class CGuildMemberStatusPacket : public Packet<CGuildMemberStatusPacket, ServerPacketCode(123)> {
public:
    uint64_t guildKey = 0;
    uint32_t status = 0;
    CZTGuildMemberInfo member;

    using S = CGuildMemberStatusPacket;
    // The member record is a nested frame, placed after the guild key and the status.
    static constexpr auto fields = wire::fields(&S::guildKey, &S::status, &S::member);
};

// Only kind 2 carries the room's place.
class CGuildDefaultChatRoomInfoPacket : public Packet<CGuildDefaultChatRoomInfoPacket, ServerPacketCode(130)> {
public:
    uint32_t kind = 0;
    uint64_t guildKey = 0;
    uint32_t roomValue = 0;
    CZTFixedString<32> host;
    uint16_t port = 0;
    uint32_t lastValue = 0;

    using S = CGuildDefaultChatRoomInfoPacket;
    // The guild key stands outside the condition and travels with every kind. For a kind other
    // than 2 the body ends after it, at 12 bytes, whatever the room members hold.
    static constexpr auto fields = wire::fields(
        &S::kind, &S::guildKey, wire::when(&S::kind, wire::is(2), &S::roomValue, &S::host, &S::port, &S::lastValue));
};

// ---- notes ----

struct NoteRecipient {
    CZTFixedString<32> name;

    using S = NoteRecipient;
    // The wrapper gives the list an element type with fields of its own and adds nothing to the
    // wire: recipients follow each other as bare texts, without a frame around each.
    static constexpr auto fields = wire::fields(&S::name);
};

// kZlibPacket adds compression to the usual scrambling.
class CMassiveNotePacket : public Packet<CMassiveNotePacket, ServerPacketCode(153), kZlibPacket> {
public:
    // Unlike a blob's bound, this one refuses: a count of 1001 fails the whole read and leaves
    // recipients empty.
    static constexpr uint32_t kMaxRecipients = 1000;
    CZTFixedString<32> senderName;
    CZTNoteInfo note;
    std::vector<NoteRecipient> recipients;
    uint8_t flag = 0;

    using S = CMassiveNotePacket;
    // The count is a 16-bit value, which easily holds the limit of 1000. The flag comes after the
    // list, so its position depends on the recipients.
    static constexpr auto fields = wire::fields(&S::senderName, &S::note,
                                                wire::list<uint16_t, kMaxRecipients>(&S::recipients), &S::flag);
};

using ServerSidePackets =
    WireList<CRegisterLoginServerPacket, CLoginServerInfoPacket, CLSGeneralMessagePacket, CRegisterSessionServerPacket,
             CServerStatInfoPacket, CRequestServerConfigPacket, CServerManagePacket, CGSGeneralPacket, CNotifyPacket,
             CLogFlushPacket, CAddUserPacket, CDeleteUserPacket, CCheckFriendPacket, CCheckUserLoginPacket,
             CRemoveVirtualUserPacket, CRemoveVirtualFriendPacket, CRejectedUserPacket, CFriendManagePacket,
             CCharacterManagePacket, CCheckSessionKeyPacket, CCheckSessionOnPacket, CGuildMemberStatusPacket,
             CGuildDefaultChatRoomInfoPacket, CMassiveNotePacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CRegisterLoginServerPacket);
// One line for each class of ServerSidePackets, in the list's order. A class added to the list
// needs its line here as well; the shared templates above have none, as only the finished classes
// are registered.
QUOR_PACKET_INSTANCE(CLoginServerInfoPacket);
QUOR_PACKET_INSTANCE(CLSGeneralMessagePacket);
QUOR_PACKET_INSTANCE(CRegisterSessionServerPacket);
QUOR_PACKET_INSTANCE(CServerStatInfoPacket);
QUOR_PACKET_INSTANCE(CRequestServerConfigPacket);
QUOR_PACKET_INSTANCE(CServerManagePacket);
QUOR_PACKET_INSTANCE(CGSGeneralPacket);
QUOR_PACKET_INSTANCE(CNotifyPacket);
QUOR_PACKET_INSTANCE(CLogFlushPacket);
QUOR_PACKET_INSTANCE(CAddUserPacket);
QUOR_PACKET_INSTANCE(CDeleteUserPacket);
QUOR_PACKET_INSTANCE(CCheckFriendPacket);
QUOR_PACKET_INSTANCE(CCheckUserLoginPacket);
QUOR_PACKET_INSTANCE(CRemoveVirtualUserPacket);
QUOR_PACKET_INSTANCE(CRemoveVirtualFriendPacket);
QUOR_PACKET_INSTANCE(CRejectedUserPacket);
QUOR_PACKET_INSTANCE(CFriendManagePacket);
QUOR_PACKET_INSTANCE(CCharacterManagePacket);
QUOR_PACKET_INSTANCE(CCheckSessionKeyPacket);
QUOR_PACKET_INSTANCE(CCheckSessionOnPacket);
QUOR_PACKET_INSTANCE(CGuildMemberStatusPacket);
QUOR_PACKET_INSTANCE(CGuildDefaultChatRoomInfoPacket);
QUOR_PACKET_INSTANCE(CMassiveNotePacket);
