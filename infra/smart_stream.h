// Typed smart streams: packet bodies and data files as a flat run of little-endian values, each of
// which also advances a running field signature, sealed into a self-describing container.
//
// Values: byte u8; word u16; dword u32; qword as its high dword then its low dword; string as a u16
// count of UTF-16 units and the units (no terminator); blob as a u32 length and the bytes.
//
// Sealed container (header fields big-endian):
//   0  u8   0x18
//   1  u24  rest length = 12 + payload length
//   4  u8   flags: 1 payload is zlib, 2 payload is scrambled, 4 both ends compute the checksum
//   5  u24  plain length
//   8  u32  scramble key
//   12 u32  the writer's field signature
//   16      payload: the plain bytes or their zlib stream, possibly scrambled
// The checksum is adler32 seeded with 0 over the plain bytes; it is not carried in the header.
//
// "ssi3" file: "ssi3", u32 LE adler32 (seed 0) of the rest, then a sealed container.
// Sealed text: a container's bytes in 6-bit groups (infra/six_bit_text.h) over the program's own
// alphabet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "infra/constants.h"
#include "infra/stream_buffer.h"

namespace plat {
class InputFile;
}

enum class SmartStreamKind : uint8_t { Byte, Word, Dword, Qword, String, Blob };

// One step of the field signature; writer and reader share it so they cannot drift apart.
constexpr uint32_t AdvanceSmartSignature(uint32_t signature, SmartStreamKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    return (signature << quor::constants::kSmartStreamSignatureShift[k]) ^
           quor::constants::kSmartStreamSignatureXor[k];
}

inline constexpr std::size_t kSealedHeaderSize = 16;
inline constexpr uint8_t kSealedMark = 0x18;
inline constexpr uint8_t kSealCompressed = 1;
inline constexpr uint8_t kSealScrambled = 2;
inline constexpr uint8_t kSealChecksum = 4;
// Compression is only tried from this many plain bytes on.
inline constexpr uint32_t kSealCompressFrom = 1401;
// The rest length is 24 bits and includes 12 header bytes, so this is the most a container can carry.
inline constexpr uint32_t kMaxSmartPlainLength = 0xFFFFFF - 12;
inline constexpr std::size_t kMaxSealedLength = 4 + 0xFFFFFF;

class CISmartStream;

// A value written before it is known (a count of what follows) and filled in later with Patch*.
struct SmartPlaceholder {
    std::size_t offset = 0;  // into the plain bytes
    SmartStreamKind kind = SmartStreamKind::Byte;
    bool valid = false;  // false when the write that made it failed
};

// Writes values and seals them. A write that cannot be carried (out of memory, or the plain length
// would pass kMaxSmartPlainLength) marks the stream failed: later writes are dropped and Seal refuses,
// so a half-written body is never sent.
class COSmartStream {
public:
    COSmartStream() = default;
    // Keeps `frontRoom` bytes free in front of every sealed container, for an outer header that the
    // owner writes there (see SealAndRelease).
    explicit COSmartStream(std::size_t frontRoom) : frontRoom_(frontRoom) {}
    // Over an input stream's plain bytes, with its writer's signature, so they can be sealed again
    // (and extended) exactly as they were written.
    explicit COSmartStream(const CISmartStream& source);

    COSmartStream(const COSmartStream&) = delete;
    COSmartStream& operator=(const COSmartStream&) = delete;

    void WriteByte(uint8_t value);
    void WriteWord(uint16_t value);
    void WriteDWord(uint32_t value);
    void WriteQWord(uint64_t value);
    // Writes the text up to its terminator, cut to 4095 units when size <= 4096, else to 65535.
    void WriteString(const char16_t* text, uint32_t size);
    // Writes the whole text (cut to 65535 units, all a count can say).
    void WriteString(std::u16string_view text);
    // A null `data` writes an empty blob.
    void WriteBlob(const void* data, uint32_t length);
    // The same value, but its bytes are read where they are when the stream is sealed: a scrambled
    // container handed over by SealAndRelease takes them straight from `data`, read once, rather than
    // copied in first and scrambled there. `data` must stay alive and unchanged until the stream is
    // sealed (any other use of the bytes copies them in first).
    void WriteBorrowedBlob(const void* data, uint32_t length);

    // Write a 0 of their kind (advancing the signature as that kind) to be patched later.
    SmartPlaceholder WriteBytePlaceholder() { return WritePlaceholder(SmartStreamKind::Byte, 1); }
    SmartPlaceholder WriteWordPlaceholder() { return WritePlaceholder(SmartStreamKind::Word, 2); }
    SmartPlaceholder WriteDWordPlaceholder() { return WritePlaceholder(SmartStreamKind::Dword, 4); }
    // Fill a placeholder of this stream in; the signature stays, the sealed flag clears as after a
    // write. False, changing nothing, for a placeholder of another kind or one the stream no longer
    // holds (it failed, or released its bytes).
    bool PatchByte(const SmartPlaceholder& at, uint8_t value) { return Patch(at, SmartStreamKind::Byte, value); }
    bool PatchWord(const SmartPlaceholder& at, uint16_t value) { return Patch(at, SmartStreamKind::Word, value); }
    bool PatchDWord(const SmartPlaceholder& at, uint32_t value) { return Patch(at, SmartStreamKind::Dword, value); }

