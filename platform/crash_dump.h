// Crash dumps of our own small format. A signal handler (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// on an alternate stack) writes one fixed-size record of the faulting thread into a file the
// installer opened, unnamed, in the dump folder, and then links it there under the dump's name;
// async-signal-safe calls only: everything it needs (the folder, the file, the name's prefix, the
// system facts) is prepared by the installer. The process then dies of the signal, so whoever
// watches it sees a crash, never a success.
//
// Dump file, little-endian, exactly kCrashDumpSize bytes: "QCD1", u32 thread id, u32 signal, i32
// signal code, u64 fault address, u64 instruction pointer, u64 frame pointer, u32 return-address
// count (0..3), u32 reserved 0, 3 x u64 return addresses, u32 OS major, minor, build, platform id,
// u16 processor architecture, u16 processor level, u32 reserved 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

inline constexpr std::size_t kCrashDumpSize = 96;
inline constexpr std::size_t kCrashReturnAddresses = 3;

// What the dump says of the system, captured at start-up.
struct CrashSystemFacts {
    uint32_t osMajor = 0, osMinor = 0, osBuild = 0, osPlatform = 0;
    uint16_t processorArchitecture = 0, processorLevel = 0;
    friend bool operator==(const CrashSystemFacts&, const CrashSystemFacts&) = default;
};

struct CrashDump {
    uint32_t threadId = 0;
    uint32_t signal = 0;
    int32_t code = 0;
    uint64_t faultAddress = 0;        // the address the fault names (0 for a raised signal)
    uint64_t instructionPointer = 0;
    uint64_t framePointer = 0;
    uint32_t returnCount = 0;
    uint64_t returnAddresses[kCrashReturnAddresses] = {};
    CrashSystemFacts system;
    friend bool operator==(const CrashDump&, const CrashDump&) = default;
};

// Opens `folder` (which must exist) and installs the handler; a crash writes
// "<namePrefix><tick as %08X>.dmp" there, the tick being the millisecond count of the monotonic
// clock. False, nothing installed, when the folder cannot be opened or the prefix is too long. A
// later call moves the dumps to its folder and prefix.
bool InstallCrashDumpWriter(const std::string& folder, const std::string& namePrefix, const CrashSystemFacts& facts);

std::vector<uint8_t> EncodeCrashDump(const CrashDump& dump);
// The record of a dump file's bytes; nothing unless they are exactly one well-formed record.
std::optional<CrashDump> DecodeCrashDump(const uint8_t* data, std::size_t size);
std::optional<CrashDump> ReadCrashDump(const std::string& path);

// The architecture numbers the dumps carry (the values the reports' receivers know).
inline constexpr uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr uint16_t kProcessorArchitectureArm64 = 12;
uint16_t ThisProcessorArchitecture();

}  // namespace plat
