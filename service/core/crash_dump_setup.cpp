/*
 * Gathers the folder, file name prefix and system facts for crash dumps, then passes them to the
 * platform's writer in one call. Without a report folder it stops before touching the handler.
 */
#include "service/core/crash_dump_setup.h"

#include "config/path_utils.h"
#include "infra/file_version.h"
#include "platform/crash_dump.h"
#include "platform/system_sources.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace {

constexpr uint32_t kServiceClientType = 2;
constexpr uint32_t kDumpFormat = 1;

}  // namespace

bool InstallServiceCrashDumps() {
    std::u16string folder;
    if (!GetReportFolder(folder, true)) return false;
    const std::u16string prefix = plat::FormatWide(u"BQD%u_%u_%016I64X_", kServiceClientType, kDumpFormat,
                                                   GetFileVersion(nullptr));
    plat::CrashSystemFacts facts;
    // When the system gives no version, the facts keep their initial version values and the
    // handler is still installed.
    if (const auto os = plat::CurrentSystemSources().Os()) {
        facts.osMajor = os->major;
        facts.osMinor = os->minor;
    }
    facts.processorArchitecture = plat::ThisProcessorArchitecture();
    return plat::InstallCrashDumpWriter(plat::Narrow(folder), plat::Narrow(prefix), facts);
}
