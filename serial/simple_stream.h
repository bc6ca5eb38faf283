// The frame buffer every encoded object travels in. A frame is, little-endian:
//   u32 head tag | u32 payload length n | n payload bytes | u32 tail tag      (n + 12 bytes)
// The tags name the stream cryptor that sealed the payload (infra/stream_cryptor.h); the payload is
// one or more sections (serial/section.h).
//
// While writing, position = 8 + n and 8 + n + 4 <= capacity: the first 8 bytes wait for GetFrame,
// the last 4 keep room for the tail tag. A frame of up to kInlineCapacity bytes lives inside the
// stream itself (most calls and records fit, so they cost no allocation); past that the buffer is
// on the heap and grows in whole 4096-byte pages. A frame attached with SetFrame may be borrowed:
// read in place and never written to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

class CZTSimpleStream {
public:
    static constexpr uint32_t kFrameHeaderSize = 8;
    static constexpr uint32_t kFrameOverhead = 12;
    // The frame held inside the stream: a payload of 1024 bytes and the frame's head and tail.
    static constexpr uint32_t kInlineCapacity = 1024 + kFrameOverhead;

    // An empty payload with 1024 bytes of room, inside the stream: made in line, since every call
    // and record starts a stream of its own.
    CZTSimpleStream() : data_(inline_), owned_(inline_), capacity_(kInlineCapacity), position_(kFrameHeaderSize), valid_(true) {
        std::memset(inline_, 0, kFrameHeaderSize);  // an unframed head reads as no cryptor's tag
    }
    ~CZTSimpleStream() {
        if (owned_ != inline_) std::free(owned_);
    }
    CZTSimpleStream(const CZTSimpleStream&) = delete;
    CZTSimpleStream& operator=(const CZTSimpleStream&) = delete;

    // Frees an owned buffer and empties every field but the code page; also ends a failed encode.
    void Clear();
    // Room for k more bytes at the position: 1, or 0 when no memory could be had (the stream is
    // then cleared and refuses every write until Clear, Rewind(true) or SetFrame).
    int Reserve(uint64_t k);
    // Position back to the first payload byte; with `clear` the payload is emptied as well.
    void Rewind(bool clear);

    // Seals the payload with the cryptor of `version`; 0 for an unregistered version or a
    // failure. The stream's cryptor version is `version` afterwards either way.
    int Encrypt(uint8_t version);
    // Fills in the head tag, length and tail tag and returns the frame start; null when the stream
    // holds no buffer. A frame of an unregistered version keeps a zero head (no receiver takes it).
    const uint8_t* GetFrame();
    // n + 12, or 0 when the stream holds no buffer.
    uint32_t GetFrameSize() const;
    // Attaches the frame at `frame`, of which `available` bytes may be read, and unseals it. With
    // `borrow` the bytes are read in place (they must outlive the stream's use of them) and never
    // written; otherwise they are copied. 1, or 0 with the stream cleared for a null frame (stream
    // untouched), a frame longer than `available`, an unknown head tag, a wrong tail tag, a
    // payload that does not unseal or no memory.
    int SetFrame(const void* frame, size_t available, bool borrow);
    // Unseals the payload in place (a borrowed frame is copied first); 1 or 0.
    int Decrypt();

    uint8_t GetCryptorVersion() const { return cryptorVersion_; }
    uint32_t GetCodePage() const { return codePage_; }
    void SetCodePage(uint32_t codePage) { codePage_ = codePage; }

    bool IsValid() const { return valid_; }
    bool IsBorrowed() const { return owned_ == nullptr && data_ != nullptr; }
    // Set when a write found no memory; cleared by Clear, Rewind(true) and SetFrame.
    bool HasFailed() const { return failed_; }
    uint32_t GetPayloadSize() const { return n_; }
    uint32_t GetPosition() const { return position_; }
    uint32_t GetCapacity() const { return capacity_; }
    // The payload end: reads stop here.
    uint32_t PayloadEnd() const { return kFrameHeaderSize + n_; }
    const uint8_t* Data() const { return data_; }

    // Appends `size` bytes at the position (growing the buffer); false when there was no room.
    bool Write(const void* bytes, size_t size) {
        if (uint8_t* at = RoomFor(size)) {
            const End end = EndAfter(uint32_t(size));
            if (size) std::memcpy(at, bytes, size);  // room already there: the common case
            SetEnd(end);
            return true;
        }
        return WriteGrowing(bytes, size);
    }
    // Stores a u32 at an offset already written; false when it lies outside the written bytes.
    bool Patch32(uint32_t offset, uint32_t value) {
        if (!valid_ || !owned_ || offset < kFrameHeaderSize || uint64_t(offset) + 4 > PayloadEnd()) return false;
        std::memcpy(owned_ + offset, &value, 4);  // little-endian, the in-memory order here
        return true;
    }

private:
    friend class CZTSimpleStreamDecoder;
    friend class CZTSerializableDecoder;
    friend class CZTStreamWriter;
    friend class CZTSerializableEncoder;

    // Where `size` more bytes go when the buffer already has room for them and the tail; null when
    // it must grow first (or cannot be written: borrowed, cleared or failed).
    // A capacity is only ever set with an owned, valid buffer, so it alone tells.
    uint8_t* RoomFor(size_t size) const {
        return uint64_t(position_) + 4 + size <= capacity_ ? owned_ + position_ : nullptr;
    }

    bool WriteGrowing(const void* bytes, size_t size);
    // A buffer of `capacity` bytes: the inline one when it fits, else from the heap; null when
    // none could be had.
    uint8_t* Acquire(uint32_t capacity);
    void ReleaseBuffer();
    // The position and payload size once `size` more bytes are written. Taken before the bytes are
    // copied and set after: for all the compiler knows a copy into the buffer may overwrite the
    // stream's own fields, so reading them after every copy would reload them for every field.
    struct End {
        uint32_t position, n;
    };
    End EndAfter(uint32_t size) const {
        const uint32_t position = position_ + size;
        // After Rewind(false) a write overwrites in place; the payload never shrinks under it.
        return {position, position - kFrameHeaderSize > n_ ? position - kFrameHeaderSize : n_};
    }
    void SetEnd(End end) {
        position_ = end.position;
        n_ = end.n;
    }
    bool Grow(uint64_t need);
    bool Fresh(uint64_t k);
    void Fail();
    void Forget();

    const uint8_t* data_ = nullptr;  // the frame: owned_ or the caller's borrowed bytes
    uint8_t* owned_ = nullptr;
    uint32_t n_ = 0;
    uint32_t capacity_ = 0;  // of owned_; 0 while there is none (borrowed, cleared, failed)
    uint32_t position_ = 0;
    bool valid_ = false;
    bool failed_ = false;
    uint8_t cryptorVersion_ = 0;
    uint32_t codePage_ = plat::kCpAcp;
    alignas(8) uint8_t inline_[kInlineCapacity];
};
