#include "infra/smart_stream.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <cstring>
#include <new>
#include <vector>

#include "infra/adler32.h"
#include "infra/six_bit_text.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/input_file.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kShortStringLimit = 4095;
constexpr uint32_t kLongStringLimit = 65535;
constexpr uint32_t kLongStringFromSize = 4097;
constexpr int kCompressLevel = 5;
// Deflate cannot expand data by more than this factor, so a declared plain length above it can never
// be reached and needs no room.
constexpr std::size_t kMaxInflateRatio = 1032;
constexpr char kFileMagic[4] = {'s', 's', 'i', '3'};
constexpr std::size_t kFileHeaderSize = 8;
// A container read from a file handle is taken in pieces of this size, so that what a damaged head
// declares is only held once the file has delivered it.
constexpr std::size_t kFilePiece = 64 * 1024;

constexpr SixBitAlphabet kSealedText{quor::constants::kSealedTextAlphabet};
static_assert(kSealedText.valid, "the sealed-text alphabet must be 64 distinct printable characters");

uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t LoadBe24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
uint32_t LoadBe32(const uint8_t* p) { return uint32_t{p[0]} << 24 | LoadBe24(p + 1); }
void StoreBe24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    StoreBe24(p + 1, v);
}

// The scramble works on whole little-endian words; trailing bytes stay as they are. Both directions
// read `in` and write `out`, which is either `in` itself or a buffer that does not overlap it, and
// load bytes with no alignment assumed. The wide paths take blocks of 16 words, one turn of the table,
// and leave the rest of the words to the word-by-word loop.
struct ScrambleMasks {
    explicit ScrambleMasks(uint32_t key) {
        for (std::size_t i = 0; i < 16; ++i) word[i] = key ^ quor::constants::kSealScrambleTable[i];
    }
    uint32_t word[16];
};
constexpr std::size_t kScrambleBlock = 64;

void CopyTail(uint8_t* out, const uint8_t* in, std::size_t from, std::size_t size) {
    if (out != in && from < size) std::memmove(out + from, in + from, size - from);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUOR_SCRAMBLE_AVX2 1
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The blocks of ScrambleRun eight words at a time, for processors that have AVX2: each word beside the
// one before it (the last of the previous eight carried across). Returns the bytes done (whole blocks).
__attribute__((target("avx2"))) std::size_t ScrambleBlocksAvx2(uint8_t* out, const uint8_t* in, std::size_t size,
                                                                const ScrambleMasks& masks, uint32_t& previousPlain) {
    const __m256i mask[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.word)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.word + 8))};
    __m256i previous = _mm256_set1_epi32(static_cast<int>(previousPlain));  // its top word is p[i - 1]
    std::size_t i = 0;
    for (; i + kScrambleBlock <= size; i += kScrambleBlock) {
        for (int j = 0; j < 2; ++j) {
            const __m256i plain = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32 * j));
            // [p[i - 1], p[i] .. p[i + 6]]: the words of `plain` moved up by one, the last of
            // `previous` below them.
            const __m256i before = _mm256_alignr_epi8(plain, _mm256_permute2x128_si256(previous, plain, 0x21), 12);
            previous = plain;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32 * j),
                                _mm256_xor_si256(_mm256_xor_si256(plain, before), mask[j]));
        }
    }
    previousPlain = static_cast<uint32_t>(_mm256_extract_epi32(previous, 7));
    return i;
}
#endif

