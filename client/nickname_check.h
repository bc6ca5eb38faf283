// The nickname a game accepts for one of its identities, or empty when it refuses it. No game of
// the table restricts its nicknames or composes a longer name from them, so a nickname stands as
// given and only an empty one is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline std::u16string CheckCharacterNickname(std::u16string_view nickname, uint32_t /*gameCode*/) {
    return std::u16string(nickname);
}
