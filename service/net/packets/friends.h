// Packets of the friend list on the main connection: the list in chunks, changes of real and
// virtual friends, friend requests and their answers, and categories.
//
//   20 friend list          chunk count u32 | chunk index u32 (from 1) | chunk blob(60000)
//                           | sealed length u32 (of the joined chunks, a sealed stream)
//   21 real friend info     change mask u32 (0x4 status, 0x8 addresses) | friend record
//   22 virtual friend info  change kind u32 (1 block, 128 memo) | friend record
//   23 request new friend   request value u32 | login id text(32) | value 1 u32 | requester values
//                           2 x u32 | target values 2 x u32 | requester name text(32)
//                           | target name text(32) | value 2 u32 | message text(256) | flag u8
//   24 confirm new friend   3 x u32, the answer call's values (its answer byte widened)
//   25 category info        kind u32 | kinds 1-3: sub-kind u32 | category record | flag u8
//                           | kinds 4-6: category code u32 | friend key u64 | 2 x u32 | friend id
//                           low u32, high u32 | kind 6: target category code u32 | flag u8
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/packet_kinds.h"
#include "serial/records/category.h"
#include "serial/records/friend.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

class CFriendListPacket : public Packet<CFriendListPacket, ServerPacketCode(20)> {
public:
    static constexpr uint32_t kChunkSize = 60000;

    uint32_t chunkCount = 0;
    uint32_t chunkIndex = 0;
    std::vector<uint8_t> chunk;
    uint32_t sealedLength = 0;  // as the server states it; the receiver checks it against what it joined

    using S = CFriendListPacket;
    static constexpr auto fields =
        wire::fields(&S::chunkCount, &S::chunkIndex, wire::blob<kChunkSize>(&S::chunk), &S::sealedLength);
};

class CRealFriendInfoPacket : public Packet<CRealFriendInfoPacket, ServerPacketCode(21)> {
public:
    uint32_t changeMask = 0;
    CZTRealFriendInfo friendInfo;

    using S = CRealFriendInfoPacket;
    static constexpr auto fields = wire::fields(&S::changeMask, &S::friendInfo);
};

class CVirtualFriendInfoPacket : public Packet<CVirtualFriendInfoPacket, ServerPacketCode(22)> {
public:
    uint32_t changeKind = 0;
    CZTVirtualFriendInfo friendInfo;

    using S = CVirtualFriendInfoPacket;
    static constexpr auto fields = wire::fields(&S::changeKind, &S::friendInfo);
};

// The service sends it with the request value 0 and both names empty; the server fills them.
class CRequestNewFriendPacket : public Packet<CRequestNewFriendPacket, ServerPacketCode(23)> {
public:
    uint32_t requestValue = 0;
    CZTFixedString<32> loginID;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t requesterValues[2] = {};
    CZTFixedString<32> requesterName;
    uint32_t targetValues[2] = {};
    CZTFixedString<32> targetName;
    CZTFixedString<256> message;
    uint8_t flag = 0;

    using S = CRequestNewFriendPacket;
    static constexpr auto fields =  // the target values travel before the requester name
        wire::fields(&S::requestValue, &S::loginID, &S::value1, &S::requesterValues, &S::targetValues,
                     &S::requesterName, &S::targetName, &S::value2, &S::message, &S::flag);
};

class CConfirmNewFriendPacket : public Packet<CConfirmNewFriendPacket, ServerPacketCode(24)> {
public:
    uint32_t requestValue = 0;
    uint32_t answer = 0;
    uint32_t thirdValue = 0;

    using S = CConfirmNewFriendPacket;
    static constexpr auto fields = wire::fields(&S::requestValue, &S::answer, &S::thirdValue);
};

// Kinds 1 add, 2 delete and 3 change a category (sub-kind for 3: 1 name, 2 property, 4 allow type);
// 4 add a virtual friend to a category, 5 remove it, 6 move it to the target category. Other kinds
// carry only the kind.
class CCategoryInfoPacket : public Packet<CCategoryInfoPacket, ServerPacketCode(25)> {
public:
    uint32_t kind = 0;
    uint32_t subKind = 0;
    CZTCategoryInfo category;  // kinds 4-6 send only its code
    // The virtual friend's four-part key and 64-bit id as they travel: the key's first two parts as
    // one u64, its last two as two dwords, and the id as two dwords, low first.
    uint64_t friendKey = 0;
    uint32_t friendKeyParts[2] = {};
    uint64_t friendId = 0;
    uint32_t targetCategoryCode = 0;
    uint8_t flag = 0;

    using S = CCategoryInfoPacket;
    static constexpr auto fields = wire::fields(
        &S::kind, wire::when(&S::kind, wire::is(1, 2, 3), &S::subKind, &S::category, &S::flag),
        wire::when(&S::kind, wire::is(4, 5, 6), wire::within(&S::category, &CZTCategoryInfo::categoryCode),
                   &S::friendKey, &S::friendKeyParts, wire::low_dword_first(&S::friendId),
                   wire::when(&S::kind, wire::is(6), &S::targetCategoryCode), &S::flag));
};

using FriendPackets = WireList<CFriendListPacket, CRealFriendInfoPacket, CVirtualFriendInfoPacket,
                               CRequestNewFriendPacket, CConfirmNewFriendPacket, CCategoryInfoPacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CFriendListPacket);
QUOR_PACKET_INSTANCE(CRealFriendInfoPacket);
QUOR_PACKET_INSTANCE(CVirtualFriendInfoPacket);
QUOR_PACKET_INSTANCE(CRequestNewFriendPacket);
QUOR_PACKET_INSTANCE(CConfirmNewFriendPacket);
QUOR_PACKET_INSTANCE(CCategoryInfoPacket);
