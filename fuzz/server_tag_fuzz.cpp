// Server tags on any text, for a game with servers (row 0x200200B) and one without (0x10000):
// nothing reads past the text, a stripped text is a tail of the input, and adding a server's tag
// gives a text whose tag names that server and that strips back to what was tagged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/game_info.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const GameInfo::CGameInfoManagerImpl& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    for (uint32_t code : {0x200200Bu, 0x10000u}) {
        const GameInfo::CGameInfo& game = games.FindGame(code);
        const std::u16string stripped = game.StripServerTag(text);
        Check(text.ends_with(stripped));
        const int32_t fromTag = game.GetServerCodeFromTag(text);
        Check(fromTag == -1 || !game.GetServerName(fromTag).empty());

        const std::u16string tagged = game.AddServerTag(1, text);
        if (game.ServerCount() == 0) {
            Check(tagged == text);
            continue;
        }
        Check(game.GetServerCodeFromTag(tagged) == 1);
        Check(game.StripServerTag(tagged) == stripped);
    }
    return 0;
}
