// libQuorlink.so as the bridge reaches it: the file beside this library, else the one the
// QUOR_QUORLINK setting names; loaded at the first use and kept for the process's life. The bridge
// calls only the library's exports.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kQuorlinkFileName[] = "libQuorlink.so";
inline constexpr char kQuorlinkSetting[] = "QUOR_QUORLINK";

// The library's ZTCO_MemoryFree returns nothing, unlike the bridge's export of that name, so the
// library's public header stays out of this one; quorlink_library.cpp checks the types against it.
struct QuorlinkLibrary {
    int (*callZTFunc2)(uint32_t code, const void* frame, uint32_t cryptor, void** buffer, uint32_t* length) = nullptr;
    void (*memoryFree)(void* block) = nullptr;

    // The process's library; null when it cannot be found or loaded, or lacks an export (then every
    // export of the bridge fails).
    static const QuorlinkLibrary* Get();
};

// Where the library is looked for: beside this module when the file is there, else the setting, else
// beside this module all the same (so that a failure names the expected place).
std::string QuorlinkLibraryPath();
