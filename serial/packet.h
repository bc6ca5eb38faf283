// Packet classes from one declaration. A packet derives through Packet<D, code> and lists its body
// fields once, in wire order, as a call or a record does:
//
//     class CFileAckPacket : public Packet<CFileAckPacket, ServerPacketCode(60)> {
//     public:
//         uint32_t fileId = 0, offset = 0;
//         using S = CFileAckPacket;
//         static constexpr auto fields = wire::fields(&S::fileId, &S::offset);
//     };
//
// The code's type picks the protocol's base of infra/packet.h (ServerPacketCode: CSPacket, with the
// class's record; AuthPacketCode: CUPacket), which keeps the frame, the sealing flags and the
// references; Serialize and Deserialize come from the list (serial/packet_codec.h). A third argument
// seals the class otherwise than the defaults: kPlainPacket (sent unscrambled), kZlibPacket
// (compressed where that pays, from 1401 plain bytes on). A class with versions may declare
//
//     static constexpr uint32_t kDefaultVersion = 9;   a `version` of 0 stands for it, both ways
//     uint32_t WireCode() const;                       the code its frame carries, set by Serialize
//
// and join its list again under another code as a PacketAlias (an older version's code, which makes
// an object of that version). A list of packet classes feeds WireFactory<Root, Code, WireList<...>>
// (serial/wire_factory.h) for Create, Visit and the dispatch to a side; CreatePacket<Factory> is its
// create function in the form the packet transports take.
#pragma once

#include <cstdint>
#include <type_traits>

#include "infra/packet.h"
#include "infra/smart_stream.h"
#include "serial/packet_codec.h"
#include "serial/wire.h"
#include "serial/wire_instances.h"

// The protocol base of a packet code type.
template <class Code>
struct PacketFamily;
template <>
struct PacketFamily<ServerPacketCode> {
    using Root = CSPacket;
};
template <>
struct PacketFamily<AuthPacketCode> {
    using Root = CUPacket;
};

// Sealing that differs from the packet bases' defaults (scrambled, not compressed). Serialize applies
// it, so it holds whatever the fields were set to before.
struct PacketSealing {
    bool compress = false;
    bool scramble = true;
};
inline constexpr PacketSealing kPlainPacket{false, false};
inline constexpr PacketSealing kZlibPacket{true, true};

namespace wire_detail {

template <class D, class Root>
struct PacketBase {
    using type = Root;
};
template <class D>
struct PacketBase<D, CSPacket> {
    using type = RtciClass<D, CSPacket>;
};

}  // namespace wire_detail

template <class D, auto kPacketCode, PacketSealing kSealing = PacketSealing{}>
class Packet
    : public wire_detail::PacketBase<D, typename PacketFamily<decltype(kPacketCode)>::Root>::type {
    using Base = typename wire_detail::PacketBase<D, typename PacketFamily<decltype(kPacketCode)>::Root>::type;

public:
    using CodeType = decltype(kPacketCode);
    using Root = typename PacketFamily<CodeType>::Root;
    static constexpr CodeType kCode = kPacketCode;

    Packet() : Base(uint32_t(kPacketCode)) {}

    static constexpr PacketSealing kPacketSealing = kSealing;

    void Serialize(COSmartStream& out) override;
    bool Deserialize(CISmartStream& in) override;
    // Nothing for a class without fields; else by the packet size rule, or the bound of the classes
    // sent compressed.
    uint32_t MaxPlainBody() const override {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(D::fields)>, wire::FieldList<>>) return 0;
        else return kSealing.compress ? kMaxCompressedPlainBody : kMaxUncompressedPlainBody;
    }

    // Equal body fields, as a round trip must keep them.
    friend bool operator==(const D& a, const D& b) { return wire::EqualValues<D>(a, b); }

private:
    static void SettleVersion(D& self) {
        if constexpr (requires { D::kDefaultVersion; }) {
            if (self.version == 0) self.version = D::kDefaultVersion;
        }
    }
};

template <class D, auto kPacketCode, PacketSealing kSealing>
void Packet<D, kPacketCode, kSealing>::Serialize(COSmartStream& out) {
    D& self = static_cast<D&>(*this);
    SettleVersion(self);
    if constexpr (requires { self.WireCode(); }) this->code = self.WireCode();
    if constexpr (kSealing.compress) this->compress = 1;
    if constexpr (!kSealing.scramble) this->scramble = 0;
    wire::WritePacketBody(self, out);
}

template <class D, auto kPacketCode, PacketSealing kSealing>
bool Packet<D, kPacketCode, kSealing>::Deserialize(CISmartStream& in) {
    D& self = static_cast<D&>(*this);
    SettleVersion(self);
    return wire::ReadPacketBody(self, in);
}

// Instantiated once, with the packet list's source (serial/wire_instances.h says how).
#ifdef QUOR_INSTANTIATE_PACKETS
#define QUOR_PACKET_EXTERN
#else
#define QUOR_PACKET_EXTERN extern
#endif
#define QUOR_PACKET_INSTANCE(D)                              \
    template <>                                              \
    inline constexpr bool kWireInstantiatedOnce<D> = true;   \
    QUOR_PACKET_EXTERN template class Packet<D, D::kCode, D::kPacketSealing>

// Class P again under another code of its list: a new object carries that code and is made ready
// for it by `kPrepare` (for an older version's code, that version).
template <class P, auto kAliasCode, void (*kPrepare)(P&)>
class PacketAlias : public P {
public:
    static constexpr decltype(kAliasCode) kCode = kAliasCode;
    PacketAlias() {
        this->code = uint32_t(kAliasCode);
        kPrepare(*this);
    }
};

// A new packet of the code's class in the list of the factory, holding its creator's reference; null
// for a code without a class or when there is no memory.
template <class Factory>
typename Factory::BaseType* CreatePacket(uint32_t code) {
    return Factory::Create(typename Factory::CodeType(code)).release();
}
