// The auth server's packets: one class per message, each body one list of its fields in wire order
// (smart-stream values: u8, u16, u32 little-endian, u64 high dword first, texts as a u16 count and
// the units). A text of capacity N keeps at most N - 1 units and skips the rest on reading.
//
// Versioned classes keep their version first. A version of 0 stands for the default both ways;
// older versions travel under older codes (WireCode), and the factory makes an object of such a
// version for each older code. A received body whose version word does not travel under the
// frame's code is refused, as is a body cut short or with values of other types.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/packet_kinds.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

// A packet whose version picks its code: refuses a version word the frame's code does not carry.
template <class D, auto kPacketCode>
class VersionedAuthPacket : public Packet<D, kPacketCode> {
public:
    bool Deserialize(CISmartStream& in) override {
        if (!Packet<D, kPacketCode>::Deserialize(in)) return false;
        const D& self = static_cast<const D&>(*this);
        return self.version != 0 && self.WireCode() == this->code;
    }
};

// ---- security login ----

class CUSecurityLoginCNRequestPacket : public Packet<CUSecurityLoginCNRequestPacket, AuthPacketCode(18)> {
public:
    CZTFixedString<1001> passport;
    CZTFixedString<257> answer;
    using S = CUSecurityLoginCNRequestPacket;
    static constexpr auto fields = wire::fields(&S::passport, &S::answer);
};

class CUSecurityLoginCNReplyPacket : public Packet<CUSecurityLoginCNReplyPacket, AuthPacketCode(19)> {
public:
    uint32_t result = 0;
    CZTFixedString<4096> text;
    using S = CUSecurityLoginCNReplyPacket;
    static constexpr auto fields = wire::fields(&S::result, &S::text);
};

// ---- session update and sign-in by session ----

class CUUpdateSession2Packet : public VersionedAuthPacket<CUUpdateSession2Packet, AuthPacketCode(24)> {
public:
    static constexpr uint32_t kDefaultVersion = 2;
    // Version 1 is the passport alone, under 21 for a keep-alive and 23 for a sign-in.
    uint32_t WireCode() const { return version >= 2 ? 24 : flag ? 23 : 21; }

    uint32_t version = 0;
    uint8_t flag = 0;  // 1 sign-in by session, 0 keep-alive
    uint32_t gameCode = 0;
    CZTFixedString<257> machineId;
    CZTFixedString<1001> passport;
    using S = CUUpdateSession2Packet;
    static constexpr auto fields = wire::fields(
        wire::when(&S::version, wire::at_least(2), &S::version, &S::flag, &S::gameCode, &S::machineId), &S::passport);
};

class CUUpdateSessionReplyPacket : public Packet<CUUpdateSessionReplyPacket, AuthPacketCode(22)> {
public:
    uint32_t result = 0;
    CZTFixedString<4096> text;
    CZTFixedString<1001> passport;
    uint32_t number1 = 0;
    uint32_t number2 = 0;
    uint32_t keepAliveInterval = 0;  // seconds
    using S = CUUpdateSessionReplyPacket;
    static constexpr auto fields =
        wire::fields(&S::result, &S::text, &S::passport, &S::number1, &S::number2, &S::keepAliveInterval);
};

// ---- old-fashion account info ----

class CURequestOldFashionInfoPacket : public Packet<CURequestOldFashionInfoPacket, AuthPacketCode(45)> {
public:
    CZTFixedString<1001> passport;
    using S = CURequestOldFashionInfoPacket;
    static constexpr auto fields = wire::fields(&S::passport);
};

class CURequestOldFashionInfoReplyPacket : public Packet<CURequestOldFashionInfoReplyPacket, AuthPacketCode(46)> {
public:
    uint32_t result = 0;
    CZTFixedString<4096> unusedText;
    CZTFixedString<4096> text;
    CZTFixedString<25> name;
    uint32_t userOid = 0;
    uint16_t age = 0;
    uint8_t profileByte = 0;
    uint32_t number = 0;
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    using S = CURequestOldFashionInfoReplyPacket;
    static constexpr auto fields = wire::fields(&S::result, &S::unusedText, &S::text, &S::name, &S::userOid, &S::age,
                                                &S::profileByte, &S::number, &S::value1, &S::value2);
};

// ---- game token ----

class CUGameTokenRequest2Packet : public Packet<CUGameTokenRequest2Packet, AuthPacketCode(49)> {
public:
    uint8_t kind = 2;
    uint32_t gameCode = 0;
    CZTFixedString<1001> passport;
    CZTFixedString<257> machineId;
    CZTFixedString<33> text;
    using S = CUGameTokenRequest2Packet;
    static constexpr auto fields = wire::fields(&S::kind, &S::gameCode, &S::passport, &S::machineId, &S::text);
};

