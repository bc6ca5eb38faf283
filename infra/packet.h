// Packet bases of both server protocols: CSPacket (messenger servers, with run-time class records and
// live counters) and CUPacket (auth server). A packet writes its fields into a smart stream; its wire
// image is one frame
//   [u16 big-endian sealed body length][u16 big-endian code][sealed container]
// built once, when the second reference is taken, and shared by every queue that sends it.
//
// References: a new packet holds one reference, its creator's (a received packet's is the receive
// queue's). AddRef adds one, and the one that makes two builds the image; Release drops one and the
// last deletes the packet, framed or not. A packet whose sealed body is longer than a receiver takes
// (kMaxFrameBody) or whose stream failed is never framed, and transports refuse to send it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "infra/frame_assembler.h"
#include "infra/smart_stream.h"

class CRTCIObject;

// The packet size rule: a frame carries at most kMaxFrameBody sealed bytes, so a body sent without
// compression has no more plain bytes than this, and neither has a compressed one of a class that is
// never sent compressed.
inline constexpr uint32_t kMaxUncompressedPlainBody = kMaxFrameBody - kSealedHeaderSize;
// What a body of a class that is sent compressed may inflate to: above the largest such body (a
// whiteboard message of 32 KiB, a mass note to 1000 recipients, about 70 KiB), far below the 16 MiB
// a container could declare.
inline constexpr uint32_t kMaxCompressedPlainBody = 256 * 1024;

// Packet codes of the two protocols, kept apart as call and event codes are: the auth protocol's
// codes overlap the server protocol's.
enum class ServerPacketCode : uint32_t {};
enum class AuthPacketCode : uint32_t {};

// One static record per class: how to create an object of the class (none for an abstract class) and
// the record of its base class (none for the root). Records are constant-initialized, so they exist
// before any code runs.
struct RTCIClassInfo {
    CRTCIObject* (*createFunction)() = nullptr;
    const RTCIClassInfo* baseClass = nullptr;

    // A new object of the class, or null when the record has no create function.
    CRTCIObject* CreateObject() const { return createFunction ? createFunction() : nullptr; }
};

class CRTCIObject {
public:
    virtual ~CRTCIObject() = default;
    virtual const RTCIClassInfo* GetRuntimeClass() const { return &classInfo; }
    // True when this object's record, or one of its base records, is `record`.
    bool IsKindOf(const RTCIClassInfo* record) const;

    static constexpr RTCIClassInfo classInfo{nullptr, nullptr};
};

// Gives class T its record: T's create function (or none when abstract) and Base's record as its base.
template <class T, class Base, bool Abstract = false>
class RtciClass : public Base {
public:
    using Base::Base;
    static CRTCIObject* CreateInstance() {
        if constexpr (Abstract) return nullptr;
        else return new T();
    }
    static constexpr RTCIClassInfo classInfo{Abstract ? nullptr : &RtciClass::CreateInstance, &Base::classInfo};
    const RTCIClassInfo* GetRuntimeClass() const override { return &classInfo; }
};

// The fields and the build-once wire image both packet bases share.
class CPacketCore {
public:
    explicit CPacketCore(uint32_t packetCode) : code(packetCode) {}
    CPacketCore(const CPacketCore&) = delete;
    CPacketCore& operator=(const CPacketCore&) = delete;

    // Packets live on the C runtime heap, zero-filled. The nothrow form gives null when there is no
    // memory (what a factory's create function returns then).
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

    // 1: a receive queue that hands the packet out releases it when it is popped (the keep flag).
    uint32_t releaseOnPop = 1;
    uint32_t peerAddress = 0;  // sender of a datagram, network order; 0 otherwise
    uint16_t peerPort = 0;
    uint32_t code;             // the frame carries its low 16 bits, read after Serialize
    uint32_t compress = 0;     // sealing options, read after Serialize so that it may change them
    uint32_t scramble = 1;
    uint32_t checksum = 0;
    uint32_t key = 0;          // scramble key (0: the sealer draws one)
    // A packet with the deadline flag is queued apart and dropped unsent once the tick count has
    // passed sendDeadlineTick.
    uint32_t sendDeadline = 0;
    uint32_t sendDeadlineTick = 0;

