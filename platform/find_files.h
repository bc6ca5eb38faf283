// Finding files by a wildcard pattern, as the Windows directory search matches names: "*" stands for
// any run of characters, "?" for one, letters compare without regard to ASCII case, and a pattern
// ending in ".*" also matches a name with no extension ("DServer.*" finds "DServer"). Short 8.3
// aliases do not exist here, so "*.log" does not find "a.logx".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

bool MatchesFilePattern(std::string_view name, std::string_view pattern);

// Names (not paths) of the entries of `folder` that match, in the order the folder lists them;
// "." and ".." are never returned. Empty when the folder cannot be read.
std::vector<std::string> FindFiles(const std::string& folder, std::string_view pattern);

// The process's current folder ("" when it cannot be read) and changing it.
std::string CurrentFolder();
bool SetCurrentFolder(const std::string& path);

}  // namespace plat
