// The XML server configuration is a file anyone who can write beside the program may edit: any
// bytes decode without a crash, and every entry decoded is one the layer can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/server_info_manager.h"
#include "platform/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto document = ParseServerConfig(reinterpret_cast<const char*>(data), size);
    if (!document) return 0;
    for (const auto& [kind, list] : document->entries) {
        if (list.empty()) std::abort();
        for (const ServerInfo& entry : list) {
            if (entry.GetKind() != kind || entry.GetAddress().GetHost().view().size() > 31 ||
                !entry.GetUrl().view().empty())
                std::abort();
        }
        if (kind != 1 && kind != 2 && kind != 3 && kind != 6 && kind != 16 && kind != 255) std::abort();
    }
    for (const std::u16string& url : document->noteBaseUrls) {
        if (!plat::PathIsURL(url)) std::abort();
    }
    return 0;
}
