#include "bridge/quorlink_library.h"

#include <cstdlib>
#include <type_traits>

#include "client/include/quorlink.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/program_options.h"
#include "platform/shared_library.h"

static_assert(std::is_same_v<decltype(QuorlinkLibrary::callZTFunc2), decltype(&ZTCO_CallZTFunc2)>);
static_assert(std::is_same_v<decltype(QuorlinkLibrary::memoryFree), decltype(&ZTCO_MemoryFree)>);

namespace {

// This module's file name, which its words to the process's error output start with.
std::string BridgeFileName() {
    const std::string path = plat::ModulePath(reinterpret_cast<const void*>(&QuorlinkLibraryPath));
    return path.substr(path.find_last_of('/') + 1);
}

// The game only sees its calls fail: why goes to the process's error output, once.
const QuorlinkLibrary* Load() {
    const std::string path = QuorlinkLibraryPath();
    std::string error;
    void* handle = plat::LoadSharedLibrary(path.c_str(), &error);
    if (!handle) {
        plat::ProgramFailure(BridgeFileName(), std::string(kQuorlinkFileName) + " cannot be loaded: " + error);
        return nullptr;
    }
    static QuorlinkLibrary library;
    library.callZTFunc2 =
        reinterpret_cast<decltype(library.callZTFunc2)>(plat::SharedLibrarySymbol(handle, "ZTCO_CallZTFunc2"));
    library.memoryFree =
        reinterpret_cast<decltype(library.memoryFree)>(plat::SharedLibrarySymbol(handle, "ZTCO_MemoryFree"));
    if (library.callZTFunc2 && library.memoryFree) return &library;
    plat::ProgramFailure(BridgeFileName(), path + " does not export ZTCO_CallZTFunc2 and ZTCO_MemoryFree");
    return nullptr;
}

}  // namespace

std::string QuorlinkLibraryPath() {
    const std::string beside =
        plat::ParentFolder(plat::ModulePath(reinterpret_cast<const void*>(&QuorlinkLibraryPath))) + "/" + kQuorlinkFileName;
    if (plat::FileExists(beside)) return beside;
    if (const char* setting = std::getenv(kQuorlinkSetting); setting && *setting) return setting;
    return beside;
}

const QuorlinkLibrary* QuorlinkLibrary::Get() {
    // Tried once: a process whose library is missing fails every call the same way.
    static const QuorlinkLibrary* const library = [] {
        try {
            return Load();
        } catch (...) {
            return static_cast<const QuorlinkLibrary*>(nullptr);
        }
    }();
    return library;
}
