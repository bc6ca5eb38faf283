// Module and file versions as one 64-bit number that compares in version order: for version
// 1.2.3.4 the four 16-bit fields hold 1, 2, 3 and 4, the first in the highest bits. Our binaries
// carry their build version (platform/version_note.h); any other file reads as 0.
#pragma once

#include <cstdint>

// `module` is any address inside a loaded module (a library or the program); null means the
// program's own executable. 0 when the module's file cannot be named or carries no version.
uint64_t GetModuleFileVersion(const void* module);

// The version of the file at the wide `path`; null means the program's own executable. 0 when
// the file is missing or carries no version.
uint64_t GetFileVersion(const char16_t* path);
