// Packet bodies from field declarations: a writer and a reader over the smart streams
// (infra/smart_stream.h) with the operations of the section writer and reader, so that one `fields`
// list drives a smart-stream body as it drives a section. Each field kind becomes the stream's own
// typed value, so the field signature follows the list:
//
//   u8 / u16 / u32 / u64   byte / word / dword / qword (high dword first)
//   i64                    qword of the sign-extended value
//   text(N), whole text    string: u16 count, the units
//   blob(N)                blob: u32 length, the bytes
//   record                 blob holding a version-0 frame of the record's section; the records of
//                          wire::records share one frame; a list sends each element as its own
//
// The reader is bounded by the plain bytes and refuses the body at its first fault: a value cut
// short, a record frame that does not attach or holds a section of another tag, a list count above
// the list's most. From then on it reads nothing: later fields read as 0 or empty and lists stop
// growing, so a forged count costs no more than the bytes behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/smart_stream.h"
#include "serial/serializable.h"
#include "serial/simple_stream.h"
#include "serial/wire.h"

namespace wire {

class SmartBodyWriter {
public:
    explicit SmartBodyWriter(COSmartStream& out) : out_(out) {}
    SmartBodyWriter(const SmartBodyWriter&) = delete;
    SmartBodyWriter& operator=(const SmartBodyWriter&) = delete;
    ~SmartBodyWriter();

    void EncodeU8(uint8_t v) { out_.WriteByte(v); }
    void EncodeU16(uint16_t v) { out_.WriteWord(v); }
    void EncodeU32(uint32_t v) { out_.WriteDWord(v); }
    void EncodeU64(uint64_t v) { out_.WriteQWord(v); }
    void EncodeInt64(int32_t v) { out_.WriteQWord(uint64_t(int64_t(v))); }
    void EncodeStringW(std::u16string_view text) { out_.WriteString(text); }
    void EncodeBinary(const void* data, size_t size) { out_.WriteBlob(data, uint32_t(size)); }
    // One frame holding the records' sections in order (none: an empty frame). A record that cannot
    // be encoded fails the stream, so the body is never sent without it.
    template <class... Rs>
    void EncodeRecords(const Rs&... records) {
        const CZTSerializable* list[] = {&records..., nullptr};
        EncodeFrame(list, sizeof...(Rs));
    }

private:
    void EncodeFrame(const CZTSerializable* const* records, size_t count);

    COSmartStream& out_;
    std::optional<CZTSimpleStream> frame_;  // made at the first record, then reused
};

class SmartBodyReader {
public:
    explicit SmartBodyReader(CISmartStream& in) : in_(in) {}
    SmartBodyReader(const SmartBodyReader&) = delete;
    SmartBodyReader& operator=(const SmartBodyReader&) = delete;
    ~SmartBodyReader();

    uint8_t DecodeU8() { return Has(1) ? in_.ReadByte() : 0; }
    uint16_t DecodeU16() { return Has(2) ? in_.ReadWord() : 0; }
    uint32_t DecodeU32() { return Has(4) ? in_.ReadDWord() : 0; }
    uint64_t DecodeU64() { return Has(8) ? in_.ReadQWord() : 0; }
    int64_t DecodeInt64() { return int64_t(DecodeU64()); }
    // Keeps at most capacity - 1 units and a terminator (an empty text once refused); a null buffer
    // reads past the text.
    char16_t* DecodeStringW(char16_t* buffer, uint32_t capacity);
    void DecodeStringW(std::u16string& text);
    // Copies at most `maximum` bytes of the blob and moves over all of it; the bytes copied.
    uint32_t DecodeBinary(void* buffer, uint32_t maximum);
    // Decodes the records in order from the one frame the next blob holds; a refused one and those
    // after it keep what they held.
    template <class... Rs>
    void DecodeRecords(Rs&... records) {
        CZTSerializable* list[] = {&records..., nullptr};
        DecodeFrame(list, sizeof...(Rs));
    }

    // Plain bytes still to read; 0 once refused.
    uint32_t Remaining() const { return refused_ ? 0 : uint32_t(in_.RemainingLength()); }
    void Refuse() { refused_ = true; }
    bool IsRefused() const { return refused_; }

private:
    bool Has(size_t width) {
        if (!refused_ && in_.RemainingLength() >= width) return true;
        refused_ = true;
        return false;
    }
    void DecodeFrame(CZTSerializable* const* records, size_t count);

    CISmartStream& in_;
    std::optional<CZTSimpleStream> frame_;  // made at the first record
    bool refused_ = false;
};

// The body of `packet` (a class with `fields`) into `out`.
template <class D>
void WritePacketBody(const D& packet, COSmartStream& out) {
    SmartBodyWriter writer(out);
    Kinds<D>().Write(packet, writer);
}

// Reads the body from an opened stream: true when every field was there and the writer's field
// signature matches the one the reading made.
template <class D>
bool ReadPacketBody(D& packet, CISmartStream& in) {
    SmartBodyReader reader(in);
    Kinds<D>().Read(packet, reader);
    return !reader.IsRefused() && in.IsSignatureValid();
}

}  // namespace wire