// word i = p[i] ^ p[i - 1] ^ mask[i % 16], with p[-1] = 0. A run of the payload that starts a whole
// number of blocks in continues the chain from `previousPlain` (the plain word before it) and leaves
// there its own last whole word, so a payload gathered from several places scrambles as one.
void ScrambleRun(uint8_t* out, const uint8_t* in, std::size_t size, const ScrambleMasks& masks,
                 uint32_t& previousPlain) {
    std::size_t i = 0;
#if defined(QUOR_SCRAMBLE_AVX2)
    if (size >= kScrambleBlock && HasAvx2()) i = ScrambleBlocksAvx2(out, in, size, masks, previousPlain);
#endif
#if defined(__SSE2__)
    if (i == 0 && size >= kScrambleBlock) {
        __m128i mask[4];
        for (int j = 0; j < 4; ++j) mask[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.word + 4 * j));
        // Its top word is p[i - 1].
        __m128i previous = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(previousPlain)), 12);
        for (; i + kScrambleBlock <= size; i += kScrambleBlock) {
            for (int j = 0; j < 4; ++j) {
                const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * j));
                const __m128i before = _mm_or_si128(_mm_slli_si128(plain, 4), _mm_srli_si128(previous, 12));
                previous = plain;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * j),
                                 _mm_xor_si128(_mm_xor_si128(plain, before), mask[j]));
            }
        }
        previousPlain = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(previous, 12)));
    }
#endif
    for (; i + 4 <= size; i += 4) {
        const uint32_t plain = LoadLe32(in + i);
        StoreLe32(out + i, plain ^ previousPlain ^ masks.word[(i / 4) % 16]);
        previousPlain = plain;
    }
    CopyTail(out, in, i, size);
}

void Scramble(uint8_t* out, const uint8_t* in, std::size_t size, uint32_t key) {
    uint32_t previousPlain = 0;
    ScrambleRun(out, in, size, ScrambleMasks(key), previousPlain);
}

#if defined(QUOR_SCRAMBLE_AVX2)
// The running XOR of Unscramble eight words at a time, for processors that have AVX2: within each
// half as the SSE2 path does, then the low half's last word into the high half. Returns the bytes
// done (whole blocks) and leaves p[i - 1] in previousPlain.
__attribute__((target("avx2"))) std::size_t UnscrambleBlocksAvx2(uint8_t* out, const uint8_t* in, std::size_t size,
                                                                  const ScrambleMasks& masks, uint32_t& previousPlain) {
    const __m256i mask[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.word)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.word + 8))};
    const __m256i last = _mm256_set1_epi32(7);
    __m256i carry = _mm256_setzero_si256();  // p[i - 1] in every lane
    std::size_t i = 0;
    for (; i + kScrambleBlock <= size; i += kScrambleBlock) {
        for (int j = 0; j < 2; ++j) {
            __m256i run = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32 * j)), mask[j]);
            run = _mm256_xor_si256(run, _mm256_slli_si256(run, 4));
            run = _mm256_xor_si256(run, _mm256_slli_si256(run, 8));
            const __m256i tops = _mm256_shuffle_epi32(run, 0xFF);  // each half's last word in all its words
            run = _mm256_xor_si256(run, _mm256_permute2x128_si256(tops, tops, 0x08));  // low half's into the high
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32 * j), _mm256_xor_si256(run, carry));
            carry = _mm256_xor_si256(carry, _mm256_permutevar8x32_epi32(run, last));
        }
    }
    previousPlain = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carry)));
    return i;
}

// The same a whole block at a time, for processors that have AVX-512: the running XOR within each
// quarter, then each quarter's last word into every quarter above it, then the carry.
__attribute__((target("avx512f,avx512bw"))) std::size_t UnscrambleBlocksAvx512(uint8_t* out, const uint8_t* in,
                                                                                std::size_t size,
                                                                                const ScrambleMasks& masks,
                                                                                uint32_t& previousPlain) {
    const __m512i mask = _mm512_loadu_si512(masks.word);
    const __m512i last = _mm512_set1_epi32(15);
    __m512i carry = _mm512_setzero_si512();  // p[i - 1] in every lane
    std::size_t i = 0;
    for (; i + kScrambleBlock <= size; i += kScrambleBlock) {
        __m512i run = _mm512_xor_si512(_mm512_loadu_si512(in + i), mask);
        run = _mm512_xor_si512(run, _mm512_bslli_epi128(run, 4));
        run = _mm512_xor_si512(run, _mm512_bslli_epi128(run, 8));
        // Each quarter's last word in all its words. Masked forms that keep every lane: the plain ones warn
        // of an undefined source under some compilers.
        const __m512i tops = _mm512_maskz_shuffle_epi32(0xFFFF, run, _MM_PERM_DDDD);
        // Quarter q takes the xor of the tops of the quarters below it: the tops moved up a quarter,
        // xor-ed with themselves moved up one quarter, then two.
        const __m512i one = _mm512_maskz_shuffle_i64x2(0xFC, tops, tops, _MM_SHUFFLE(2, 1, 0, 0));
        const __m512i two = _mm512_xor_si512(one, _mm512_maskz_shuffle_i64x2(0xFC, one, one, _MM_SHUFFLE(2, 1, 0, 0)));
        const __m512i below = _mm512_xor_si512(two, _mm512_maskz_shuffle_i64x2(0xF0, two, two, _MM_SHUFFLE(1, 0, 0, 0)));
        run = _mm512_xor_si512(run, below);
        _mm512_storeu_si512(out + i, _mm512_xor_si512(run, carry));
        carry = _mm512_xor_si512(carry, _mm512_maskz_permutexvar_epi32(0xFFFF, last, run));
    }
    previousPlain = static_cast<uint32_t>(_mm512_cvtsi512_si32(carry));
    return i;
}

bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}
#endif

// p[i] = s[i] ^ p[i - 1] ^ mask[i % 16]: a running XOR, which the wide paths take four or eight words
// at a time (the XOR of each word with those before it in the group, then with the carry from before).
void Unscramble(uint8_t* out, const uint8_t* in, std::size_t size, uint32_t key) {
    const ScrambleMasks masks(key);
    std::size_t i = 0;
    uint32_t previousPlain = 0;
#if defined(QUOR_SCRAMBLE_AVX2)
    if (size >= kScrambleBlock && HasAvx512()) i = UnscrambleBlocksAvx512(out, in, size, masks, previousPlain);
    else if (size >= kScrambleBlock && HasAvx2()) i = UnscrambleBlocksAvx2(out, in, size, masks, previousPlain);
#endif
#if defined(__SSE2__)
    if (i == 0 && size >= kScrambleBlock) {
        __m128i mask[4];
        for (int j = 0; j < 4; ++j) mask[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.word + 4 * j));
        __m128i carry = _mm_setzero_si128();  // p[i - 1] in every lane
        for (; i + kScrambleBlock <= size; i += kScrambleBlock) {
            for (int j = 0; j < 4; ++j) {
                __m128i run = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * j)), mask[j]);
                run = _mm_xor_si128(run, _mm_slli_si128(run, 4));
                run = _mm_xor_si128(run, _mm_slli_si128(run, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * j), _mm_xor_si128(run, carry));
                carry = _mm_xor_si128(carry, _mm_shuffle_epi32(run, 0xFF));
            }
        }
        previousPlain = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
    }
#endif
    for (; i + 4 <= size; i += 4) {
        const uint32_t plain = LoadLe32(in + i) ^ previousPlain ^ masks.word[(i / 4) % 16];
        StoreLe32(out + i, plain);
        previousPlain = plain;
    }
    CopyTail(out, in, i, size);
}

// Deflates `plain` into `out`, which has room for plainLength bytes, when the body is long enough to
// try and the result saves more than 4 bytes: its length, else 0.
uint32_t Compress(uint8_t* out, const uint8_t* plain, uint32_t plainLength) {
    if (plainLength < kSealCompressFrom) return 0;
    // Room for plain - 5 bytes is all a kept result may use; deflate output does not depend on the
    // room it is given.
    uLongf room = plainLength - 5;
    if (compress2(out, &room, plain, plainLength, kCompressLevel) != Z_OK) return 0;
    return static_cast<uint32_t>(room);
}

}  // namespace

// ---- COSmartStream ----

COSmartStream::COSmartStream(const CISmartStream& source) : signature_(source.expectedSignature_) {
    if (source.plainLength_ == 0) return;
    if (uint8_t* p = Reserve(source.plainLength_)) std::memcpy(p, source.plain_.get(), source.plainLength_);
}

