/*
 * Passes load, lookup and unload to the dynamic loader, but answers null arguments itself.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace plat {

void* LoadSharedLibrary(const char* name, std::string* error) {
    if (!name || !*name) {
        if (error) *error = "no library named";
        return nullptr;
    }
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        // dlerror clears its message once read, so the one result is kept and tested.
        const char* said = ::dlerror();
        *error = said ? said : std::string(name) + ": cannot be loaded";
    }
    return library;
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
    // To dlsym a null handle is RTLD_DEFAULT, which searches the whole process instead of failing.
    if (!library || !symbol) return nullptr;
    return ::dlsym(library, symbol);
}

void UnloadSharedLibrary(void* library) {
    if (library) ::dlclose(library);
}

}  // namespace plat
