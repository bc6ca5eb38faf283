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
// Version 1 chains eight bytes at a time: within a little-endian word, the running xor of its bytes
// is three shifts, and the word's top byte carries into the next.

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

}  // namespace

int CStreamCryptor::DecryptTo(const uint8_t* sealed, uint32_t& length, uint8_t* out) const {
    if (length) std::memcpy(out, sealed, length);
    return Decrypt(out, length, length);
}

int CStreamCryptor_v0::Encrypt(uint8_t*, uint32_t, uint32_t&) const { return kCryptorOk; }
int CStreamCryptor_v0::Decrypt(uint8_t*, uint32_t, uint32_t&) const { return kCryptorOk; }

uint16_t StreamCheckValue(const uint8_t* data, uint32_t size) {
    // Eight bytes a step: the xor in eight lanes, the sum in four 16-bit lanes of byte pairs, which
    // are folded before any can overflow (128 steps of at most 510 each).
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    uint32_t sum = 0;
    uint64_t x = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step where the processor has the vector unit: the byte sum of each half in
    // one instruction, in 64-bit lanes that cannot overflow here.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero, xors = zero;
    for (; i + 16 <= size; i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        xors = _mm_xor_si128(xors, w);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(w, zero));
    }
    uint64_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2), xors);
    sum += uint32_t(lanes[0] + lanes[1]);
    x ^= lanes[2] ^ lanes[3];
#endif
    while (i + 8 <= size) {
        uint64_t lanes = 0;
        for (uint32_t steps = 0; steps < 128 && i + 8 <= size; ++steps, i += 8) {
            const uint64_t w = LoadWord(data + i);
            x ^= w;
            lanes += (w & kLowBytes) + ((w >> 8) & kLowBytes);
        }
        lanes = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
        sum += uint32_t(lanes) + uint32_t(lanes >> 32);
    }
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    uint8_t byteXor = uint8_t(x);
    for (; i < size; ++i) {
        sum += data[i];
        byteXor ^= data[i];
    }
    return uint16_t((uint8_t(~uint8_t(sum)) << 1) | byteXor);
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
    const uint64_t keys = kEveryByte * k;
    // The chain byte in every byte of a word. The next word's is this one's and the top byte of the
    // word's own running xor, which is known without waiting for the chain: one xor per word waits.
    uint64_t chains = 0;
    for (; end >= 8; end -= 8) {
        // The word in plain order is the byte-swapped load; chain it, swap it back.
        const uint64_t running = RunningXor(__builtin_bswap64(LoadWord(data + end - 8)) ^ keys);
        StoreWord(data + end - 8, __builtin_bswap64(running ^ chains));
        chains ^= kEveryByte * (running >> 56);
    }
    uint8_t chain = uint8_t(chains);
    while (end > 0) {
        --end;
        chain = uint8_t(data[end] ^ k ^ chain);
        data[end] = chain;
    }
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
    const uint16_t check = StreamCheckValue(data, n + 8);
    tail[8] = uint8_t(check);
    tail[9] = uint8_t(check >> 8);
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
        const uint64_t here = __builtin_bswap64(LoadWord(sealed + n - 8 - i));
        const uint64_t before = __builtin_bswap64(LoadWord(sealed + n - 7 - i));
        StoreWord(out + i, here ^ before ^ keys);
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
