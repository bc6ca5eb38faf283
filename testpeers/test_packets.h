// Packets for transport tests and benchmarks, in both protocols' bases (AuthPacketCode: CUPacket,
// ServerPacketCode: CSPacket), and the lists that know only them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/records/category.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

namespace qpeer {

// A dword and a text.
template <class Code>
class TextPacketOf : public Packet<TextPacketOf<Code>, Code(18)> {
public:
    uint32_t number = 0;
    std::u16string text;

    using S = TextPacketOf;
    static constexpr auto fields = wire::fields(&S::number, &S::text);
};

// No fields.
template <class Code>
class EmptyPacketOf : public Packet<EmptyPacketOf<Code>, Code(19)> {
    using Base = Packet<EmptyPacketOf<Code>, Code(19)>;

public:
    static constexpr auto fields = wire::fields();

    // Counts the runs for the transport tests (a body-less frame is never deserialized); the body
    // itself is the declared one.
    bool Deserialize(CISmartStream& in) override {
        ++deserialized;
        return Base::Deserialize(in);
    }
    int deserialized = 0;
};

// One blob, for bulk transfer.
template <class Code>
class BlobPacketOf : public Packet<BlobPacketOf<Code>, Code(20)> {
public:
    std::vector<uint8_t> data;

    using S = BlobPacketOf;
    static constexpr auto fields = wire::fields(wire::blob<0xFFFF>(&S::data));
};

// One member of a session, inline in the list below.
struct TestMember {
    uint32_t gameCode = 0;
    uint8_t state = 0;
    using S = TestMember;
    static constexpr auto fields = wire::fields(&S::gameCode, &S::state);
};

// The shapes of a typical server packet: integers, a bounded and a whole text, a counted list, a
// record, a blob and a tail from version 2 on.
template <class Code>
class MixedPacketOf : public Packet<MixedPacketOf<Code>, Code(21)> {
public:
    uint32_t sessionId = 0;
    CZTFixedString<32> sender;
    std::u16string message;
    std::vector<TestMember> members;
    CZTCategoryInfo category;
    std::vector<uint8_t> extra;
    uint16_t version = 0;
    uint64_t stamp = 0;

    using S = MixedPacketOf;
    static constexpr auto fields =
        wire::fields(&S::sessionId, &S::sender, &S::message, wire::list<uint16_t, 64>(&S::members), &S::category,
                     wire::blob<256>(&S::extra), &S::version, wire::when(&S::version, wire::at_least(2), &S::stamp));
};

using TestTextPacket = TextPacketOf<AuthPacketCode>;
using TestEmptyPacket = EmptyPacketOf<AuthPacketCode>;
using TestBlobPacket = BlobPacketOf<AuthPacketCode>;
using TestMixedPacket = MixedPacketOf<AuthPacketCode>;
using TestServerTextPacket = TextPacketOf<ServerPacketCode>;
using TestServerEmptyPacket = EmptyPacketOf<ServerPacketCode>;
using TestServerBlobPacket = BlobPacketOf<ServerPacketCode>;
using TestServerMixedPacket = MixedPacketOf<ServerPacketCode>;

using TestPacketFactory = WireFactory<CUPacket, AuthPacketCode,
                                      WireList<TestTextPacket, TestEmptyPacket, TestBlobPacket, TestMixedPacket>>;
using TestServerPacketFactory =
    WireFactory<CSPacket, ServerPacketCode,
                WireList<TestServerTextPacket, TestServerEmptyPacket, TestServerBlobPacket, TestServerMixedPacket>>;

// The codes above; null for any other.
CUPacket* CreateTestPacket(uint32_t code);
CSPacket* CreateTestServerPacket(uint32_t code);

}  // namespace qpeer
