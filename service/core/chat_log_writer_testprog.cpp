// Writes a chat log without end: one hostile entry and one flush at a time into the folder of its
// first argument, printing each flush, until it is killed (or after kMostFlushes). With a second
// argument no file of the process may grow above that many bytes: the write that would is killed by
// SIGXFSZ in the middle of a flush, as a writer killed mid-write is.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "service/core/chat_log_manager.h"

namespace {

constexpr int kMostFlushes = 2000;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2) {
        const rlim_t most = std::strtoull(argv[2], nullptr, 10);
        const rlimit fileSize{most, most}, noCore{0, 0};
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 3;
    }
    const ChatLogSettings settings{true, plat::Widen(argv[1])};
    CZTChatLogManager& logs = *CZTChatLogManager::GetInstance();
    for (int i = 0; i < kMostFlushes; ++i) {
        const std::u16string text = u"line " + plat::Widen(std::to_string(i)) + u" & <b> ]]> '\"" +
                                    std::u16string(std::size_t(i % 97) * 40, u'x');
        logs.AddMessage(u"bob", u"game", u"O'Brien <&>", text);
        if (!logs.Flush(u"bob", u"game", settings)) return 1;
        std::printf("flushed %d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
