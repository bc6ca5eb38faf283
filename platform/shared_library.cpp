#include "platform/shared_library.h"

#include <dlfcn.h>

namespace plat {

void* LoadSharedLibrary(const char* name) {
    if (!name || !*name) return nullptr;
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
    if (!library || !symbol) return nullptr;
    return ::dlsym(library, symbol);
}

}  // namespace plat
