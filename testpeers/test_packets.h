// Auth-style packets for transport tests and benchmarks, and the factory that knows only them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "infra/packet.h"

namespace qpeer {

// A dword and a text.
class TestTextPacket : public CUPacket {
public:
    static constexpr uint32_t kCode = 18;
    TestTextPacket() : CUPacket(kCode) {}
    void Serialize(COSmartStream& out) override;
    bool Deserialize(CISmartStream& in) override;
    uint32_t number = 0;
    std::u16string text;
};

// No fields.
class TestEmptyPacket : public CUPacket {
public:
    static constexpr uint32_t kCode = 19;
    TestEmptyPacket() : CUPacket(kCode) {}
    void Serialize(COSmartStream&) override {}
    bool Deserialize(CISmartStream& in) override;
    int deserialized = 0;  // how often Deserialize ran
};

// One blob, for bulk transfer.
class TestBlobPacket : public CUPacket {
public:
    static constexpr uint32_t kCode = 20;
    TestBlobPacket() : CUPacket(kCode) {}
    void Serialize(COSmartStream& out) override;
    bool Deserialize(CISmartStream& in) override;
    std::vector<uint8_t> data;
};

// The three codes above; null for any other.
CUPacket* CreateTestPacket(uint32_t code);

}  // namespace qpeer
