/*
 * Looks up and edits single values in ini files, reading the whole file on each call and keeping
 * nothing between calls. Lookups and edits both split the text with ReadLine, so they agree on
 * what a section or a key is. A lookup goes through LoadIni, IniDocument::Parse and Find, then
 * copies the value out of the loaded text. A write follows links, locks, loads, edits the text in
 * SetProfileValue and stores it in the encoding LoadIni found.
 */
#include "platform/ini_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace plat {
namespace {

constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// One line of a profile text: where its content lies and what it says.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::size_t begin = 0, end = 0;  // content, without the line end
    std::size_t next = 0;            // start of the following line
    // Views into the text passed to ReadLine; an edit of that text can leave them dangling, so
    // they are used before it changes.
    std::u16string_view name, value;
};

// Expects begin below text.size(); next then lies beyond begin, so a loop that continues from next
// moves on and ends.
Line ReadLine(std::u16string_view text, std::size_t begin) {
    Line line;
    line.begin = begin;
    std::size_t lf = text.find(u'\n', begin);
    if (lf == std::u16string_view::npos) lf = text.size();
    line.next = lf < text.size() ? lf + 1 : lf;
    // A CR at the very end of the text is dropped too, even with no LF after it, so "x=1\r" yields
    // the value 1.
    line.end = lf > begin && text[lf - 1] == u'\r' ? lf - 1 : lf;
    const std::u16string_view content = Trim(text.substr(begin, line.end - begin));
    if (content.empty() || content.front() == u';') return line;
    if (content.front() == u'[') {
        const std::size_t close = content.find(u']');
        line.kind = Line::Section;
        // An unclosed "[" takes the rest of the line as the name. For "[ Spaced ]" close is 9, so
        // the 8 characters between the brackets are taken and trimmed.
        line.name = Trim(content.substr(1, close == std::u16string_view::npos ? close : close - 1));
        return line;
    }
    const std::size_t eq = content.find(u'=');
    if (eq == std::u16string_view::npos) return line;
    line.kind = Line::Key;
    line.name = Trim(content.substr(0, eq));
    line.value = Trim(content.substr(eq + 1));
    return line;
}

std::u16string_view Unquote(std::u16string_view v) {
    // The length check keeps a lone quote from counting as both ends. The value was trimmed
    // earlier, so blanks inside the quotes survive.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

struct IniText {
    std::u16string text;
    Encoding encoding = Encoding::Utf8;
};

enum class Load { Ok, Missing, Refused };

Load LoadIni(const std::string& path, IniText& out) {
    std::vector<uint8_t> bytes;
    const FileResult r = ReadWholeFile(path, bytes, kMaxIniFileBytes);
    if (r == FileResult::NotFound) return Load::Missing;
    // Any other failure must not pass for an empty file, or a writer would replace content that
    // was not read.
    if (r != FileResult::Ok) return Load::Refused;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        out.encoding = Encoding::Utf16Le;
        out.text.resize((bytes.size() - 2) / 2);
        for (std::size_t i = 0; i < out.text.size(); ++i) {
            out.text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        }
        return Load::Ok;
    }
    std::string_view utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (utf8.starts_with("\xEF\xBB\xBF")) {
        out.encoding = Encoding::Utf8Bom;
        utf8.remove_prefix(3);
    }
    out.text = Utf8ToUtf16(utf8);
    return Load::Ok;
}

bool StoreIni(const std::string& path, const IniText& ini, unsigned mode) {
    std::vector<uint8_t> bytes;
    if (ini.encoding == Encoding::Utf16Le) {
        bytes.reserve(2 + ini.text.size() * 2);
        bytes.push_back(0xFF);
        bytes.push_back(0xFE);
        for (char16_t c : ini.text) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
    } else {
        const std::string utf8 = (ini.encoding == Encoding::Utf8Bom ? "\xEF\xBB\xBF" : "") + Utf16ToUtf8(ini.text);
        bytes.assign(utf8.begin(), utf8.end());
    }
    return WriteFileAtomic(path, bytes, mode);
}

