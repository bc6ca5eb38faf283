// Whether a chat line's sender name is that of a member record: its nickname, alone or with the
// "@game" suffix some games add. The local session server and a one-to-one chat session both hold
// a line to the name of the member it came from.
#pragma once

#include <string_view>

inline bool SenderNameFits(std::u16string_view sender, std::u16string_view nickname) {
    if (!sender.starts_with(nickname)) return false;
    return sender.size() == nickname.size() || sender[nickname.size()] == u'@';
}
