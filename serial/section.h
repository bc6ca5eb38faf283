// Sections: how every call, event and record is laid out in a stream payload. Little-endian:
//   u32 header = tag << 16 | version << 8 | layout     (on the wire: layout, version, 2nd, 1st letter)
//   u32 length of the body that follows
//   body: the fields, no gaps; nested records are complete sections of their own
// Readers identify a section by its tag only; version and layout are not checked.
//
// Compact length (text unit counts, byte counts), form chosen by the low two bits of the first byte:
//   v < 0x40        u8  v << 2          0x40 <= v < 0x4000       u16 v << 2 | 1
//   v < 0x40000000  u32 v << 2 | 2      otherwise                u8 3, then u32 v
// The reader accepts any form for any value.
//
// Field kinds: u8/u16/u32/u64 little-endian (a u64 low dword first); i64 from a sign-extended i32;
// wstr = compact length in UTF-16 units, then the units, no terminator; astr = a wstr converted
// through the stream's code page; blob = compact length, then the bytes.
//
// Every read is bounded: the simple decoder by the payload end, the section decoder also by the
// section end. A read that finds too few bytes returns 0 (or the empty or untouched text the
// method names) and leaves the position where it was.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "serial/simple_stream.h"

static_assert(std::endian::native == std::endian::little, "the wire's little-endian integers are copied as they are");

constexpr uint16_t SectionTag(char first, char second) {
    return uint16_t(uint8_t(first) << 8 | uint8_t(second));
}

struct SectionHeader {
    uint16_t tag = 0;
    uint8_t version = 1;
    uint8_t layout = 1;  // 1: base parts inline; 2: each base part a nested section
    constexpr uint32_t Pack() const { return uint32_t(tag) << 16 | uint32_t(version) << 8 | layout; }
};

inline constexpr size_t kMaxCompactLengthSize = 5;
// The size of v's canonical form.
constexpr size_t CompactLengthSize(uint32_t v) { return v < 0x40 ? 1 : v < 0x4000 ? 2 : v < 0x40000000 ? 4 : 5; }
// Writes the canonical form of v into out; returns its size (1, 2, 4 or 5). In line: every text and
// blob starts with one.
inline size_t EncodeCompactLength(uint32_t v, uint8_t out[kMaxCompactLengthSize]) {
    if (v < 0x40) {
        out[0] = uint8_t(v << 2);
        return 1;
    }
    if (v < 0x4000) {
        const uint16_t form = uint16_t(v << 2 | 1);
        std::memcpy(out, &form, 2);
        return 2;
    }
    if (v < 0x40000000) {
        const uint32_t form = v << 2 | 2;
        std::memcpy(out, &form, 4);
        return 4;
    }
    out[0] = 3;
    std::memcpy(out + 1, &v, 4);
    return 5;
}
// Reads a compact length from the `available` bytes at p; returns its size, or 0 when the form is
// not complete there.
inline size_t DecodeCompactLength(const uint8_t* p, size_t available, uint32_t& v) {
    if (available == 0) return 0;
    const uint8_t form = p[0] & 3;
    if (form == 0) {
        v = p[0] >> 2;
        return 1;
    }
    const size_t size = form == 3 ? 5 : size_t(1) << form;
    if (available < size) return 0;
    if (form == 3) {
        std::memcpy(&v, p + 1, 4);
    } else {
        uint32_t word = 0;
        std::memcpy(&word, p, size);
        v = word >> 2;
    }
    return size;
}

// Copies the `size` bytes of one field (a text, a blob) between buffers that do not overlap.
// Fields are mostly short, and a short copy of a size known only at run time would otherwise
// become a library call or a string instruction whose start-up costs more than the copy itself:
// up to 128 bytes go sixteen at a time, the last step overlapping the one before.
inline void CopyFieldBytes(void* to, const void* from, size_t size) {
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    if (size > 128) {
        std::memcpy(out, in, size);
    } else if (size >= 16) {
        for (size_t i = 0; i + 16 < size; i += 16) std::memcpy(out + i, in + i, 16);
        std::memcpy(out + size - 16, in + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + size - 8, in + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + size - 4, in + size - 4, 4);
    } else if (size >= 2) {
        std::memcpy(out, in, 2);
        std::memcpy(out + size - 2, in + size - 2, 2);
    } else if (size) {
        out[0] = in[0];
    }
}