    // The wire image, header included; null and 0 until framed.
    const uint8_t* GetFrameBuffer() const { return IsFramed() ? frame_.get() : nullptr; }
    uint32_t GetFrameLength() const { return IsFramed() ? frameLength_ : 0; }
    bool IsFramed() const { return framed_.load(std::memory_order_acquire); }
    uint32_t GetRefCount() const { return refCount_.load(std::memory_order_acquire); }

    // Whether Deserialize accepted the body of a received packet (true for a body-less frame); the
    // packet is delivered either way and its owner decides.
    bool IsBodyValid() const { return bodyValid_; }
    void SetBodyValid(bool valid) { bodyValid_ = valid; }

protected:
    ~CPacketCore() = default;
    // Counts one more holder; from the second on, makes sure the image exists (built exactly once,
    // and complete before any caller returns).
    // `ownKey`: seal with the key field (else with 0, a fresh key).
    template <class Serializer>
    void TakeReference(Serializer&& serialize, bool ownKey) {
        if (refCount_.fetch_add(1, std::memory_order_acq_rel) + 1 >= 2 && BeginFraming()) {
            try {
                COSmartStream stream(kFrameHeaderSize);
                serialize(stream);
                BuildImage(stream, ownKey ? key : 0);
            } catch (...) {
                EndFraming(false);  // as with a failed once-call, the next reference tries again
                throw;
            }
            EndFraming(true);
        }
    }
    // Drops one holder; true when that was the last.
    bool DropReference() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

private:
    // True when the caller is to build the image (and then calls EndFraming); false once it is built,
    // after waiting for a caller that is building it. Unlike std::call_once this makes no system call
    // when nobody waits.
    bool BeginFraming();
    void EndFraming(bool built);
    void BuildImage(COSmartStream& stream, uint32_t sealKey);

    enum : uint32_t { kNotFramed, kFraming, kFramingDone };
    std::atomic<uint32_t> refCount_{1};
    std::atomic<uint32_t> framing_{kNotFramed};
    std::atomic<bool> framed_{false};
    StreamBuffer frame_;  // a large one goes back to its pool with the packet
    uint32_t frameLength_ = 0;
    bool bodyValid_ = true;
};

// Server-protocol packet. Construction and destruction keep a process-wide live count and one per
// code (codes 0..kCountedPacketCodes-1; others count only in the total).
class CSPacket : public CRTCIObject, public CPacketCore {
public:
    static constexpr uint32_t kCountedPacketCodes = 768;

    explicit CSPacket(uint32_t packetCode);
    ~CSPacket() override;

    const RTCIClassInfo* GetRuntimeClass() const override { return &classInfo; }
    virtual void Serialize(COSmartStream& out) = 0;
    virtual bool Deserialize(CISmartStream& in) = 0;
    // The most plain bytes a received body of this class may inflate to; a receiver refuses more.
    virtual uint32_t MaxPlainBody() const { return kMaxUncompressedPlainBody; }

    void AddRef();
    void Release();

    static int32_t GetLiveCount();
    static int32_t GetLiveCount(uint32_t packetCode);

    static constexpr RTCIClassInfo classInfo{nullptr, &CRTCIObject::classInfo};

private:
    uint32_t countedCode_;
};

// Auth-protocol packet: the same fields and image; sealed with its own key.
class CUPacket : public CPacketCore {
public:
    explicit CUPacket(uint32_t packetCode) : CPacketCore(packetCode) {}
    virtual ~CUPacket() = default;
    virtual void Serialize(COSmartStream& out) = 0;
    virtual bool Deserialize(CISmartStream& in) = 0;
    // As for CSPacket: no auth packet is sent compressed.
    virtual uint32_t MaxPlainBody() const { return kMaxUncompressedPlainBody; }

    void AddRef();
    void Release();
};

// A server packet without fields: its body is an empty sealed container.
template <class T, uint32_t Code>
class CBodilessPacket : public RtciClass<T, CSPacket> {
public:
    static constexpr ServerPacketCode kCode = ServerPacketCode(Code);
    CBodilessPacket() : RtciClass<T, CSPacket>(Code) {}
    void Serialize(COSmartStream&) override {}
    bool Deserialize(CISmartStream& in) override { return in.IsSignatureValid(); }
    uint32_t MaxPlainBody() const override { return 0; }
};

// Keep-alive.
class CHelloPacket : public CBodilessPacket<CHelloPacket, 1> {};
// The server's notice that it closes the connection.
class CCloseConnectionPacket : public CBodilessPacket<CCloseConnectionPacket, 2> {};
