// Packets for transport tests and benchmarks, in both protocols' bases (auth: CUPacket, server:
// CSPacket), and the factories that know only them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "infra/packet.h"

namespace qpeer {

// A dword and a text.
template <class Base>
class TextPacketOf : public Base {
public:
    static constexpr uint32_t kCode = 18;
    TextPacketOf() : Base(kCode) {}
    void Serialize(COSmartStream& out) override {
        out.WriteDWord(number);
        out.WriteString(text);
    }
    bool Deserialize(CISmartStream& in) override {
        number = in.ReadDWord();
        in.ReadString(text);
        return in.IsSignatureValid();
    }
    uint32_t number = 0;
    std::u16string text;
};

// No fields.
template <class Base>
class EmptyPacketOf : public Base {
public:
    static constexpr uint32_t kCode = 19;
    EmptyPacketOf() : Base(kCode) {}
    void Serialize(COSmartStream&) override {}
    bool Deserialize(CISmartStream& in) override {
        ++deserialized;
        return in.IsSignatureValid();
    }
    int deserialized = 0;  // how often Deserialize ran
};

// One blob, for bulk transfer.
template <class Base>
class BlobPacketOf : public Base {
public:
    static constexpr uint32_t kCode = 20;
    BlobPacketOf() : Base(kCode) {}
    void Serialize(COSmartStream& out) override { out.WriteBlob(data.data(), uint32_t(data.size())); }
    bool Deserialize(CISmartStream& in) override {
        uint32_t length = 0xFFFFFFFFu;
        const uint8_t* bytes = in.ReadBlob(nullptr, length);
        if (bytes) data.assign(bytes, bytes + length);
        return in.IsSignatureValid();
    }
    std::vector<uint8_t> data;
};

using TestTextPacket = TextPacketOf<CUPacket>;
using TestEmptyPacket = EmptyPacketOf<CUPacket>;
using TestBlobPacket = BlobPacketOf<CUPacket>;
using TestServerTextPacket = TextPacketOf<CSPacket>;
using TestServerEmptyPacket = EmptyPacketOf<CSPacket>;
using TestServerBlobPacket = BlobPacketOf<CSPacket>;

// The three codes above; null for any other.
CUPacket* CreateTestPacket(uint32_t code);
CSPacket* CreateTestServerPacket(uint32_t code);

}  // namespace qpeer
