// The values this system leaves to its implementer, in one place: every deliverable and every test
// peer reads them from here, so they always agree. Keys and passwords here are only the defaults of
// settings; code takes them through those settings, never from this header at the point of use.
#pragma once

#include <array>
#include <cstdint>

namespace quor::constants {

// ---- stream cryptors and frames ----

// ---- end stream cryptors and frames ----


// ---- typed smart streams and the sealed container ----

// Field signature of a smart stream: each value kind shifts the running signature left by its shift and
// XORs its constant (indexed by SmartStreamKind: byte, word, dword, qword, string, blob).
inline constexpr std::array<uint8_t, 6> kSmartStreamSignatureShift = {1, 2, 3, 5, 4, 3};
inline constexpr std::array<uint32_t, 6> kSmartStreamSignatureXor = {
    0xF151478Fu, 0x8EB1534Cu, 0x399E8C25u, 0x9C3AF4E5u, 0x61BCCDB0u, 0x5D5B3ADCu};

// The sealed container's scramble: a table of 16 words, and the constant a zero key is XOR-ed with.
inline constexpr std::array<uint32_t, 16> kSealScrambleTable = {
    0x97BFFF1Cu, 0x1C9956F1u, 0x171E10FAu, 0xF64FAC7Cu, 0xBE66BC5Eu, 0xD7DF39B8u, 0xD25EE24Du, 0xDC32E661u,
    0x5A2ED5E8u, 0x295DB790u, 0x6EC28424u, 0xA8EF002Au, 0xC77F083Cu, 0x091D6040u, 0xB5315A1Du, 0x35B412E8u};
inline constexpr uint32_t kSealDefaultKeyMask = 0x5CB6DD68u;

// ---- end typed smart streams and the sealed container ----


// ---- packet socket ----

// Immediate retries of a host-name look-up that keeps reporting a transient failure.
inline constexpr int kResolveTransientRetries = 5;

// ---- end packet socket ----


// ---- signed tokens ----

// Default of the token signing key setting: the key of a signed token's inner HMAC, 9 characters.
inline constexpr char16_t kDefaultTokenSigningKey[] = u"7NonEJ3NX";

// ---- end signed tokens ----


// ---- machine identity ----

// ---- end machine identity ----

}  // namespace quor::constants
