// The bridge library as the game-side API reaches it: its five exports, looked up in
// "libQuorplay.so" at the first use and kept for the process's life.
#pragma once

#include <string>

#include "gameapi/bridge_contract.h"

struct CZTBridge {
    decltype(&ZTCO_CallZTFunction) callZTFunction = nullptr;
    decltype(&ZTCO_MemoryFree) memoryFree = nullptr;
    decltype(&ZTCO_SetLocaleAndRegion) setLocaleAndRegion = nullptr;
    decltype(&ZTCO_SetPatchOption) setPatchOption = nullptr;
    decltype(&ZTCO_SetVersionFileUrlA) setVersionFileUrl = nullptr;

    // Why the bridge could not be had ("" when it was): the loader's words, or the export missing.
    std::string loadError;

    // The process's bridge; every member is null when the library or one of its exports is
    // missing, so that each operation then fails on its own.
    static const CZTBridge& Get();
};
