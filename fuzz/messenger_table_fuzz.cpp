// The messenger test servers' user table and configuration readers on any text: no crash, and a
// table that parses only names users it holds, with every friendship both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "testpeers/messenger/server_set.h"
#include "testpeers/messenger/user_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto table = qmsg::UserTable::Parse(text)) {
        const auto& users = table->Users();
        for (std::size_t i = 0; i < users.size(); ++i) {
            for (const std::size_t f : users[i].friends) {
                if (f >= users.size() || f == i) std::abort();
                bool back = false;
                for (const std::size_t g : users[f].friends) back |= g == i;
                if (!back) std::abort();
            }
        }
        for (const auto& guild : table->Guilds())
            for (const std::size_t m : guild.members)
                if (m >= users.size()) std::abort();
    }
    if (const auto config = qmsg::ServerConfig::Parse(text, "/srv")) {
        if (config->usersPath.empty()) std::abort();
    }
    return 0;
}
