/*
 * Keeps the reference counts, live counters and wire image of packets. AddRef passes the packet's
 * Serialize to TakeReference, which from the second reference on lets one thread claim the
 * framing, seal the stream and publish the frame. Threads that come meanwhile wait for the
 * outcome.
 */
#include "infra/packet.h"

#include <cstdlib>
#include <new>


namespace {

std::atomic<int32_t> g_liveServerPackets{0};
std::atomic<int32_t> g_liveServerPacketsByCode[CSPacket::kCountedPacketCodes];

}  // namespace

bool CRTCIObject::IsKindOf(const RTCIClassInfo* record) const {
    for (const RTCIClassInfo* r = GetRuntimeClass(); r; r = r->baseClass)
        if (r == record) return true;
    return false;
}

void* CPacketCore::operator new(std::size_t size) {
    if (void* p = std::calloc(1, size)) return p;
    throw std::bad_alloc();
}

void* CPacketCore::operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::calloc(1, size); }

void CPacketCore::operator delete(void* p) noexcept { std::free(p); }

bool CPacketCore::BeginFraming() {
    // A failed exchange loads the current state into `state`. When a builder throws, the state
    // returns to kNotFramed, and a woken waiter loops and may claim the build itself.
    for (;;) {
        uint32_t state = kNotFramed;
        if (framing_.compare_exchange_strong(state, kFraming, std::memory_order_acq_rel)) return true;
        if (state == kFramingDone) return false;
        framing_.wait(kFraming, std::memory_order_acquire);
    }
}

void CPacketCore::EndFraming(bool built) {
    framing_.store(built ? kFramingDone : kNotFramed, std::memory_order_release);
    framing_.notify_all();
}

void CPacketCore::BuildImage(COSmartStream& stream, uint32_t sealKey) {
    // The stream leaves room for the frame header in front of the container it hands over.
    StreamBuffer frame;
    uint32_t sealed = 0;
    // Returning unframed still ends in kFramingDone, so a refused packet is not built again; only
    // an exception allows another try.
    if (!stream.SealAndRelease(checksum != 0, compress != 0, scramble != 0, sealKey, frame, sealed)) return;
    // A body the receiver would refuse (it must fit the receive buffer with its header) would only
    // close the connection: leave the packet unframed, so transports refuse it.
    if (sealed > kMaxFrameBody) return;
    PutFrameHeader(frame.get(), sealed, code);
    frame_ = std::move(frame);
    frameLength_ = sealed + kFrameHeaderSize;
    // Stored last: a reader that sees true through the acquire load in IsFramed also sees the
    // frame and its length.
    framed_.store(true, std::memory_order_release);
}

// countedCode_ keeps the code given here, because `code` is public and may change, and the
// destructor must lower the same counter.
CSPacket::CSPacket(uint32_t packetCode) : CPacketCore(packetCode), countedCode_(packetCode) {
    g_liveServerPackets.fetch_add(1, std::memory_order_relaxed);
    if (countedCode_ < kCountedPacketCodes)
        g_liveServerPacketsByCode[countedCode_].fetch_add(1, std::memory_order_relaxed);
}

CSPacket::~CSPacket() {
    g_liveServerPackets.fetch_sub(1, std::memory_order_relaxed);
    if (countedCode_ < kCountedPacketCodes)
        g_liveServerPacketsByCode[countedCode_].fetch_sub(1, std::memory_order_relaxed);
}

void CSPacket::AddRef() {
    TakeReference([this](COSmartStream& s) { Serialize(s); }, false);
}

void CSPacket::Release() {
    if (DropReference()) delete this;
}

int32_t CSPacket::GetLiveCount() { return g_liveServerPackets.load(std::memory_order_relaxed); }

int32_t CSPacket::GetLiveCount(uint32_t packetCode) {
    return packetCode < kCountedPacketCodes
               ? g_liveServerPacketsByCode[packetCode].load(std::memory_order_relaxed)
               : 0;
}

// True seals with the packet's key field; CSPacket passes false and seals with 0.
void CUPacket::AddRef() {
    TakeReference([this](COSmartStream& s) { Serialize(s); }, true);
}

void CUPacket::Release() {
    if (DropReference()) delete this;
}