uint8_t* COSmartStream::ReserveSlow(std::size_t count) {
    TakeBorrowed();  // the bytes move to a new buffer: the borrowed ones with them
    if (failed_ || count > kMaxSmartPlainLength - length_) {
        failed_ = true;
        return nullptr;
    }
    const std::size_t needed = length_ + count;
    // Doubling keeps a large data file linear to build.
    const std::size_t capacity =
        std::min<std::size_t>(std::max({needed, capacity_ * 2, std::size_t{1024}}), kMaxSmartPlainLength);
    StreamBuffer bigger = StreamBuffer::Allocate(Room() + capacity);
    if (!bigger) {
        failed_ = true;
        return nullptr;
    }
    if (length_ > 0) std::memcpy(bigger.get() + Room(), Plain(), length_);
    plain_ = std::move(bigger);
    capacity_ = plain_.size() - Room();  // a pooled block may hold more than was asked
    uint8_t* p = plain_.get() + Room() + length_;
    length_ = needed;
    return p;
}

void COSmartStream::WriteByte(uint8_t value) {
    if (uint8_t* p = Append(1, SmartStreamKind::Byte)) p[0] = value;
}

void COSmartStream::WriteWord(uint16_t value) {
    if (uint8_t* p = Append(2, SmartStreamKind::Word)) {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }
}

void COSmartStream::WriteDWord(uint32_t value) {
    if (uint8_t* p = Append(4, SmartStreamKind::Dword)) StoreLe32(p, value);
}

void COSmartStream::WriteQWord(uint64_t value) {
    if (uint8_t* p = Append(8, SmartStreamKind::Qword)) {
        StoreLe32(p, static_cast<uint32_t>(value >> 32));
        StoreLe32(p + 4, static_cast<uint32_t>(value));
    }
}

void COSmartStream::WriteString(const char16_t* text, uint32_t size) {
    const uint32_t limit = size >= kLongStringFromSize ? kLongStringLimit : kShortStringLimit;
    const std::size_t length = text ? plat::Utf16Length(text, limit) : 0;
    WriteString(std::u16string_view(text ? text : u"", length));
}

void COSmartStream::WriteString(std::u16string_view text) {
    const auto count = static_cast<uint16_t>(std::min<std::size_t>(text.size(), kLongStringLimit));
    WriteWord(count);
    uint8_t* p = Reserve(std::size_t{count} * 2);
    if (!p) return;
    for (std::size_t i = 0; i < count; ++i) {
        p[2 * i] = static_cast<uint8_t>(text[i]);
        p[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::String) + count;
}

void COSmartStream::WriteBlob(const void* data, uint32_t length) {
    if (!data) length = 0;
    WriteDWord(length);
    uint8_t* p = Reserve(length);
    if (!p) return;
    if (length > 0) std::memcpy(p, data, length);
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::Blob) + length;
}

void COSmartStream::WriteBorrowedBlob(const void* data, uint32_t length) {
    if (!data) length = 0;
    WriteDWord(length);
    TakeBorrowed();  // one blob is borrowed at a time
    const std::size_t offset = length_;
    if (!Reserve(length)) return;
    if (length > 0) {
        borrowed_ = static_cast<const uint8_t*>(data);
        borrowedOffset_ = offset;
        borrowedLength_ = length;
    }
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::Blob) + length;
}

void COSmartStream::TakeBorrowed() {
    if (!borrowed_) return;
    std::memcpy(plain_.get() + Room() + borrowedOffset_, borrowed_, borrowedLength_);
    borrowed_ = nullptr;
}

void COSmartStream::ScrambleWithBorrowed(uint8_t* out, uint8_t* plain, uint32_t key) {
    // The blob's bytes from the first block boundary in it to the last are scrambled from where they
    // are; the few around them are copied in, so every run starts on a block and the masks line up.
    const std::size_t from = borrowedOffset_, to = borrowedOffset_ + borrowedLength_;
    const std::size_t first = (from + kScrambleBlock - 1) / kScrambleBlock * kScrambleBlock;
    const std::size_t last = to / kScrambleBlock * kScrambleBlock;
    if (last <= first) {
        TakeBorrowed();
        return Scramble(out, plain, length_, key);
    }
    std::memcpy(plain + from, borrowed_, first - from);
    std::memcpy(plain + last, borrowed_ + (last - from), to - last);
    const ScrambleMasks masks(key);
    uint32_t previousPlain = 0;
    ScrambleRun(out, plain, first, masks, previousPlain);
    ScrambleRun(out + first, borrowed_ + (first - from), last - first, masks, previousPlain);
    ScrambleRun(out + last, plain + last, length_ - last, masks, previousPlain);
    borrowed_ = nullptr;
}

