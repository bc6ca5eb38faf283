#include "testpeers/test_packets.h"

namespace qpeer {

void TestTextPacket::Serialize(COSmartStream& out) {
    out.WriteDWord(number);
    out.WriteString(text);
}

bool TestTextPacket::Deserialize(CISmartStream& in) {
    number = in.ReadDWord();
    in.ReadString(text);
    return in.IsSignatureValid();
}

bool TestEmptyPacket::Deserialize(CISmartStream& in) {
    ++deserialized;
    return in.IsSignatureValid();
}

void TestBlobPacket::Serialize(COSmartStream& out) { out.WriteBlob(data.data(), uint32_t(data.size())); }

bool TestBlobPacket::Deserialize(CISmartStream& in) {
    uint32_t length = 0xFFFFFFFFu;
    const uint8_t* bytes = in.ReadBlob(nullptr, length);
    if (bytes) data.assign(bytes, bytes + length);
    return in.IsSignatureValid();
}

CUPacket* CreateTestPacket(uint32_t code) {
    switch (code) {
    case TestTextPacket::kCode: return new TestTextPacket;
    case TestEmptyPacket::kCode: return new TestEmptyPacket;
    case TestBlobPacket::kCode: return new TestBlobPacket;
    default: return nullptr;
    }
}

}  // namespace qpeer
