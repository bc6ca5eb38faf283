/*
 * Matches names against wildcard patterns and lists the entries of one folder that fit, and reads
 * or changes the process's current folder. FindFiles passes each entry name to MatchesFilePattern,
 * which runs Glob once, or twice for a dotless name with a ".*" pattern.
 */
#include "platform/find_files.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

namespace plat {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes compare as they are.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Iterative glob with one remembered star: linear in name x pattern at worst, never recursive.
bool Glob(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Mismatch: the last star takes one more character and matching resumes behind it. For
            // "x.log.log" and "*.log" the star grows until it covers "x.log".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so only trailing stars may remain in the pattern.
    return p == pattern.size();
}

}  // namespace

bool MatchesFilePattern(std::string_view name, std::string_view pattern) {
    if (Glob(name, pattern)) return true;
    // "stem.*" matches the bare stem too, as the Windows search does for a name without a dot.
    if (pattern.size() >= 2 && pattern.ends_with(".*") && name.find('.') == std::string_view::npos)
        return Glob(name, pattern.substr(0, pattern.size() - 2));
    return false;
}

std::vector<std::string> FindFiles(const std::string& folder, std::string_view pattern) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        // The view points into the directory entry, so a match is copied before the next readdir.
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (MatchesFilePattern(name, pattern)) found.emplace_back(name);
    }
    ::closedir(dir);
    return found;
}

std::string CurrentFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool SetCurrentFolder(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

}  // namespace plat
