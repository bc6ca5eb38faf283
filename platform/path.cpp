/*
 * Handles paths as text, apart from FullPathName, which may ask for the current folder, and
 * GetFileInfo, which queries the file system. SplitPath cuts a path into views, and Canonical
 * rebuilds a normalized string from them. PathCanonicalize adds the length limit to that result,
 * while FullPathName first anchors a relative path.
 */
#include "platform/path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace plat {
namespace {

bool IsSchemeChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
}

// Canonical form without the length limit.
std::u16string Canonical(std::u16string_view path) {
    // SplitPath drops separators, so a leading one has to be remembered here.
    const bool absolute = !path.empty() && IsPathSeparator(path[0]);
    std::vector<std::u16string_view> kept;
    for (std::u16string_view part : SplitPath(path)) {
        if (part == u".") continue;
        if (part == u"..") {
            // With nothing left to remove, ".." is simply dropped, in relative paths too: "../x"
            // becomes "x".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::u16string out = absolute ? u"/" : u"";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += u'/';
        out += kept[i];
    }
    // A trailing separator survives only after a component; otherwise "/a/../" would end as "//"
    // and "a/../" would turn into the root.
    if (!path.empty() && IsPathSeparator(path.back()) && !kept.empty()) out += u'/';
    return out;
}

}  // namespace

bool PathAppend(std::u16string& path, std::u16string_view more) {
    std::size_t lead = 0;
    while (lead < more.size() && IsPathSeparator(more[lead])) ++lead;
    more.remove_prefix(lead);
    // Stops at one unit so that a path of "/" keeps its root.
    std::size_t keep = path.size();
    while (keep > 1 && IsPathSeparator(path[keep - 1])) --keep;
    const bool rootOnly = keep == 1 && IsPathSeparator(path[0]);
    const bool separator = keep > 0 && !rootOnly && !more.empty();
    // Checked before the first change to `path`, so a refusal leaves it as it was. 250 units plus
    // a separator plus 8 make 259 and fit; 9 more make 260 and do not.
    if (keep + (separator ? 1 : 0) + more.size() >= kMaxPath) return false;
    path.resize(keep);
    if (separator) path += u'/';
    path += more;
    return true;
}

bool PathRemoveFileSpec(std::u16string& path) {
    std::size_t slash = path.size();
    while (slash > 0 && !IsPathSeparator(path[slash - 1])) --slash;
    if (slash == 0) {
        const bool removed = !path.empty();
        path.clear();
        return removed;
    }
    // For "/a//b", `slash` is 4 and `end` starts at 3, then drops to 2 to take the whole run of
    // separators, leaving "/a".
    std::size_t end = slash - 1;  // index of the separator
    while (end > 0 && IsPathSeparator(path[end - 1])) --end;
    if (end == 0) end = 1;  // the root separator stays
    const bool removed = end != path.size();
    path.resize(end);
    return removed;
}

std::optional<std::u16string> PathCanonicalize(std::u16string_view path) {
    std::u16string out = Canonical(path);
    if (out.size() >= kMaxPath) return std::nullopt;
    return out;
}

std::u16string FullPathName(std::u16string_view path) {
    if (!path.empty() && IsPathSeparator(path[0])) return Canonical(path);
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return std::u16string();
    return Canonical(Utf8ToUtf16(buf) + u"/" + std::u16string(path));
}


bool PathIsURL(std::u16string_view text) {
    if (text.empty() || !((text[0] >= u'a' && text[0] <= u'z') || (text[0] >= u'A' && text[0] <= u'Z'))) return false;
    std::size_t i = 1;
    while (i < text.size() && IsSchemeChar(text[i])) ++i;
    // "C:" stops with `i` at 1 and fails the minimum of two characters.
    return i >= 2 && i < text.size() && text[i] == u':';
}

std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // The end of the text counts as a separator, so the last component is stored too. The
        // views point into the caller's text, which must outlive them.
        if (i == path.size() || IsPathSeparator(path[i])) {
            if (i > start) parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::u16string_view PathFileName(std::u16string_view path) {
    std::size_t i = path.size();
    while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
    return path.substr(i);
}

std::optional<FileInfo> GetFileInfo(const std::string& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::nullopt;
    FileInfo info;
    info.size = st.stx_size;
    info.lastAccessTime = ToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    info.lastWriteTime = ToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    // The mask says whether the file system supplied a birth time.
    info.creationTime = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                                                     : info.lastWriteTime;
    return info;
}

}  // namespace plat