// Field writers over a stream. A write that gets no room writes nothing and leaves the stream
// failed (CZTSimpleStream::HasFailed), which the enclosing encoder reports.
class CZTStreamWriter {
public:
    explicit CZTStreamWriter(CZTSimpleStream& stream) : stream_(stream) {}

    void EncodeLength(uint32_t v) {
        uint8_t bytes[kMaxCompactLengthSize];
        Put(bytes, EncodeCompactLength(v, bytes));
    }
    // Integers are their in-memory bytes on this little-endian platform, written in line.
    void EncodeU8(uint8_t v) { Put(&v, 1); }
    void EncodeU16(uint16_t v) { Put(&v, 2); }
    void EncodeU32(uint32_t v) { Put(&v, 4); }
    void EncodeU64(uint64_t v) { Put(&v, 8); }
    void EncodeInt64(int32_t v) { EncodeU64(uint64_t(int64_t(v))); }  // 8 bytes, sign-extended
    // Units up to the terminator; null writes length 0. In line: the scan is short and the length
    // then goes straight to the counted write.
    void EncodeStringW(const char16_t* text) {
        EncodeStringW(text ? std::u16string_view(text) : std::u16string_view());
    }
    void EncodeStringW(std::u16string_view text) {
        // UTF-16LE on the wire is the in-memory form on this little-endian platform.
        PutCounted(text.size(), text.data(), text.size() * sizeof(char16_t));
    }
    void EncodeStringA(const char* text);        // through the stream's code page; null writes length 0
    void EncodeBinary(const void* data, size_t size) { PutCounted(size, data, size); }

    CZTSimpleStream& Stream() const { return stream_; }

    // `Width` bytes that `pack(at)` stores at `at`, packed straight into the stream where it has room.
    template <size_t Width, class Pack>
    void PutPacked(Pack&& pack) {
        if (uint8_t* at = stream_.RoomFor(Width)) {
            const CZTSimpleStream::End end = stream_.EndAfter(uint32_t(Width));
            pack(at);
            stream_.SetEnd(end);
            return;
        }
        uint8_t bytes[Width];
        pack(bytes);
        stream_.Write(bytes, Width);
    }

protected:
    CZTSimpleStream& stream_;

private:
    void Put(const void* bytes, size_t size) { stream_.Write(bytes, size); }
    // A compact count, then `size` bytes: both or, when the room cannot be had, neither.
    void PutCounted(size_t count, const void* bytes, size_t size) {
        if (count <= UINT32_MAX) {
            if (uint8_t* at = stream_.RoomFor(kMaxCompactLengthSize + size)) {
                const size_t lengthSize = CompactLengthSize(uint32_t(count));
                const CZTSimpleStream::End end = stream_.EndAfter(uint32_t(lengthSize + size));
                EncodeCompactLength(uint32_t(count), at);
                CopyFieldBytes(at + lengthSize, bytes, size);
                stream_.SetEnd(end);
                return;
            }
        }
        PutCountedGrowing(stream_, count, bytes, size);
    }
    // Static, so that a writer on the stack is never seen to escape and its stream stays in a register.
    static void PutCountedGrowing(CZTSimpleStream& stream, size_t count, const void* bytes, size_t size);
};

// One section on the stack: the constructor writes the header and a zero length, Close (or the
// destructor) patches the length in place. Close inner sections before outer ones.
class CZTSerializableEncoder : public CZTStreamWriter {
public:
    CZTSerializableEncoder(CZTSimpleStream& stream, SectionHeader header) : CZTStreamWriter(stream) {
        // Room first: the length word's offset is only known once a dropped borrowed frame or a
        // cleared stream has its fresh buffer.
        uint8_t* at = stream_.RoomFor(8);
        if (!at) {
            if (!stream_.Reserve(8)) return;
            at = stream_.RoomFor(8);
        }
        lengthOffset_ = stream_.GetPosition() + 4;
        const CZTSimpleStream::End end = stream_.EndAfter(8);
        const uint32_t words[2] = {header.Pack(), 0};
        std::memcpy(at, words, 8);
        stream_.SetEnd(end);
        open_ = true;
    }
    ~CZTSerializableEncoder() { Close(); }
    CZTSerializableEncoder(const CZTSerializableEncoder&) = delete;
    CZTSerializableEncoder& operator=(const CZTSerializableEncoder&) = delete;

