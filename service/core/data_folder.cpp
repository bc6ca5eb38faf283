/*
 * Builds two paths from the region's folder, each with fallbacks, so a caller gets a usable string
 * even when that folder is unavailable.
 */
#include "service/core/data_folder.h"

#include <string>

#include "config/path_utils.h"
#include "platform/path.h"
#include "platform/text.h"

std::u16string MakeDataFolder(uint32_t region) {
    std::u16string folder;
    if (!GetRegionFolder(folder, false)) return kDefaultDataFolder;
    std::u16string leaf = u"ZTDATA";
    if (region != 0) leaf += u"." + plat::Widen(std::to_string(region));
    if (!plat::PathAppend(folder, leaf)) return kDefaultDataFolder;
    CreateDirectoryTree(folder);
    return folder;
}

std::u16string MakeWordFilterPath() {
    constexpr char16_t kFileName[] = u"rwdata2.bin";
    std::u16string path;
    if (GetRegionFolder(path, true) && plat::PathAppend(path, kFileName)) return path;
    // Second choice is a path beside the program; if that fails too, the bare name resolves
    // against the working folder.
    if (GetModuleFilePath(path, nullptr, kFileName)) return path;
    return kFileName;
}
