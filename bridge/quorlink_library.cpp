#include "bridge/quorlink_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <type_traits>

#include "client/include/quorlink.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"

static_assert(std::is_same_v<decltype(QuorlinkLibrary::callZTFunc2), decltype(&ZTCO_CallZTFunc2)>);
static_assert(std::is_same_v<decltype(QuorlinkLibrary::memoryFree), decltype(&ZTCO_MemoryFree)>);

namespace {

const QuorlinkLibrary* Load() {
    const std::string path = QuorlinkLibraryPath();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static QuorlinkLibrary library;
    library.callZTFunc2 = reinterpret_cast<decltype(library.callZTFunc2)>(::dlsym(handle, "ZTCO_CallZTFunc2"));
    library.memoryFree = reinterpret_cast<decltype(library.memoryFree)>(::dlsym(handle, "ZTCO_MemoryFree"));
    return library.callZTFunc2 && library.memoryFree ? &library : nullptr;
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
