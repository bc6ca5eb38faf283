#include "config/token_signing_key.h"

#include "config/server_info_manager.h"
#include "infra/constants.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace {

// Far above the 9 characters of the default: a longer key is the configuration's to choose.
constexpr std::size_t kKeyUnits = 256;

}  // namespace

std::u16string ConfiguredTokenSigningKey() {
    const std::string path = plat::Narrow(FindConfigFile(u"quorlink.ini"));
    std::u16string key =
        path.empty() ? std::u16string() : plat::GetPrivateProfileString(u"Settings", u"TokenSigningKey", u"", kKeyUnits, path);
    return key.empty() ? std::u16string(quor::constants::kDefaultTokenSigningKey) : key;
}