    // Builds the sealed container from the whole plain content; key 0 draws one from the tick count.
    // False (and not sealed) for a failed stream.
    bool Seal(bool checksum, bool compress, bool scramble, uint32_t key);
    bool SealIfNotSealed(bool checksum, bool compress, bool scramble, uint32_t key);
    // Seals as SealIfNotSealed does and hands the sealed buffer over: the container starts at its
    // front room and is `sealedLength` bytes long. A payload that is not compressed is sealed in the
    // stream's own buffer, so a large body is not copied again (and a pooled buffer goes back to its
    // pool when the one it was handed to lets it go). The stream is left empty, as constructed.
    // False, with nothing handed over, where the seal fails.
    bool SealAndRelease(bool checksum, bool compress, bool scramble, uint32_t key, StreamBuffer& buffer,
                        uint32_t& sealedLength);

    // Null and 0 while not sealed.
    const uint8_t* GetSealedBuffer() const { return sealed_ ? sealedBuffer_.get() + frontRoom_ : nullptr; }
    uint32_t GetSealedLength() const { return sealed_ ? static_cast<uint32_t>(sealedLength_) : 0; }
    // The checksum of the last seal; 0 when not sealed or not asked for.
    uint32_t GetChecksum() const { return sealed_ ? checksum_ : 0; }
    bool IsSealed() const { return sealed_; }
    bool HasFailed() const { return failed_; }
    // For a writer above the stream whose value could not be made (a record without memory to encode
    // it in): the stream fails as for a write it could not carry.
    void SetFailed() { failed_ = true; }
    // The sealed container as sealed text; empty while not sealed.
    std::u16string GetSealedText() const;

private:
    SmartPlaceholder WritePlaceholder(SmartStreamKind kind, std::size_t width);
    bool Patch(const SmartPlaceholder& at, SmartStreamKind kind, uint32_t value);
    // Room for `count` more plain bytes, or null once the stream has failed. A count of 0 only after
    // bytes were written: the fast path needs a buffer.
    uint8_t* Reserve(std::size_t count) {
        sealed_ = false;
        if (count > capacity_ - length_ || failed_) return ReserveSlow(count);
        uint8_t* p = plain_.get() + Room() + length_;
        length_ += count;
        return p;
    }
    uint8_t* ReserveSlow(std::size_t count);
    // Copies a borrowed blob's bytes into the room kept for them.
    void TakeBorrowed();
    // Scrambles the plain bytes at `plain`, the borrowed blob's room among them not filled yet, into
    // `out` (which may be `plain`), the blob's bytes read from where they are borrowed.
    void ScrambleWithBorrowed(uint8_t* out, uint8_t* plain, uint32_t key);
    uint8_t* Append(std::size_t count, SmartStreamKind kind) {
        uint8_t* p = Reserve(count);
        if (p) signature_ = AdvanceSmartSignature(signature_, kind);
        return p;
    }
    // The plain bytes, null while there are none.
    const uint8_t* Plain() const { return length_ > 0 ? plain_.get() + Room() : nullptr; }
    // In front of the plain bytes: the front room and a container header, so that they can be sealed
    // where they are.
    std::size_t Room() const { return frontRoom_ + kSealedHeaderSize; }
    // Takes the checksum of the plain bytes when asked and returns the key to scramble with.
    uint32_t BeginSeal(bool checksum, uint32_t key);
    // Builds the container into sealedBuffer_, behind the front room. `handOver`: the buffer is to be
    // given away, so it may be the plain bytes' own and holds no more than the container.
    bool Build(bool checksum, bool compress, bool scramble, uint32_t key, bool handOver);
    // Fills in a container whose payload, `payloadLength` bytes, follows `header`.
    void PutHeader(uint8_t* header, bool checksum, bool scramble, bool compressed, uint32_t payloadLength,
                   uint32_t key) const;

    StreamBuffer plain_;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;  // of plain bytes, behind the Room()
    const std::size_t frontRoom_ = 0;
    StreamBuffer sealedBuffer_;  // the front room, then the container
    // A blob whose bytes are not in plain_ yet: where they are, and the room kept for them.
    const uint8_t* borrowed_ = nullptr;
    std::size_t borrowedOffset_ = 0;
    std::size_t borrowedLength_ = 0;
    std::size_t sealedLength_ = 0;
    bool sealed_ = false;
    bool failed_ = false;
    uint32_t checksum_ = 0;
    uint32_t signature_ = 0;
};

