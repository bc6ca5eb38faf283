// The words of one line of the test servers' text files and control lines: apart by spaces or tabs,
// numbers whole and in range.
#pragma once

#include <charconv>
#include <string_view>
#include <vector>

namespace qmsg {

inline std::vector<std::string_view> LineWords(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

template <class T>
bool WordNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace qmsg
