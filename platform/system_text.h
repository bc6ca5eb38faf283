// Reading the small text files of /proc and /sys for the system sources. Internal to platform/.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The file's text to its end, at most `cap` bytes (/proc and /sys files do not report their size);
// nullopt when it cannot be opened.
std::optional<std::string> ReadSystemText(const std::string& path, std::size_t cap);
// Blanks, tabs, carriage returns and line feeds removed at both ends.
std::string_view TrimSystemText(std::string_view text);

}  // namespace plat