// Opens a sealed container and reads the values back. A read that finds fewer bytes than it needs
// gives 0 (an empty text, a zero length), and moves neither the position nor the signature (a
// string's count, once read, stays read), so that IsSignatureValid then fails for a body that was
// too short.
class CISmartStream {
public:
    CISmartStream() = default;
    CISmartStream(const CISmartStream&) = delete;
    CISmartStream& operator=(const CISmartStream&) = delete;

    // Opens the container at the start of `buffer`, reading nothing past its end. `available` 0
    // leaves the container the whole buffer; otherwise the container must also fit in `available`
    // bytes. `consumed` (optional) receives the container's length, 0 on failure. A failed Open keeps
    // the previous contents; one that succeeds ends them (and the blobs they pointed at) and may
    // reuse their buffer.
    bool Open(std::span<const uint8_t> buffer, uint32_t* consumed, uint32_t initialSignature, uint32_t available);
    // The same over the `available` bytes at `bytes`, which are all there is to read: 0 gives none.
    bool Open(const uint8_t* bytes, uint32_t* consumed, uint32_t initialSignature, std::size_t available) {
        return Open(std::span<const uint8_t>(bytes, bytes ? available : 0), consumed, initialSignature, 0);
    }
    bool Open(const void* bytes, std::size_t available, uint32_t* consumed = nullptr) {
        return Open(static_cast<const uint8_t*>(bytes), consumed, 0, available);
    }
    enum class BodyOpen { Opened, Failed, TooLarge };
    // Opens a packet body, the whole of `body`, as Open does; TooLarge, with nothing allocated, for a
    // compressed payload that declares more than `maxPlain` plain bytes (more than its packet can carry).
    BodyOpen OpenBody(std::span<const uint8_t> body, std::size_t maxPlain);
    // Frees a buffer of more than `keep` bytes that a large body left, so that one large packet does
    // not cost its reader for good; the contents end with it.
    void ReleaseLargeBuffer(std::size_t keep);
    // The plain buffer kept for the next open.
    std::size_t BufferCapacity() const { return capacity_; }
    // Opens a container given as sealed text, which must be that container and nothing more. False
    // for a character outside the alphabet, a length that no byte count gives, or bytes that do not
    // open as exactly one container.
    bool OpenText(std::u16string_view text, uint32_t initialSignature = 0);
    // Reads one container from the file's current position (its 4-byte head, then the rest length it
    // declares) and opens it; the file is left behind what was read. False when the file ends or fails
    // first or the container does not open. Memory grows with the bytes the file really holds.
    bool ReadFrom(plat::InputFile& file, uint32_t* consumed = nullptr, uint32_t initialSignature = 0);

    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadDWord();
    uint64_t ReadQWord();
    // Keeps at most size - 1 units and a terminator but moves over the whole string. False, with an
    // empty text, when the string is not all there: its count stays read (position and signature
    // moved over it as over a word), its units are not touched.
    bool ReadString(char16_t* buffer, uint32_t size);
    // The whole string, or false and empty as above.
    bool ReadString(std::u16string& text);
    // Takes n = min(blob length, length) bytes: copies them into `buffer`, or with a null buffer points
    // at them inside the stream (valid while the stream is open). length becomes n and the whole blob
    // is moved over. Returns the bytes, or null with length 0 when the blob is not all there.
    const uint8_t* ReadBlob(void* buffer, uint32_t& length);

    bool IsSignatureValid() const { return signature_ == expectedSignature_; }
    bool IsAtEnd() const { return position_ == plainLength_; }
    // Plain bytes not read yet: what bounds a count read from the stream.
    std::size_t RemainingLength() const { return plainLength_ - position_; }
    uint32_t GetChecksum() const { return checksum_; }

private:
    friend class COSmartStream;
    bool OpenWithin(std::span<const uint8_t> buffer, uint32_t* consumed, uint32_t initialSignature, uint32_t limit,
                    std::size_t maxPlain, bool& tooLarge);
    // Moves over `count` bytes; null (nothing moved) when they are not all there.
    const uint8_t* Take(std::size_t count);
    // The units of the next string, position and signature moved over it; null when it is not all
    // there, with only its count (if there) moved over.
    const uint8_t* TakeString(uint16_t& count);

    std::unique_ptr<uint8_t[]> plain_;
    std::size_t capacity_ = 0;  // of plain_, which a later Open may use again
    std::size_t plainLength_ = 0;
    std::size_t position_ = 0;
    uint32_t checksum_ = 0;
    uint32_t signature_ = 0;
    uint32_t expectedSignature_ = 0;
};

// Stores a sealed stream as an owner-only "ssi3" file, replacing any old one at once. False when the
// stream is not sealed or the file cannot be written.
bool WriteSealedFile(const std::string& path, const COSmartStream& stream);
// Fills `stream` from an "ssi3" file; false when it is missing, damaged or does not open.
bool ReadSealedFile(const std::string& path, CISmartStream& stream);
