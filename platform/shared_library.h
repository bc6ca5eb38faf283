// Shared libraries loaded at run time by name: the dynamic loader's search (the caller's run path,
// LD_LIBRARY_PATH, the system folders) finds a bare soname such as "libQuorplay.so", so tests and
// installations swap the library without relinking. A library stays loaded until the process ends,
// unless its loader unloads it, once none of its code runs and nothing it handed out is still used.
#pragma once

#include <string>

namespace plat {

// The library's handle, loaded with all its symbols bound now; null when it cannot be found or
// loaded, with the loader's own words in `error` when given. A library already in the process
// (linked, or loaded before) is the one returned.
void* LoadSharedLibrary(const char* name, std::string* error = nullptr);

// The address of an exported symbol of the library; null when the library or the symbol is missing.
void* SharedLibrarySymbol(void* library, const char* symbol);

// Gives up one load of the library (the loader unmaps it at the last one); null does nothing.
void UnloadSharedLibrary(void* library);

}  // namespace plat
