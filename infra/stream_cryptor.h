// Stream cryptors seal the payload of a frame; the frame's head and tail tags name the version that
// sealed it, so the receiver can find the cryptor that unseals it.
//
// Version 0 is the identity. Version 1 turns n plain bytes into n + 10:
//   [0, n)   scrambled bytes, reversed: byte j is c[n-1-j], c[i] = p[i] ^ k ^ c[i-1], c[-1] = 0
//   n        filler            n+1..n+4  key, big-endian (k is its low byte)
//   n+5      filler            n+6       version byte, 1
//   n+7      filler            n+8..n+9  check value of bytes [0, n+8), little-endian
// It only obscures the bytes: the key travels with them and the check value is a sum and a xor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Results of Encrypt and Decrypt.
inline constexpr int kCryptorOk = 0;
inline constexpr int kCryptorNoMemory = -1;
inline constexpr int kCryptorBadCheck = -2;
inline constexpr int kCryptorBadVersion = -3;
inline constexpr int kCryptorTooSmall = -4;

class CStreamCryptor {
public:
    virtual ~CStreamCryptor() = default;
    // Seals `length` bytes at `data` in place; `data` holds `capacity` bytes. On success `length`
    // becomes the sealed length; on failure nothing is written.
    virtual int Encrypt(uint8_t* data, uint32_t capacity, uint32_t& length) const = 0;
    // Unseals `length` bytes at `data` in place (reads only those bytes); on success `length`
    // becomes the plain length; on failure nothing is written.
    virtual int Decrypt(uint8_t* data, uint32_t capacity, uint32_t& length) const = 0;
    // Unseals `length` bytes at `sealed` (never written) into `out`, which holds `length` bytes;
    // results and `length` as Decrypt. By default a copy unsealed in place.
    virtual int DecryptTo(const uint8_t* sealed, uint32_t& length, uint8_t* out) const;
    virtual uint8_t GetVersion() const = 0;
    virtual uint32_t GetHeadTag() const = 0;
    virtual uint32_t GetTailTag() const = 0;
    // Sealed length of an n-byte payload; 64 bits so that it never wraps.
    virtual uint64_t GetEncryptedSize(uint32_t n) const = 0;
};

class CStreamCryptor_v0 final : public CStreamCryptor {
public:
    static constexpr uint32_t kHeadTag = 0x001FCA34;
    static constexpr uint32_t kTailTag = 0x008A119E;
    int Encrypt(uint8_t* data, uint32_t capacity, uint32_t& length) const override;
    int Decrypt(uint8_t* data, uint32_t capacity, uint32_t& length) const override;
    uint8_t GetVersion() const override { return 0; }
    uint32_t GetHeadTag() const override { return kHeadTag; }
    uint32_t GetTailTag() const override { return kTailTag; }
    uint64_t GetEncryptedSize(uint32_t n) const override { return n; }
};

// Draws its key and fillers from the calling thread's C-runtime generator, seeded with the tick
// count on every Encrypt (both are injectable in platform/).
class CStreamCryptor_v1 final : public CStreamCryptor {
public:
    static constexpr uint32_t kHeadTag = 0x0A98C32A;
    static constexpr uint32_t kTailTag = 0x820A9E12;
    static constexpr uint32_t kOverhead = 10;
    int Encrypt(uint8_t* data, uint32_t capacity, uint32_t& length) const override;
    int Decrypt(uint8_t* data, uint32_t capacity, uint32_t& length) const override;
    int DecryptTo(const uint8_t* sealed, uint32_t& length, uint8_t* out) const override;
    uint8_t GetVersion() const override { return 1; }
    uint32_t GetHeadTag() const override { return kHeadTag; }
    uint32_t GetTailTag() const override { return kTailTag; }
    uint64_t GetEncryptedSize(uint32_t n) const override { return uint64_t(n) + kOverhead; }
};

// The check value of version 1: bits 1..8 the complemented byte sum, OR-ed with the byte xor.
uint16_t StreamCheckValue(const uint8_t* data, uint32_t size);

// Version -> cryptor, in ascending version order. Lookups are lock-free and may run on any thread.
class CStreamCryptorRegistry {
public:
    CStreamCryptorRegistry();
    CStreamCryptorRegistry(const CStreamCryptorRegistry&) = delete;
    CStreamCryptorRegistry& operator=(const CStreamCryptorRegistry&) = delete;

    const CStreamCryptor* FindByVersion(uint8_t version) const;
    // The lowest version whose head tag is `tag`, or null.
    const CStreamCryptor* FindByHeadTag(uint32_t tag) const;
    // Adds `cryptor` (which must outlive the process's use of it) under its version; an existing
    // entry for that version stays.
    void Register(const CStreamCryptor& cryptor);
    uint8_t GetDefaultVersion() const { return defaultVersion_; }

private:
    std::array<std::atomic<const CStreamCryptor*>, 256> byVersion_{};
    std::atomic<int> highestVersion_{-1};  // bounds the head-tag scan
    uint8_t defaultVersion_ = 1;
};

// The process's registry, created on first use with versions 0 and 1.
CStreamCryptorRegistry& GetStreamCryptorRegistry();
uint8_t GetDefaultCryptorVersion();
