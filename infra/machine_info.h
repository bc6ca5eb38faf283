// Machine identity: a 14-byte record (6-byte hardware address of the adapter routed toward a target,
// 4-byte system-volume serial LE, 4-byte machine key LE) carried as a 23-character text.
//
// Text form: three random bytes, selector s, mask x and filler f, start a 17-byte block
//   [rotl(s,3), rotl(x,2), rotl(f,1), then record byte i ^ x at 3 + P_s[i]]
// (P_s: entry s of the position table), read most significant bit first in 23 groups of 6 bits
// (the last padded with two zero bits), each group one character of the alphabet.
//
// Machine key file "<common app data>/Brastel/Common/bqmk.dat", 1024 bytes LE:
//   u16 magic 0x4D4B | u16 version 1 | u32 checksum | u16 key offset 0..949 | 1014 body bytes
// checksum = fold of the body, key = fold of the 64 body bytes at the key offset, where
// fold: v = 0; for each byte b: v = rotr(v ^ T[b], 8), T the substitution table.
// The tables are in infra/constants.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kHwidRecordSize = 14;
inline constexpr std::size_t kHwidTextLength = 23;
inline constexpr std::size_t kMachineKeyFileSize = 1024;

using HwidRecord = std::array<uint8_t, kHwidRecordSize>;

class CBqMachineInfo {
public:
    // Created on first use; construction seeds the calling thread's C runtime generator with the time.
    static CBqMachineInfo& GetInstance();
    virtual ~CBqMachineInfo() = default;
    CBqMachineInfo(const CBqMachineInfo&) = delete;
    CBqMachineInfo& operator=(const CBqMachineInfo&) = delete;

    // The identifier toward `target` (a dotted IPv4 address or a host name, resolved first) into `out`
    // (at least 24 units: 23 characters and a terminator). 0 for a missing argument, a short buffer, an
    // unresolvable target, no routed adapter or no volume serial. A missing key file gives key 0.
    int GetHWID(const char16_t* target, char16_t* out, std::size_t length);
    // GetHWID toward the library's built-in target.
    int GetDefaultHWID(char16_t* out, std::size_t length);
    // The text form of `record` into `out` (capacity in units, at least 24), with fresh random bytes.
    int EncodeHWID(const HwidRecord& record, char16_t* out, std::size_t capacity);

protected:
    CBqMachineInfo();
};

class CBqMachineKeyFile {
public:
    // Created on first use; construction seeds the calling thread's C runtime generator with the time.
    static CBqMachineKeyFile& GetInstance();
    virtual ~CBqMachineKeyFile() = default;
    CBqMachineKeyFile(const CBqMachineKeyFile&) = delete;
    CBqMachineKeyFile& operator=(const CBqMachineKeyFile&) = delete;

    // The key of the machine key file; 0 when it is missing, short or damaged.
    uint32_t GetMachineKey();
    // Writes a new key file (owner-only, replacing an old one) whose key is not 0; 1 on success.
    int CreateKeyFile();

protected:
    CBqMachineKeyFile();
};

// The inverse of the text form; 0 unless `text` is 23 characters of the alphabet with valid positions.
int DecodeHWIDText(const char16_t* text, HwidRecord& record);
// Decodes and copies the 14 record bytes into `out` (size at least 14); the serial and key outputs
// may be null.
int DecodeHWID(const char16_t* text, uint8_t* out, std::size_t size, uint32_t* volumeSerial, uint32_t* machineKey);
// The 14 record bytes as 28 uppercase hex digits; empty when the text does not decode.
std::u16string HWIDToHex(const char16_t* text);
// 1 when both texts decode and name the same adapter and volume (machine keys are not compared).
int IsSameMachine(const char16_t* first, const char16_t* second);

// The key file's path into `buffer` (capacity at least 260 units), creating its two folders.
int GetMachineKeyFilePath(char16_t* buffer, std::size_t capacity);
// The same path as UTF-8; empty when the folders cannot be made.
std::string MachineKeyFilePath();

// The key held by the key-file bytes [bytes, bytes + size): 0 when short or damaged (bytes past
// the first 1024 are ignored).
uint32_t MachineKeyOfFile(const uint8_t* bytes, std::size_t size);

uint16_t MachineKeyChecksum16(const uint8_t* bytes, std::size_t length);
uint32_t MachineKeyChecksum32(const uint8_t* bytes, std::size_t length);
