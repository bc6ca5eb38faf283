/*
 * Loads the bridge library and resolves its exports into one table of function pointers. The table
 * is all or nothing: a missing library or symbol yields null pointers plus a text in loadError.
 * Get runs the load on first use and keeps the outcome, so a failure is kept too and is not
 * retried.
 */
#include "gameapi/bridge.h"

#include "platform/shared_library.h"

namespace {

template <class F>
F Lookup(void* library, const char* name) {
    return reinterpret_cast<F>(plat::SharedLibrarySymbol(library, name));
}

CZTBridge Load() {
    CZTBridge found;
    void* library = plat::LoadSharedLibrary(bridge_contract::kLibraryName, &found.loadError);
    if (!library) return found;
    found.callZTFunction = Lookup<decltype(found.callZTFunction)>(library, "ZTCO_CallZTFunction");
    found.memoryFree = Lookup<decltype(found.memoryFree)>(library, "ZTCO_MemoryFree");
    found.setLocaleAndRegion = Lookup<decltype(found.setLocaleAndRegion)>(library, "ZTCO_SetLocaleAndRegion");
    found.setPatchOption = Lookup<decltype(found.setPatchOption)>(library, "ZTCO_SetPatchOption");
    found.setVersionFileUrl = Lookup<decltype(found.setVersionFileUrl)>(library, "ZTCO_SetVersionFileUrlA");
    // A bridge that lacks any export is not the one this API was built for: use none of it.
    if (!found.callZTFunction || !found.memoryFree || !found.setLocaleAndRegion || !found.setPatchOption ||
        !found.setVersionFileUrl) {
        // A fresh object drops the pointers already found, so no caller can use a partly filled
        // table.
        CZTBridge none;
        none.loadError = std::string(bridge_contract::kLibraryName) + " lacks one of the exports " +
                         "ZTCO_CallZTFunction, ZTCO_MemoryFree, ZTCO_SetLocaleAndRegion, ZTCO_SetPatchOption, " +
                         "ZTCO_SetVersionFileUrlA";
        return none;
    }
    return found;
}

}  // namespace

const CZTBridge& CZTBridge::Get() {
    static const CZTBridge bridge = Load();
    return bridge;
}