// The file a path ends at once its links are followed (a dangling link names where the file goes), so
// a write replaces the file the link points to, not the link.
std::string FollowLinks(std::string path) {
    // The bound ends a walk round links that point at each other.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A path that does not exist ends the walk as well, which is how the name a dangling link
        // gives is returned.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) break;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the folder of the link, not the working directory:
        // /a/x.ini pointing to real/x.ini becomes /a/real/x.ini.
        path = target.front() == '/' ? target : ParentFolder(path) + "/" + target;
    }
    return path;
}

// Writers of one file, in any process of this user, take turns through a lock named after the file.
std::string WriterLockPath(const std::string& file) {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return folder;
    uint64_t h = 14695981039346656037ULL;  // FNV-1a: a shared name is only a shared turn
    for (unsigned char c : file) h = (h ^ c) * 1099511628211ULL;
    char name[32];
    std::snprintf(name, sizeof name, "/ini.%016llx.lock", static_cast<unsigned long long>(h));
    return folder + name;
}

std::optional<std::u16string> ReadValue(std::u16string_view section, std::u16string_view key,
                                        const std::string& path) {
    IniText ini;
    if (LoadIni(path, ini) != Load::Ok) return std::nullopt;
    // The view points into ini.text, not into the temporary document, so it outlives this
    // statement but not this function; hence the copy below.
    const auto found = IniDocument::Parse(ini.text).Find(section, key);
    if (!found) return std::nullopt;
    return std::u16string(*found);
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(std::string s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    // s[end] is the first byte cut off. While it is a continuation byte (10xxxxxx), the cut moves
    // back towards the lead byte: C3 A9 C3 A9 cut to 3 bytes ends at 2.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s;
}

}  // namespace

IniDocument IniDocument::Parse(std::u16string_view text) {
    IniDocument doc;
    bool inSection = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const Line line = ReadLine(text, pos);
        pos = line.next;
        if (line.kind == Line::Section) {
            doc.sections_.push_back(line.name);
            inSection = true;
        } else if (line.kind == Line::Key && inSection) {
            // Entries carry the index of their header rather than its name, which keeps the keys
            // of a repeated section apart. inSection drops keys above the first header, where
            // size() - 1 would wrap.
            doc.entries_.push_back({doc.sections_.size() - 1, line.name, line.value});
        }
    }
    return doc;
}

std::optional<std::u16string_view> IniDocument::Find(std::u16string_view section, std::u16string_view key) const {
    section = Trim(section);
    key = Trim(key);
    std::size_t first = sections_.size();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (SameName(sections_[i], section)) {
            first = i;
            break;
        }
    }
    for (const Entry& e : entries_) {
        if (e.section == first && SameName(e.key, key)) return Unquote(e.value);
    }
    return std::nullopt;
}

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue, std::size_t bufferUnits,
                                       const std::string& path) {
    // Without this, bufferUnits - 1 below would wrap to a huge limit.
    if (bufferUnits == 0) return {};
    std::u16string value;
    if (auto found = ReadValue(section, key, path)) {
        value = std::move(*found);
    } else {
        while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
        value = defaultValue;
    }
    if (value.size() > bufferUnits - 1) value.resize(bufferUnits - 1);
    return value;
}

uint32_t GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int32_t defaultValue,
                              const std::string& path) {
    const auto found = ReadValue(section, key, path);
    if (!found || found->empty()) return static_cast<uint32_t>(defaultValue);
    std::u16string_view v = *found;
    bool negative = false;
    if (v.front() == u'-' || v.front() == u'+') {
        negative = v.front() == u'-';
        v.remove_prefix(1);
    }
    // Unsigned, so overflow wraps by definition: 4294967297 is 2^32 + 1 and comes out as 1.
    uint32_t n = 0;
    for (char16_t c : v) {
        // The first other character ends the number; with no digit before it the result is 0, not
        // the default.
        if (c < u'0' || c > u'9') break;
        n = n * 10u + static_cast<uint32_t>(c - u'0');
    }
    return negative ? 0u - n : n;
}

