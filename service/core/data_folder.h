// The service's data folder, fixed at the first attach: the maker's shared folder (when it exists),
// then the region's folder word when the locale uses the shared folder, then "ZTDATA", followed by
// ".<region>" when the region is not 0; the folder tree is created. Without a shared folder it is
// "ZTDATA" in the working folder (the program's).
#pragma once

#include <cstdint>
#include <string>

inline constexpr char16_t kDefaultDataFolder[] = u"./ZTDATA";

// With the locale manager's current locale and region already set to (locale, region).
std::u16string MakeDataFolder(uint32_t region);

// Where the filtered-word table is cached: the region's shared folder when it can be created, else
// beside the program.
std::u16string MakeWordFilterPath();
