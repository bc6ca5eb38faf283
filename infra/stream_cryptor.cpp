#include "infra/stream_cryptor.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "infra/constants.h"
#include "platform/clock.h"
#include "platform/random.h"

// Both versions work in place, so no work buffer is needed and kCryptorNoMemory never occurs.
// Version 1 chains sixteen bytes at a time where the processor has the vector unit, else eight:
// within a vector or word the running xor of its bytes is a few shifts, and its last byte carries
// into the next.

namespace {

uint64_t LoadWord(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void StoreWord(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Each byte xor-ed with every byte below it in the word.
uint64_t RunningXor(uint64_t v) {
    v ^= v << 8;
    v ^= v << 16;
    v ^= v << 32;
    return v;
}

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// The check value of version 1 gathered in parts: sums and xors of whole words or vectors taken
// where the bytes are already at hand, and single bytes. The order of the bytes does not matter.
class CheckValue {
public:
    // Eight bytes at a time: the xor in eight lanes, the sum in four 16-bit lanes of byte pairs,
    // folded before any can overflow (128 words of at most 510 each).
    void AddWord(uint64_t w) {
        constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
        xors_ ^= w;
        lanes_ += (w & kLowBytes) + ((w >> 8) & kLowBytes);
        if (++words_ == 128) Fold();
    }
    void AddBytes(const uint8_t* data, uint32_t size) {
        for (uint32_t i = 0; i < size; ++i) {
            sum_ += data[i];
            xors_ ^= data[i];
        }
    }
    void AddSums(uint32_t sum, uint64_t xors) {
        sum_ += sum;
        xors_ ^= xors;
    }
    // Bits 1..8 the complemented byte sum, OR-ed with the byte xor.
    uint16_t Value() {
        Fold();
        uint64_t x = xors_;
        x ^= x >> 32;
        x ^= x >> 16;
        x ^= x >> 8;
        return uint16_t((uint8_t(~uint8_t(sum_)) << 1) | uint8_t(x));
    }

private:
    void Fold() {
        const uint64_t pairs = (lanes_ & 0x0000FFFF0000FFFFull) + ((lanes_ >> 16) & 0x0000FFFF0000FFFFull);
        sum_ += uint32_t(pairs) + uint32_t(pairs >> 32);
        lanes_ = 0;
        words_ = 0;
    }

    uint32_t sum_ = 0;
    uint64_t xors_ = 0;
    uint64_t lanes_ = 0;
    uint32_t words_ = 0;
};

#if defined(__SSE2__)
// Where the processor has the vector unit, sixteen bytes a step: the byte sums of each half in one
// instruction, in 64-bit lanes that cannot overflow here, and the xor in sixteen lanes.
class VectorCheckValue {
public:
    void Add(__m128i v) {
        xors_ = _mm_xor_si128(xors_, v);
        sums_ = _mm_add_epi64(sums_, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    void AddTo(CheckValue& check) const {
        uint64_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums_);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2), xors_);
        check.AddSums(uint32_t(lanes[0] + lanes[1]), lanes[2] ^ lanes[3]);
    }

private:
    __m128i sums_ = _mm_setzero_si128();
    __m128i xors_ = _mm_setzero_si128();
};

// Byte 0 of v in every byte.
__m128i BroadcastLowByte(__m128i v) {
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_shufflelo_epi16(v, 0);
    return _mm_shuffle_epi32(v, 0);
}
#endif

}  // namespace

int CStreamCryptor::DecryptTo(const uint8_t* sealed, uint32_t& length, uint8_t* out) const {
    if (length) std::memcpy(out, sealed, length);
    return Decrypt(out, length, length);
}

int CStreamCryptor_v0::Encrypt(uint8_t*, uint32_t, uint32_t&) const { return kCryptorOk; }
int CStreamCryptor_v0::Decrypt(uint8_t*, uint32_t, uint32_t&) const { return kCryptorOk; }

uint16_t StreamCheckValue(const uint8_t* data, uint32_t size) {
    CheckValue check;
    uint32_t i = 0;
#if defined(__SSE2__)
    VectorCheckValue vectors;
    for (; i + 16 <= size; i += 16) vectors.Add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    vectors.AddTo(check);
#endif
    for (; i + 8 <= size; i += 8) check.AddWord(LoadWord(data + i));
    check.AddBytes(data + i, size - i);
    return check.Value();
}

int CStreamCryptor_v1::Encrypt(uint8_t* data, uint32_t capacity, uint32_t& length) const {
    const uint32_t n = length;
    if (capacity < uint64_t(n) + kOverhead) return kCryptorTooSmall;

    plat::CrtSrand(plat::GetTickCount());
    const uint32_t key = uint32_t(plat::CrtRand());
    const uint8_t filler0 = uint8_t(plat::CrtRand());
    const uint8_t filler1 = uint8_t(plat::CrtRand());
    const uint8_t filler2 = uint8_t(plat::CrtRand());
    const uint8_t k = uint8_t(key);

    // Reversed first (a word from each end at a time), then chained from the last byte down: byte j
    // becomes c[n-1-j].
    uint32_t low = 0, high = n;
    for (; high - low >= 16; low += 8, high -= 8) {
        const uint64_t front = LoadWord(data + low);
        StoreWord(data + low, __builtin_bswap64(LoadWord(data + high - 8)));
        StoreWord(data + high - 8, __builtin_bswap64(front));
    }
    std::reverse(data + low, data + high);
    uint32_t end = n;  // bytes [end, n) are chained
    // The check value is taken from the sealed bytes as they are stored, not read back after.
    CheckValue check;
    // The chain byte in every byte of a word. The next word's is this one's and the top byte of the
    // word's own running xor, which is known without waiting for the chain: one xor per word waits.
    uint64_t chains = 0;
#if defined(__SSE2__)
    {
        // Sixteen bytes a step. In the reversed order each byte becomes the xor of itself and every
        // byte above it (and the keys): within the vector four shifts, then the chain from above.
        const __m128i keys = _mm_set1_epi8(char(k));
        __m128i vectorChains = _mm_setzero_si128();
        VectorCheckValue vectors;
        for (; end >= 16; end -= 16) {
            auto* at = reinterpret_cast<__m128i*>(data + end - 16);
            __m128i v = _mm_xor_si128(_mm_loadu_si128(at), keys);
            v = _mm_xor_si128(v, _mm_srli_si128(v, 1));
            v = _mm_xor_si128(v, _mm_srli_si128(v, 2));
            v = _mm_xor_si128(v, _mm_srli_si128(v, 4));
            v = _mm_xor_si128(v, _mm_srli_si128(v, 8));
            const __m128i sealed = _mm_xor_si128(v, vectorChains);
            _mm_storeu_si128(at, sealed);
            vectors.Add(sealed);
            vectorChains = _mm_xor_si128(vectorChains, BroadcastLowByte(v));
        }
        vectors.AddTo(check);
        chains = uint64_t(_mm_cvtsi128_si64(vectorChains));
    }
#endif
    const uint64_t keys = kEveryByte * k;
    for (; end >= 8; end -= 8) {
        // The word in plain order is the byte-swapped load; chain it, swap it back.
        const uint64_t running = RunningXor(__builtin_bswap64(LoadWord(data + end - 8)) ^ keys);
        const uint64_t sealed = __builtin_bswap64(running ^ chains);
        StoreWord(data + end - 8, sealed);
        check.AddWord(sealed);
        chains ^= kEveryByte * (running >> 56);
    }
    uint8_t chain = uint8_t(chains);
    const uint32_t byteSteps = end;
    while (end > 0) {
        --end;
        chain = uint8_t(data[end] ^ k ^ chain);
        data[end] = chain;
    }
    check.AddBytes(data, byteSteps);
    // The block head [filler0, 1, filler1, key LE32, filler2], reversed.
    uint8_t* tail = data + n;
    tail[0] = filler2;
    tail[1] = uint8_t(key >> 24);
    tail[2] = uint8_t(key >> 16);
    tail[3] = uint8_t(key >> 8);
    tail[4] = uint8_t(key);
    tail[5] = filler1;
    tail[6] = GetVersion();
    tail[7] = filler0;
    check.AddBytes(tail, 8);
    const uint16_t value = check.Value();
    tail[8] = uint8_t(value);
    tail[9] = uint8_t(value >> 8);
    length = n + kOverhead;
    return kCryptorOk;
}

namespace {

// Plain byte i of a v1 block is c[i] ^ k ^ c[i-1], where c[i] = sealed[n-1-i] and c[-1] = 0.
int CheckV1(const uint8_t* sealed, uint32_t length, uint8_t version) {
    if (length < CStreamCryptor_v1::kOverhead) return quor::constants::kShortSealedPayloadResult;
    const uint32_t block = length - 2;
    const uint16_t check = uint16_t(sealed[block] | (sealed[block + 1] << 8));
    if (check != StreamCheckValue(sealed, block)) return kCryptorBadCheck;
    if (sealed[length - CStreamCryptor_v1::kOverhead + 6] != version) return kCryptorBadVersion;
    return kCryptorOk;
}

}  // namespace

int CStreamCryptor_v1::Decrypt(uint8_t* data, uint32_t, uint32_t& length) const {
    if (const int result = CheckV1(data, length, GetVersion()); result != kCryptorOk) return result;
    const uint32_t n = length - kOverhead;
    const uint8_t k = data[n + 4];
    // In place from both ends at once: plain[i] from sealed[n-1-i] and sealed[n-i], plain[j] from
    // sealed[i] and sealed[i+1]; the one original byte overwritten before it is needed is carried.
    uint8_t above = 0;  // the sealed byte at j + 1, before it was overwritten
    uint32_t i = 0;
    for (uint32_t j = n; i + 1 < j; ++i) {
        --j;
        const uint8_t low = data[i], high = data[j], next = data[i + 1];
        data[i] = uint8_t(high ^ k ^ above);
        data[j] = uint8_t(low ^ k ^ next);
        above = high;
    }
    if (n % 2) data[i] = uint8_t(data[i] ^ k ^ above);
    length = n;
    return kCryptorOk;
}

int CStreamCryptor_v1::DecryptTo(const uint8_t* sealed, uint32_t& length, uint8_t* out) const {
    if (const int result = CheckV1(sealed, length, GetVersion()); result != kCryptorOk) return result;
    const uint32_t n = length - kOverhead;
    const uint8_t k = sealed[n + 4];
    if (n) out[0] = uint8_t(sealed[n - 1] ^ k);
    // Eight plain bytes from two byte-swapped words of the sealed ones, the second one byte later.
    const uint64_t keys = kEveryByte * k;
    uint32_t i = 1;
    for (; i + 8 <= n; i += 8) {
        const uint64_t here = LoadWord(sealed + n - 8 - i), before = LoadWord(sealed + n - 7 - i);
        StoreWord(out + i, __builtin_bswap64(here ^ before) ^ keys);
    }
    for (; i < n; ++i) out[i] = uint8_t(sealed[n - 1 - i] ^ k ^ sealed[n - i]);
    length = n;
    return kCryptorOk;
}

CStreamCryptorRegistry::CStreamCryptorRegistry() {
    static const CStreamCryptor_v0 v0;
    static const CStreamCryptor_v1 v1;
    Register(v0);
    Register(v1);
}

const CStreamCryptor* CStreamCryptorRegistry::FindByVersion(uint8_t version) const {
    return byVersion_[version].load(std::memory_order_acquire);
}

const CStreamCryptor* CStreamCryptorRegistry::FindByHeadTag(uint32_t tag) const {
    const int highest = highestVersion_.load(std::memory_order_acquire);
    for (int version = 0; version <= highest; ++version) {
        const CStreamCryptor* cryptor = byVersion_[size_t(version)].load(std::memory_order_acquire);
        if (cryptor && cryptor->GetHeadTag() == tag) return cryptor;
    }
    return nullptr;
}

void CStreamCryptorRegistry::Register(const CStreamCryptor& cryptor) {
    const CStreamCryptor* empty = nullptr;
    const int version = cryptor.GetVersion();
    if (!byVersion_[size_t(version)].compare_exchange_strong(empty, &cryptor, std::memory_order_acq_rel)) return;
    int highest = highestVersion_.load(std::memory_order_acquire);
    while (highest < version && !highestVersion_.compare_exchange_weak(highest, version, std::memory_order_acq_rel)) {
    }
}

CStreamCryptorRegistry& GetStreamCryptorRegistry() {
    // A function-local static: created exactly once even when threads race to it, never destroyed
    // so that frames built during process exit still find their cryptors.
    static CStreamCryptorRegistry* registry = new CStreamCryptorRegistry();
    return *registry;
}

uint8_t GetDefaultCryptorVersion() { return GetStreamCryptorRegistry().GetDefaultVersion(); }