SmartPlaceholder COSmartStream::WritePlaceholder(SmartStreamKind kind, std::size_t width) {
    const std::size_t offset = length_;
    uint8_t* p = Append(width, kind);
    if (!p) return {};
    std::memset(p, 0, width);
    return {offset, kind, true};
}

bool COSmartStream::Patch(const SmartPlaceholder& at, SmartStreamKind kind, uint32_t value) {
    const std::size_t width = kind == SmartStreamKind::Byte ? 1 : kind == SmartStreamKind::Word ? 2 : 4;
    if (!at.valid || at.kind != kind || failed_ || at.offset > length_ || length_ - at.offset < width) return false;
    uint8_t* p = plain_.get() + Room() + at.offset;
    for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    sealed_ = false;
    return true;
}

std::u16string COSmartStream::GetSealedText() const {
    if (!sealed_) return {};
    return EncodeSixBitText(GetSealedBuffer(), sealedLength_, kSealedText);
}

uint32_t COSmartStream::BeginSeal(bool checksum, uint32_t key) {
    checksum_ = checksum && length_ > 0 ? Adler32Seed0(Plain(), length_) : 0;
    return key != 0 ? key : plat::GetTickCount() ^ quor::constants::kSealDefaultKeyMask;
}

void COSmartStream::PutHeader(uint8_t* header, bool checksum, bool scramble, bool compressed,
                              uint32_t payloadLength, uint32_t key) const {
    header[0] = kSealedMark;
    StoreBe24(header + 1, payloadLength + 12);
    header[4] = static_cast<uint8_t>((checksum ? kSealChecksum : 0) | (scramble ? kSealScrambled : 0) |
                                     (compressed ? kSealCompressed : 0));
    StoreBe24(header + 5, static_cast<uint32_t>(length_));
    StoreBe32(header + 8, key);
    StoreBe32(header + 12, signature_);
}

bool COSmartStream::Build(bool checksum, bool compress, bool scramble, uint32_t key, bool handOver) {
    // A borrowed blob is scrambled from where it is only into a container handed over (the stream
    // keeps no plain bytes after it) and only when nothing else reads the plain bytes first.
    const bool fromBorrowed =
        borrowed_ && handOver && scramble && !checksum && !(compress && length_ >= kSealCompressFrom);
    if (!fromBorrowed) TakeBorrowed();
    key = BeginSeal(checksum, key);
    const auto plainLength = static_cast<uint32_t>(length_);
    const std::size_t room = Room();
    // Buffers are left uninitialized: every byte of the container is written below.
    StreamBuffer deflated;
    uint8_t* const plain = length_ > 0 ? plain_.get() + room : nullptr;
    const uint8_t* source = plain;
    uint32_t payloadLength = plainLength;
    bool compressed = false;
    if (compress && plainLength >= kSealCompressFrom) {
        deflated = StreamBuffer::Allocate(room + plainLength);
        if (!deflated) return false;
        if (const uint32_t n = Compress(deflated.get() + room, source, plainLength)) {
            compressed = true;
            payloadLength = n;
            source = deflated.get() + room;
        }
    }
    // A buffer handed over holds little more than its container: a heap buffer at most an eighth
    // more, a pooled block at least half its size (the block goes back to the pool with the image).
    const auto snug = [&](const StreamBuffer& b) {
        const std::size_t used = room + payloadLength;
        return b.IsPooled() ? used * 2 > b.size() : b.size() - used <= used / 8;
    };
    StreamBuffer buffer;
    if (handOver && !compressed && plain_ && snug(plain_))
        buffer = std::move(plain_);  // sealed where the plain bytes are, in the room in front of them
    else if (deflated && (!handOver || snug(deflated)))
        buffer = std::move(deflated);
    else if (!(buffer = StreamBuffer::Allocate(room + payloadLength)))
        return false;
    uint8_t* header = buffer.get() + frontRoom_;
    uint8_t* payload = header + kSealedHeaderSize;
    // Scrambling copies as it goes, so the payload is read once.
    if (fromBorrowed) ScrambleWithBorrowed(payload, plain, key);
    else if (scramble) Scramble(payload, source, payloadLength, key);
    else if (payload != source && payloadLength > 0) std::memcpy(payload, source, payloadLength);
    PutHeader(header, checksum, scramble, compressed, payloadLength, key);
    sealedBuffer_ = std::move(buffer);
    sealedLength_ = kSealedHeaderSize + payloadLength;
    return true;
}