    // The section's body length, or nullopt when a write of it found no memory (nothing of it
    // can be trusted then). Repeated calls give the same answer.
    std::optional<uint32_t> Close() {
        if (!open_) return result_;
        open_ = false;
        const uint32_t position = stream_.GetPosition();
        if (stream_.HasFailed() || !stream_.IsValid() || position < lengthOffset_ + 4) return result_;
        const uint32_t length = position - lengthOffset_ - 4;
        if (stream_.Patch32(lengthOffset_, length)) result_ = length;
        return result_;
    }

private:
    uint32_t lengthOffset_ = 0;
    bool open_ = false;
    std::optional<uint32_t> result_;
};

// Reads fields with no section around them, bounded by the payload end.
class CZTSimpleStreamDecoder {
public:
    explicit CZTSimpleStreamDecoder(CZTSimpleStream& stream) : CZTSimpleStreamDecoder(stream, false) {}
    ~CZTSimpleStreamDecoder() = default;
    CZTSimpleStreamDecoder(const CZTSimpleStreamDecoder&) = delete;
    CZTSimpleStreamDecoder& operator=(const CZTSimpleStreamDecoder&) = delete;

    uint32_t DecodeLength() {
        const uint32_t available = Remaining();
        if (available == 0) return 0;
        uint32_t v = 0;
        const size_t size = DecodeCompactLength(stream_.data_ + stream_.position_, available, v);
        if (size == 0) return 0;
        stream_.position_ += uint32_t(size);
        return v;
    }
    uint8_t DecodeU8() { return DecodeInt<uint8_t>(); }
    uint16_t DecodeU16() { return DecodeInt<uint16_t>(); }
    uint32_t DecodeU32() { return DecodeInt<uint32_t>(); }
    uint64_t DecodeU64() { return DecodeInt<uint64_t>(); }
    int64_t DecodeInt64() { return int64_t(DecodeU64()); }

    // Keeps at most capacity - 1 units and always terminates; the position moves over the whole
    // text. Units that run past the bound leave the buffer as it was (only the length is
    // consumed). Capacity 0 stores nothing. Returns the buffer.
    char16_t* DecodeStringW(char16_t* buffer, uint32_t capacity) {
        const uint8_t* units = nullptr;
        uint32_t count = 0;
        if (!DecodeStringUnits(units, count) || capacity == 0) return buffer;
        const uint32_t kept = count < capacity - 1 ? count : capacity - 1;
        CopyFieldBytes(buffer, units, size_t(kept) * 2);
        buffer[kept] = 0;
        return buffer;
    }
    // The same text for a caller that keeps it itself: true with `count` UTF-16LE units at `units`
    // (unaligned, inside the stream; null for 0 units), consumed; false when DecodeStringW would
    // leave its buffer as it was (the units run past the bound: only the length is consumed).
    bool DecodeStringUnits(const uint8_t*& units, uint32_t& count) {
        if (!stream_.IsValid() && !sectionRules_) return false;
        count = DecodeLength();
        units = nullptr;
        if (count == 0) return true;
        units = Take(uint64_t(count) * 2);
        return units != nullptr;
    }
    // A decoder-owned text, valid until the next such read or the decoder's end. Null when the
    // text is not there (the section decoder gives an empty text instead).
    const char16_t* DecodeAllocStringW();
    // The text converted to the stream's code page, cut at a character boundary to fit size - 1
    // bytes and terminated; null when there is no text. Size 0 stores nothing.
    char* DecodeStringA(char* buffer, uint32_t size);
    // Decoder-owned, sized by the conversion; null when there is no text.
    const char* DecodeAllocStringA();
    // Texts in this build's character type (UTF-16).
    char16_t* DecodeString(char16_t* buffer, uint32_t capacity) { return DecodeStringW(buffer, capacity); }
    const char16_t* DecodeAllocString() { return DecodeAllocStringW(); }
    // Copies at most `maximum` bytes of a blob and moves over all of it; returns the bytes copied.
    // A blob that runs past the bound copies nothing (only the length is consumed).
    uint32_t DecodeBinary(void* buffer, uint32_t maximum) {
        const uint32_t size = DecodeLength();
        if (size == 0) return 0;
        const uint8_t* p = Take(size);
        if (!p) return 0;
        const uint32_t copied = size < maximum ? size : maximum;
        CopyFieldBytes(buffer, p, copied);
        return copied;
    }

