/*
 * Builds image paths in a caller's 260-char buffer, creates folder chains and splits delimited
 * text. The four image functions share one path: the client object's root folder goes into the
 * buffer, the leaf and file name are joined to it, and the result is cut back into the same
 * buffer. Folder creation and cutting both use the transport's current code page, so a change of
 * it affects both.
 */
#include "gameapi/path_helpers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "gameapi/client_object.h"
#include "gameapi/manager.h"
#include "gameapi/narrow_text.h"
#include "platform/codepage.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// `text` into the 260-char buffer, cut at a character boundary.
char* Store(const std::string& text, char* out) {
    const std::string_view kept = CutNarrow(CZTManager::CodePage(), text.c_str(), kGameApiPathCapacity);
    kept.copy(out, kept.size());
    out[kept.size()] = 0;
    return out;
}

char* FolderOf(const char* leaf, char* out) {
    if (!out) return nullptr;
    CZTCOClientObject::GetPathKind2(out);  // empties the buffer when it fails
    // The joined string is complete before Store writes, so out can be source and target at once.
    return Store(std::string(out) + "/" + leaf, out);
}

char* FileIn(const char* leaf, const char* name, char* out) {
    if (!FolderOf(leaf, out)) return nullptr;
    const std::string_view whole = name ? std::string_view(name) : std::string_view();
    const auto last = std::find_if(whole.rbegin(), whole.rend(), IsSeparator);
    // For "img/top/a.png" the last separator is at index 7, rend() - last is 8, and "a.png"
    // remains. Without a separator the difference is 0 and the whole name is kept.
    return Store(std::string(out) + "/" + std::string(whole.substr(size_t(whole.rend() - last))), out);
}

}  // namespace

char* GetBannerFolder(char* out) { return FolderOf("Banner", out); }
char* GetGameButtonFolder(char* out) { return FolderOf("GameButton", out); }
char* GetBannerFilePath(const char* name, char* out) { return FileIn("Banner", name, out); }
char* GetGameButtonFilePath(const char* name, char* out) { return FileIn("GameButton", name, out); }

int CreateDirectoryTree(const char* path) {
    if (!path) return 0;
    const size_t length = strnlen(path, kGameApiPathCapacity);
    if (length >= kGameApiPathCapacity) return 0;
    const std::optional<std::u16string> wide =
        plat::CodePageToUtf16(CZTManager::CodePage(), std::string_view(path, length));
    if (!wide) return 0;
    std::string folder = plat::Narrow(*wide);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1)) {
        // A leading separator has an empty prefix, so position 0 is skipped: "/a/b/" makes "/a",
        // then "/a/b".
        if (at > 0) plat::MakeFolders(folder.substr(0, at));  // a folder that cannot be made stops nothing
    }
    return 1;
}

std::vector<std::string> TokenizeString(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> tokens;
    size_t pos = text.find_first_not_of(delimiters);
    while (pos != std::string::npos) {
        const size_t end = text.find_first_of(delimiters, pos);
        std::string token = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Blanks go from inside a token too: " b c " becomes "bc".
        std::erase_if(token, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        if (!token.empty()) tokens.push_back(std::move(token));
        if (end == std::string::npos) break;
        pos = text.find_first_not_of(delimiters, end);
    }
    return tokens;
}
