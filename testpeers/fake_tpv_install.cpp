/*
 * Links the helper program fake_tpv into the folder that the library's own look-up gives for a
 * locale, making the folder first.
 */
#include "testpeers/fake_tpv_install.h"

#include <unistd.h>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "platform/known_folders.h"
#include "platform/testing/helper_process.h"
#include "platform/text.h"

namespace qpeer {

std::string InstallFakeTpv(uint32_t locale) {
    // The folder follows the current locale: this process's is borrowed for the look-up only.
    CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const uint32_t before = locales.GetCurrentLocale();
    locales.SetCurrentLocale(locale);
    std::u16string folder;
    const bool found = GetTPVFolder(folder, false);
    // The former locale is put back before the result is tested, so a failed look-up restores it
    // too.
    locales.SetCurrentLocale(before);
    if (!found) return {};
    const std::string path = plat::Narrow(folder) + "/TPV";
    if (!plat::MakeFolders(plat::Narrow(folder))) return {};
    // symlink does not replace an existing entry, so a second install at the same path returns
    // empty.
    if (::symlink(qtest::HelperPath("fake_tpv").c_str(), path.c_str()) != 0) return {};
    return path;
}

}  // namespace qpeer