class CUGameTokenReply2Packet : public Packet<CUGameTokenReply2Packet, AuthPacketCode(50)> {
public:
    CZTFixedString<1001> passport;  // the passport for the game
    uint32_t result = 0;
    uint32_t number = 0;
    CZTFixedString<4096> token;
    uint64_t value = 0;
    CZTFixedString<33> text;
    using S = CUGameTokenReply2Packet;
    static constexpr auto fields =
        wire::fields(&S::passport, &S::result, &S::number, &S::token, &S::value, &S::text);
};

// ---- sign-in ----

class CUSignInPacket : public VersionedAuthPacket<CUSignInPacket, AuthPacketCode(51)> {
public:
    static constexpr uint32_t kDefaultVersion = 9;
    uint32_t WireCode() const {
        static constexpr uint32_t kOlder[] = {0, 11, 15, 16, 20};
        return version >= 5 ? 51 : kOlder[version];
    }

    uint32_t version = 0;
    CZTFixedString<257> id;
    CZTFixedString<129> password;
    CZTFixedString<16> text16;
    uint32_t gameCode = 0;
    uint32_t countryCode = 0;
    uint32_t areaCode = 0;
    CZTFixedString<1025> text1025;
    uint32_t number = 0;
    CZTFixedString<257> machineId;
    uint32_t cryptorVersion = 0;
    CZTFixedString<513> extraText;
    using S = CUSignInPacket;
    // Version 4 carries its version word but reads it as 4 whatever it says.
    static constexpr auto fields = wire::fields(
        wire::either(&S::version, wire::is(4), wire::fields(wire::dropped(&S::version)),
                     wire::fields(wire::when(&S::version, wire::at_least(5), &S::version))),
        &S::id, &S::password, &S::text16, &S::gameCode, &S::countryCode,
        wire::when(&S::version, wire::at_least(2), &S::areaCode),
        wire::when(&S::version, wire::between(4, 5), &S::text1025),
        wire::when(&S::version, wire::at_least(5), &S::number),
        wire::when(&S::version, wire::at_least(6), &S::machineId),
        wire::when(&S::version, wire::at_least(7), &S::cryptorVersion),
        wire::when(&S::version, wire::at_least(8), &S::extraText));
};

class CUSignInReplyPacket : public VersionedAuthPacket<CUSignInReplyPacket, AuthPacketCode(52)> {
public:
    static constexpr uint32_t kDefaultVersion = 9;
    uint32_t WireCode() const { return version >= 5 ? 52 : version == 3 ? 17 : 12; }

    static constexpr uint32_t kFlagSecurityLogin = 2;

    uint32_t version = 0;
    uint32_t result = 0;
    CZTFixedString<4096> text;
    CZTFixedString<1001> passport;
    uint32_t number = 0;
    uint32_t flags = 0;
    uint32_t keepAliveInterval = 0;  // seconds
    CZTFixedString<257> message;     // a decimal code, "#" and a text
    uint32_t finalNumber = 0;
    using S = CUSignInReplyPacket;
    static constexpr auto fields = wire::fields(
        wire::when(&S::version, wire::at_least(5), &S::version), &S::result, &S::text, &S::passport, &S::number,
        &S::flags, &S::keepAliveInterval, wire::when(&S::version, wire::is(3) || wire::at_least(5), &S::message),
        wire::when(&S::version, wire::at_least(9), &S::finalNumber));
};

// ---- sign-out ----

class CUSignOutPacket : public VersionedAuthPacket<CUSignOutPacket, AuthPacketCode(53)> {
public:
    static constexpr uint32_t kDefaultVersion = 2;
    uint32_t WireCode() const { return version >= 2 ? 53 : 13; }

    uint32_t version = 0;
    CZTFixedString<1001> passport;
    uint32_t gameCode = 0;
    using S = CUSignOutPacket;
    static constexpr auto fields = wire::fields(wire::when(&S::version, wire::at_least(2), &S::version),
                                                &S::passport, wire::when(&S::version, wire::at_least(2), &S::gameCode));
};

class CUSignOutReplyPacket : public VersionedAuthPacket<CUSignOutReplyPacket, AuthPacketCode(54)> {
public:
    static constexpr uint32_t kDefaultVersion = 2;
    uint32_t WireCode() const { return version >= 2 ? 54 : 14; }

    uint32_t version = 0;
    uint32_t result = 0;
    CZTFixedString<4096> text;
    using S = CUSignOutReplyPacket;
    static constexpr auto fields =
        wire::fields(wire::when(&S::version, wire::at_least(2), &S::version), &S::result, &S::text);
};

// ---- password hash key ----

class CUGetPasswordHashKeyPacket : public Packet<CUGetPasswordHashKeyPacket, AuthPacketCode(55)> {
public:
    static constexpr auto fields = wire::fields();
};