bool COSmartStream::Seal(bool checksum, bool compress, bool scramble, uint32_t key) {
    sealed_ = false;
    sealedBuffer_.reset();
    sealedLength_ = 0;
    if (failed_ || !Build(checksum, compress, scramble, key, false)) return false;
    sealed_ = true;
    return true;
}

bool COSmartStream::SealIfNotSealed(bool checksum, bool compress, bool scramble, uint32_t key) {
    return sealed_ || Seal(checksum, compress, scramble, key);
}

bool COSmartStream::SealAndRelease(bool checksum, bool compress, bool scramble, uint32_t key, StreamBuffer& buffer,
                                   uint32_t& sealedLength) {
    if (!sealed_ && (failed_ || !Build(checksum, compress, scramble, key, true))) return false;
    buffer = std::move(sealedBuffer_);
    sealedLength = static_cast<uint32_t>(sealedLength_);
    plain_.reset();
    borrowed_ = nullptr;
    length_ = capacity_ = sealedLength_ = 0;
    sealed_ = false;
    checksum_ = signature_ = 0;
    return true;
}

// ---- CISmartStream ----

bool CISmartStream::Open(std::span<const uint8_t> buffer, uint32_t* consumed, uint32_t initialSignature,
                         uint32_t limit) {
    bool tooLarge = false;
    return OpenWithin(buffer, consumed, initialSignature, limit, SIZE_MAX, tooLarge);
}

CISmartStream::BodyOpen CISmartStream::OpenBody(std::span<const uint8_t> body, std::size_t maxPlain) {
    bool tooLarge = false;
    if (OpenWithin(body, nullptr, 0, 0, maxPlain, tooLarge)) return BodyOpen::Opened;
    return tooLarge ? BodyOpen::TooLarge : BodyOpen::Failed;
}

void CISmartStream::ReleaseLargeBuffer(std::size_t keep) {
    if (capacity_ <= keep) return;
    plain_.reset();
    capacity_ = plainLength_ = position_ = 0;
    checksum_ = signature_ = expectedSignature_ = 0;
}

