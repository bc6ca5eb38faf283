/*
 * Turns a module address or a wide path into a narrow file path and reads the version note there;
 * an empty path gives 0 without a read.
 */
#include "infra/file_version.h"

#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/version_note.h"

uint64_t GetModuleFileVersion(const void* module) {
    const std::string path = module ? plat::ModulePath(module) : plat::ExecutablePath();
    return path.empty() ? 0 : plat::ReadVersionNote(path);
}

uint64_t GetFileVersion(const char16_t* path) {
    if (!path) return GetModuleFileVersion(nullptr);
    const std::string narrow = plat::Narrow(std::u16string_view(path, plat::Utf16Length(path)));
    return narrow.empty() ? 0 : plat::ReadVersionNote(narrow);
}