class CUGetPasswordHashKeyReplyPacket : public Packet<CUGetPasswordHashKeyReplyPacket, AuthPacketCode(56)> {
public:
    CZTFixedString<65> hashKey;
    using S = CUGetPasswordHashKeyReplyPacket;
    static constexpr auto fields = wire::fields(&S::hashKey);
};

// ---- PC-bang login ----

class CUPCBangLoginPacket : public Packet<CUPCBangLoginPacket, AuthPacketCode(57)> {
public:
    CZTFixedString<10> pcBangText;
    uint32_t gameCode = 0;
    CZTFixedString<257> machineId;
    using S = CUPCBangLoginPacket;
    static constexpr auto fields = wire::fields(&S::pcBangText, &S::gameCode, &S::machineId);
};

class CUPCBangLoginReplyPacket : public Packet<CUPCBangLoginReplyPacket, AuthPacketCode(58)> {
public:
    uint32_t result = 0;
    CZTFixedString<4096> text;
    CZTFixedString<1001> passport;
    uint32_t keepAliveInterval = 0;  // seconds
    using S = CUPCBangLoginReplyPacket;
    static constexpr auto fields = wire::fields(&S::result, &S::text, &S::passport, &S::keepAliveInterval);
};

// ---- the older codes and the factory ----

namespace auth_packet_detail {
template <class P, uint32_t kVersion>
void SetVersion(P& p) {
    p.version = kVersion;
}
template <uint8_t kFlag>
void SetSessionV1(CUUpdateSession2Packet& p) {
    p.version = 1;
    p.flag = kFlag;
}
}  // namespace auth_packet_detail

template <uint32_t kCode, uint32_t kVersion, class P>
using AuthVersionAlias = PacketAlias<P, AuthPacketCode(kCode), &auth_packet_detail::SetVersion<P, kVersion>>;

using CUSignInPacketV1 = AuthVersionAlias<11, 1, CUSignInPacket>;
using CUSignInPacketV2 = AuthVersionAlias<15, 2, CUSignInPacket>;
using CUSignInPacketV3 = AuthVersionAlias<16, 3, CUSignInPacket>;
using CUSignInPacketV4 = AuthVersionAlias<20, 4, CUSignInPacket>;
using CUSignInReplyPacketV1 = AuthVersionAlias<12, 1, CUSignInReplyPacket>;
using CUSignInReplyPacketV3 = AuthVersionAlias<17, 3, CUSignInReplyPacket>;
using CUSignOutPacketV1 = AuthVersionAlias<13, 1, CUSignOutPacket>;
using CUSignOutReplyPacketV1 = AuthVersionAlias<14, 1, CUSignOutReplyPacket>;
using CUKeepAlivePacketV1 =
    PacketAlias<CUUpdateSession2Packet, AuthPacketCode(21), &auth_packet_detail::SetSessionV1<0>>;
using CUSignInBySessionPacketV1 =
    PacketAlias<CUUpdateSession2Packet, AuthPacketCode(23), &auth_packet_detail::SetSessionV1<1>>;

// Every code the auth client sends or receives: the one list of the factory.
using AuthPackets = WireList<CUSignInPacketV1, CUSignInReplyPacketV1, CUSignOutPacketV1, CUSignOutReplyPacketV1,
                             CUSignInPacketV2, CUSignInPacketV3, CUSignInReplyPacketV3, CUSecurityLoginCNRequestPacket,
                             CUSecurityLoginCNReplyPacket, CUSignInPacketV4, CUKeepAlivePacketV1,
                             CUUpdateSessionReplyPacket, CUSignInBySessionPacketV1, CUUpdateSession2Packet,
                             CURequestOldFashionInfoPacket, CURequestOldFashionInfoReplyPacket,
                             CUGameTokenRequest2Packet, CUGameTokenReply2Packet, CUSignInPacket, CUSignInReplyPacket,
                             CUSignOutPacket, CUSignOutReplyPacket, CUGetPasswordHashKeyPacket,
                             CUGetPasswordHashKeyReplyPacket, CUPCBangLoginPacket, CUPCBangLoginReplyPacket>;

using CUPacketFactory = WireFactory<CUPacket, AuthPacketCode, AuthPackets>;

// The socket's create function: a new packet of the code's class holding its creator's reference,
// or null for a code without one.
CUPacket* CreateAuthPacket(uint32_t code);

// Holder of one outgoing packet: the packet with its default version and the first reference,
// released when the holder goes. Null when there was no memory.
template <class P>
class CUPacketRef {
public:
    CUPacketRef() : packet_(new (std::nothrow) P()) {}
    ~CUPacketRef() {
        if (packet_) packet_->Release();
    }
    CUPacketRef(const CUPacketRef&) = delete;
    CUPacketRef& operator=(const CUPacketRef&) = delete;

    P* get() const { return packet_; }
    P* operator->() const { return packet_; }
    explicit operator bool() const { return packet_ != nullptr; }

private:
    P* packet_;
};