std::optional<std::u16string> SetProfileValue(std::u16string text, std::u16string_view section,
                                              std::u16string_view key, std::u16string_view value) {
    const auto hasLineEnd = [](std::u16string_view s) { return s.find_first_of(u"\r\n") != s.npos; };
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty() || hasLineEnd(section) || hasLineEnd(key) || hasLineEnd(value) ||
        section.find(u']') != section.npos || key.find(u'=') != key.npos || key.front() == u'[' ||
        key.front() == u';') {
        return std::nullopt;
    }
    // One CR LF anywhere makes added lines end in CR LF; a text without one, an empty one
    // included, gets LF.
    const std::u16string_view newline = text.find(u"\r\n") != text.npos ? u"\r\n" : u"\n";
    const std::u16string keyLine = std::u16string(key) + u"=" + std::u16string(value);

    const auto endsWithoutLineEnd = [&text](const Line& line) {
        return line.next == text.size() && !text.empty() && text.back() != u'\n';
    };
    // Ends the last line; a CR already there becomes its CR LF, so the line keeps its content.
    const auto endLastLine = [&text, newline] {
        if (!text.empty() && text.back() == u'\r') {
            text += u'\n';
        } else {
            text += newline;
        }
    };
    bool inSection = false, sectionSeen = false;
    std::size_t insertAt = 0;  // after the last non-blank line of the section
    for (std::size_t pos = 0; pos < text.size();) {
        const Line line = ReadLine(text, pos);
        pos = line.next;
        if (line.kind == Line::Section) {
            // The next header, even one that repeats the name, ends the section, so a later copy
            // is not touched.
            if (inSection) break;
            if (!sectionSeen && SameName(line.name, section)) {
                inSection = sectionSeen = true;
                insertAt = line.next;
                if (endsWithoutLineEnd(line)) {
                    endLastLine();
                    insertAt = pos = text.size();
                }
            }
            continue;
        }
        if (!inSection) continue;
        if (line.kind == Line::Key && SameName(line.name, key)) {
            // The whole content goes, including leading blanks and the old spelling of the key,
            // while the line end stays. The views in line may dangle after this, so the function
            // returns at once.
            text.replace(line.begin, line.end - line.begin, keyLine);
            return text;
        }
        // Comments and lines without "=" count too, but blank lines do not, so a new key goes
        // above the blank lines that close a section: in "[A]\nx=1\n\n[B]\n" it is inserted at
        // offset 8.
        if (!Trim(std::u16string_view(text).substr(line.begin, line.end - line.begin)).empty()) {
            insertAt = line.next;
            if (endsWithoutLineEnd(line)) {
                endLastLine();
                insertAt = pos = text.size();
            }
        }
    }
    if (sectionSeen) {
        text.insert(insertAt, keyLine + std::u16string(newline));
    } else {
        // Without a line end the new header would be read as part of the last line.
        if (!text.empty() && text.back() != u'\n') endLastLine();
        text += u"[" + std::u16string(section) + u"]" + std::u16string(newline) + keyLine + std::u16string(newline);
    }
    return text;
}

bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                               const std::string& path) {
    // Links are followed before the lock is named, so a writer that comes through a link and one
    // that names its target wait for the same lock.
    const std::string file = FollowLinks(path);
    const std::string lockPath = WriterLockPath(file);
    if (lockPath.empty()) return false;
    // Held from the load to the store. Otherwise two writers could start from the same text, and
    // the later store would drop the other's key.
    FileLock lock(lockPath, kIniLockWaitMs);
    if (!lock.held()) return false;
    IniText ini;
    if (LoadIni(file, ini) == Load::Refused) return false;
    auto edited = SetProfileValue(std::move(ini.text), section, key, value);
    if (!edited) return false;
    ini.text = std::move(*edited);
    struct stat st {};
    const unsigned mode = ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : kOwnerFileMode;
    return StoreIni(file, ini, mode);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::size_t bufferBytes, const std::string& path) {
    if (bufferBytes == 0) return {};
    // The wide call gets a limit as large as a file may be, so the cut that matters is made below
    // in UTF-8 bytes, not UTF-16 units.
    const std::u16string wide = GetPrivateProfileString(Utf8ToUtf16(section), Utf8ToUtf16(key),
                                                        Utf8ToUtf16(defaultValue), kMaxIniFileBytes, path);
    return CutUtf8(Utf16ToUtf8(wide), bufferBytes - 1);
}

uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                              const std::string& path) {
    return GetPrivateProfileInt(Utf8ToUtf16(section), Utf8ToUtf16(key), defaultValue, path);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& path) {
    return WritePrivateProfileString(Utf8ToUtf16(section), Utf8ToUtf16(key), Utf8ToUtf16(value), path);
}

}  // namespace plat
