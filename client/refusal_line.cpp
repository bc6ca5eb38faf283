#include "client/refusal_line.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/output_file.h"

namespace quorlink {

void TellRefusedCall(uint32_t code, std::string_view why) {
    char head[48];
    std::snprintf(head, sizeof head, "quorlink: call 0x%04X refused: ", unsigned(code));
    plat::WriteStandardError(std::string(head) + std::string(why) + "\n");
}

void TellRefusedCallOnce(uint32_t code, std::string_view why) {
    static std::mutex mutex;
    static std::set<uint32_t> told;
    {
        const std::lock_guard hold(mutex);
        if (!told.insert(code).second) return;
    }
    TellRefusedCall(code, why);
}

}  // namespace quorlink