bool CISmartStream::OpenWithin(std::span<const uint8_t> buffer, uint32_t* consumed, uint32_t initialSignature,
                               uint32_t limit, std::size_t maxPlain, bool& tooLarge) {
    if (consumed) *consumed = 0;
    const uint8_t* bytes = buffer.data();
    // The caller's limit narrows what the buffer holds; it never widens it.
    const std::size_t available = limit != 0 ? std::min<std::size_t>(buffer.size(), limit) : buffer.size();
    if (!bytes || available < 4 || bytes[0] != kSealedMark) return false;
    const uint32_t rest = LoadBe24(bytes + 1);
    if (available - 4 < rest) return false;

    // Buffers are left uninitialized: unscrambling, copying or inflating writes every byte kept.
    std::unique_ptr<uint8_t[]> plain;  // a new buffer, when the present one is not kept
    std::size_t capacity = 0;
    bool keepBuffer = true;
    std::size_t plainLength = 0;
    uint32_t expected = 0;
    uint32_t checksum = 0;
    if (rest != 0) {
        if (rest < 12) return false;
        const uint8_t flags = bytes[4];
        const uint32_t declaredPlain = LoadBe24(bytes + 5);
        const uint32_t key = LoadBe32(bytes + 8);
        expected = LoadBe32(bytes + 12);
        const uint8_t* payload = bytes + kSealedHeaderSize;
        const std::size_t payloadLength = rest - 12;
        if (flags & kSealCompressed) {
            if (declaredPlain == 0) return false;
            // Checked before anything is allocated: what the declared length asks for is all a
            // payload may inflate to, and more than the reader can use is refused outright.
            if (declaredPlain > maxPlain) {
                tooLarge = true;
                return false;
            }
            std::unique_ptr<uint8_t[]> unscrambled;
            if (flags & kSealScrambled) {
                unscrambled.reset(new (std::nothrow) uint8_t[payloadLength]);
                if (!unscrambled) return false;
                Unscramble(unscrambled.get(), payload, payloadLength, key);
                payload = unscrambled.get();
            }
            // Room for what the declared length says, but never more than the payload could inflate to.
            capacity = std::min<std::size_t>(declaredPlain, payloadLength * kMaxInflateRatio);
            if (capacity == 0) return false;
            plain.reset(new (std::nothrow) uint8_t[capacity]);
            if (!plain) return false;
            uLongf inflated = capacity;
            if (uncompress(plain.get(), &inflated, payload, static_cast<uLong>(payloadLength)) != Z_OK)
                return false;
            keepBuffer = false;
            plainLength = inflated;
        } else {
            // From here on nothing fails, so a stream opened again may write over its previous contents,
            // unless the payload lies among them.
            const std::less<const uint8_t*> before;
            keepBuffer = payloadLength <= capacity_ &&
                         (payloadLength == 0 || !before(payload, plain_.get() + capacity_) ||
                          !before(plain_.get(), payload + payloadLength));
            if (!keepBuffer) {
                capacity = payloadLength;
                plain.reset(new (std::nothrow) uint8_t[capacity]);
                if (!plain) return false;
            }
            uint8_t* target = keepBuffer ? plain_.get() : plain.get();
            // Unscrambling copies as it goes, so the payload is read once.
            if (flags & kSealScrambled) Unscramble(target, payload, payloadLength, key);
            else if (payloadLength > 0) std::memcpy(target, payload, payloadLength);
            plainLength = payloadLength;
        }
        if (flags & kSealChecksum) checksum = Adler32Seed0(keepBuffer ? plain_.get() : plain.get(), plainLength);
    }

    if (!keepBuffer) {
        plain_ = std::move(plain);
        capacity_ = capacity;
    }
    plainLength_ = plainLength;
    position_ = 0;
    checksum_ = checksum;
    signature_ = initialSignature;
    expectedSignature_ = expected;
    if (consumed) *consumed = rest + 4;
    return true;
}

bool CISmartStream::OpenText(std::u16string_view text, uint32_t initialSignature) {
    if (text.size() > SixBitTextLength(kMaxSealedLength)) return false;
    const std::size_t size = SixBitByteLength(text.size());
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes || !DecodeSixBit(text, kSealedText, bytes.get())) return false;
    // Checked before opening: a container followed by more bytes would otherwise end the contents.
    if (size < 4 || LoadBe24(bytes.get() + 1) != size - 4) return false;
    return Open(std::span<const uint8_t>(bytes.get(), size), nullptr, initialSignature, 0);
}

bool CISmartStream::ReadFrom(plat::InputFile& file, uint32_t* consumed, uint32_t initialSignature) {
    if (consumed) *consumed = 0;
    std::vector<uint8_t> container(4);
    std::size_t got = 0;
    if (!file.Read(container.data(), 4, got) || got != 4 || container[0] != kSealedMark) return false;
    const std::size_t total = 4 + std::size_t{LoadBe24(container.data() + 1)};
    while (container.size() < total) {
        const std::size_t at = container.size();
        const std::size_t piece = std::min(kFilePiece, total - at);
        container.resize(at + piece);
        if (!file.Read(container.data() + at, piece, got) || got != piece) return false;
    }
    return Open(std::span<const uint8_t>(container), consumed, initialSignature, 0);
}

const uint8_t* CISmartStream::Take(std::size_t count) {
    if (plainLength_ - position_ < count) return nullptr;
    const uint8_t* p = plain_.get() + position_;
    position_ += count;
    return p;
}

