#include "infra/stream_cryptor.h"

#include <algorithm>

#include "infra/constants.h"
#include "platform/clock.h"
#include "platform/random.h"

// Both versions work in place: the reversed block is built by chaining forward and reversing the
// bytes, so no work buffer is needed and kCryptorNoMemory never occurs.

int CStreamCryptor_v0::Encrypt(uint8_t*, uint32_t, uint32_t&) const { return kCryptorOk; }
int CStreamCryptor_v0::Decrypt(uint8_t*, uint32_t, uint32_t&) const { return kCryptorOk; }

uint16_t StreamCheckValue(const uint8_t* data, uint32_t size) {
    uint8_t sum = 0;
    uint8_t x = 0;
    for (uint32_t i = 0; i < size; ++i) {
        sum = uint8_t(sum + data[i]);
        x ^= data[i];
    }
    return uint16_t((uint8_t(~sum) << 1) | x);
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

    uint8_t chain = 0;
    for (uint32_t i = 0; i < n; ++i) {
        chain = uint8_t(data[i] ^ k ^ chain);
        data[i] = chain;
    }
    std::reverse(data, data + n);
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

int CStreamCryptor_v1::Decrypt(uint8_t* data, uint32_t, uint32_t& length) const {
    if (length < kOverhead) return quor::constants::kShortSealedPayloadResult;
    const uint32_t block = length - 2;
    const uint16_t check = uint16_t(data[block] | (data[block + 1] << 8));
    if (check != StreamCheckValue(data, block)) return kCryptorBadCheck;
    const uint32_t n = length - kOverhead;
    const uint8_t* tail = data + n;
    if (tail[6] != GetVersion()) return kCryptorBadVersion;

    const uint8_t k = tail[4];
    std::reverse(data, data + n);
    uint8_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        data[i] = uint8_t(c ^ k ^ previous);
        previous = c;
    }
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
