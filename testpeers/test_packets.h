// Auth-style packets for transport tests and benchmarks, and the factory that knows only them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/packet.h"
#include "serial/wire_factory.h"

namespace qpeer {

// A dword and a text.
class TestTextPacket : public Packet<TestTextPacket, AuthPacketCode(18)> {
public:
    uint32_t number = 0;
    std::u16string text;

    using S = TestTextPacket;
    static constexpr auto fields = wire::fields(&S::number, &S::text);
};

// No fields.
class TestEmptyPacket : public Packet<TestEmptyPacket, AuthPacketCode(19)> {
public:
    static constexpr auto fields = wire::fields();

    // Counts the runs for the transport tests (a body-less frame is never deserialized); the body
    // itself is the declared one.
    bool Deserialize(CISmartStream& in) override {
        ++deserialized;
        return Packet::Deserialize(in);
    }
    int deserialized = 0;
};

// One blob, for bulk transfer.
class TestBlobPacket : public Packet<TestBlobPacket, AuthPacketCode(20)> {
public:
    std::vector<uint8_t> data;

    using S = TestBlobPacket;
    static constexpr auto fields = wire::fields(wire::blob<0xFFFF>(&S::data));
};

using TestPacketFactory = WireFactory<CUPacket, AuthPacketCode, WireList<TestTextPacket, TestEmptyPacket, TestBlobPacket>>;

// The three codes above; null for any other.
CUPacket* CreateTestPacket(uint32_t code);

}  // namespace qpeer
