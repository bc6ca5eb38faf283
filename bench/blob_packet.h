// The packet the transport benchmarks carry: one blob, read back as a view into the received body
// (no copy), in either protocol's base. Its bytes are its own `data`, or the sender's `source`
// (bytes the sender holds already, as a file chunk or a message passed on), written into the frame
// straight from there: borrowed by the stream, so a scrambled body reads them once, as it seals.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "infra/packet.h"

namespace qbench {

template <class Base>
class BlobPacket : public Base {
public:
    static constexpr uint32_t kCode = 40;
    BlobPacket() : Base(kCode) {}
    void Serialize(COSmartStream& out) override {
        if (source.data()) out.WriteBorrowedBlob(source.data(), uint32_t(source.size()));
        else out.WriteBlob(data.data(), uint32_t(data.size()));
    }
    bool Deserialize(CISmartStream& in) override {
        uint32_t length = 0xFFFFFFFFu;
        view = in.ReadBlob(nullptr, length);
        viewLength = length;
        return in.IsSignatureValid();
    }
    std::vector<uint8_t> data;
    std::span<const uint8_t> source;  // outlives the packet
    const uint8_t* view = nullptr;
    uint32_t viewLength = 0;
};

template <class Base>
Base* CreateBlobPacket(uint32_t code) {
    return code == BlobPacket<Base>::kCode ? new BlobPacket<Base> : nullptr;
}

// A new packet of `size` bytes; `scrambled` 0 sends it plain, as the bulk session data packets go.
template <class Base>
BlobPacket<Base>* MakeBlobPacket(std::size_t size, bool scrambled = true) {
    auto* p = new BlobPacket<Base>;
    p->data.assign(size, 0xA5);
    p->scramble = scrambled ? 1 : 0;
    return p;
}

// A new packet of the sender's bytes, which must outlive it.
template <class Base>
BlobPacket<Base>* MakeBlobPacketOf(std::span<const uint8_t> source, bool scrambled = true) {
    auto* p = new BlobPacket<Base>;
    p->source = source;
    p->scramble = scrambled ? 1 : 0;
    return p;
}

// The wire image of a packet (the caller's reference is given up).
template <class Base>
std::vector<uint8_t> FrameOf(BlobPacket<Base>* p) {
    p->AddRef();
    std::vector<uint8_t> frame(p->GetFrameBuffer(), p->GetFrameBuffer() + p->GetFrameLength());
    p->Release();
    p->Release();
    return frame;
}

}  // namespace qbench