uint8_t CISmartStream::ReadByte() {
    const uint8_t* p = Take(1);
    if (!p) return 0;
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::Byte);
    return p[0];
}

uint16_t CISmartStream::ReadWord() {
    const uint8_t* p = Take(2);
    if (!p) return 0;
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::Word);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t CISmartStream::ReadDWord() {
    const uint8_t* p = Take(4);
    if (!p) return 0;
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::Dword);
    return LoadLe32(p);
}

uint64_t CISmartStream::ReadQWord() {
    const uint8_t* p = Take(8);
    if (!p) return 0;
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::Qword);
    return uint64_t{LoadLe32(p)} << 32 | LoadLe32(p + 4);
}

const uint8_t* CISmartStream::TakeString(uint16_t& count) {
    count = 0;
    if (plainLength_ - position_ < 2) return nullptr;
    count = ReadWord();  // read as a word: it stays read even when the units are not all there
    if (plainLength_ - position_ < std::size_t{count} * 2) return nullptr;
    const uint8_t* units = plain_.get() + position_;
    position_ += std::size_t{count} * 2;
    signature_ = AdvanceSmartSignature(signature_, SmartStreamKind::String) + count;
    return units;
}

bool CISmartStream::ReadString(char16_t* buffer, uint32_t size) {
    if (buffer && size > 0) buffer[0] = 0;
    uint16_t count = 0;
    const uint8_t* units = TakeString(count);
    if (!units) return false;
    if (buffer && size > 0) {
        const uint32_t keep = std::min<uint32_t>(count, size - 1);
        for (uint32_t i = 0; i < keep; ++i)
            buffer[i] = static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8);
        buffer[keep] = 0;
    }
    return true;
}

bool CISmartStream::ReadString(std::u16string& text) {
    text.clear();
    uint16_t count = 0;
    const uint8_t* units = TakeString(count);
    if (!units) return false;
    text.resize(count);
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8);
    return true;
}

const uint8_t* CISmartStream::ReadBlob(void* buffer, uint32_t& length) {
    const uint32_t wanted = length;
    length = 0;
    if (plainLength_ - position_ < 4) return nullptr;
    const uint8_t* head = plain_.get() + position_;
    const uint32_t blobLength = LoadLe32(head);
    if (plainLength_ - position_ - 4 < blobLength) return nullptr;
    position_ += 4 + std::size_t{blobLength};
    signature_ = AdvanceSmartSignature(AdvanceSmartSignature(signature_, SmartStreamKind::Dword),
                                       SmartStreamKind::Blob) + blobLength;
    length = std::min(blobLength, wanted);
    if (!buffer) return head + 4;
    if (length > 0) std::memcpy(buffer, head + 4, length);
    return static_cast<const uint8_t*>(buffer);
}

// ---- "ssi3" files ----

bool WriteSealedFile(const std::string& path, const COSmartStream& stream) {
    if (!stream.GetSealedBuffer()) return false;
    const uint32_t sealedLength = stream.GetSealedLength();
    std::vector<uint8_t> file(kFileHeaderSize + sealedLength);
    std::memcpy(file.data(), kFileMagic, 4);
    StoreLe32(file.data() + 4, Adler32Seed0(stream.GetSealedBuffer(), sealedLength));
    std::memcpy(file.data() + kFileHeaderSize, stream.GetSealedBuffer(), sealedLength);
    return plat::WriteFileAtomic(path, file);
}

bool ReadSealedFile(const std::string& path, CISmartStream& stream) {
    std::vector<uint8_t> file;
    if (plat::ReadWholeFile(path, file, kFileHeaderSize + kMaxSealedLength) != plat::FileResult::Ok) return false;
    if (file.size() < kFileHeaderSize || std::memcmp(file.data(), kFileMagic, 4) != 0) return false;
    const uint8_t* sealed = file.data() + kFileHeaderSize;
    const std::size_t sealedLength = file.size() - kFileHeaderSize;
    if (Adler32Seed0(sealed, sealedLength) != LoadLe32(file.data() + 4)) return false;
    return stream.Open(std::span<const uint8_t>(sealed, sealedLength), nullptr, 0, 0);
}