    // The next `width` bytes of fixed-size fields, consumed; null (nothing consumed) when they are
    // not all there, and each field is then read on its own.
    const uint8_t* DecodeFixed(uint32_t width) { return Take(width); }

    // Bytes between the position and the bound.
    uint32_t Remaining() const {
        if (!stream_.IsValid()) return 0;
        const uint64_t bound = Bound();
        return stream_.position_ < bound ? uint32_t(bound - stream_.position_) : 0;
    }
    CZTSimpleStream& Stream() const { return stream_; }

protected:
    CZTSimpleStreamDecoder(CZTSimpleStream& stream, bool sectionRules) : stream_(stream), sectionRules_(sectionRules) {}

    uint64_t Bound() const { return sectionEnd_ < stream_.PayloadEnd() ? sectionEnd_ : stream_.PayloadEnd(); }
    // The next `width` bytes, consumed; null (nothing consumed) when they are not all there.
    const uint8_t* Take(uint64_t width) {
        if (Remaining() < width) return nullptr;
        const uint8_t* at = stream_.data_ + stream_.position_;
        stream_.position_ += uint32_t(width);
        return at;
    }

    CZTSimpleStream& stream_;
    uint64_t sectionEnd_ = UINT64_MAX;

private:
    // A little-endian integer read in line: its bytes as they are in memory here; 0 when short.
    template <class T>
    [[gnu::always_inline]] T DecodeInt() {
        const uint8_t* p = Take(sizeof(T));
        T v = 0;
        if (p) std::memcpy(&v, p, sizeof(T));
        return v;
    }

private:
    const bool sectionRules_;  // a missing text reads as empty rather than untouched or null
    std::unique_ptr<char16_t[]> wide_;
    std::unique_ptr<char[]> narrow_;
};

// One section being read: the constructor reads the header and accepts it when its tag matches
// (otherwise the position returns to the section's first byte); while it lives, reads stop at
// the section end; its end moves the position to the section end, skipping unknown fields.
class CZTSerializableDecoder : public CZTSimpleStreamDecoder {
public:
    CZTSerializableDecoder(CZTSimpleStream& stream, uint16_t tag) : CZTSimpleStreamDecoder(stream, true) {
        const uint32_t start = stream_.GetPosition();
        uint32_t header = 0;
        if (const uint8_t* words = Take(8)) {  // header and length as one piece, as they mostly are
            std::memcpy(&header, words, 4);
            std::memcpy(&length_, words + 4, 4);
        } else {
            header = DecodeU32();
            length_ = DecodeU32();
        }
        bodyStart_ = stream_.GetPosition();
        if (stream_.IsValid() && header >> 16 == tag) {
            accepted_ = true;
            layout_ = uint8_t(header);
            sectionEnd_ = uint64_t(bodyStart_) + length_;
        } else {
            stream_.position_ = start;
            length_ = 0;
        }
    }
    ~CZTSerializableDecoder() {
        if (accepted_ && stream_.IsValid()) stream_.position_ = uint32_t(Bound());
    }

    bool IsAccepted() const { return accepted_; }
    uint8_t GetLayout() const { return layout_; }
    uint32_t GetSectionLength() const { return length_; }

private:
    uint32_t bodyStart_ = 0;
    uint32_t length_ = 0;
    uint8_t layout_ = 0;
    bool accepted_ = false;
};
