/*
 * Gathers facts about the machine from kernel text files, C library calls and desktop
 * configuration, behind one replaceable object. Callers reach it through CurrentSystemSources,
 * which yields the object last given to SetSystemSources or, with none set, the Linux
 * implementation here. Its methods fetch raw text or structures and leave the parsing to free
 * helpers: ForEachKeyValue splits /proc and desktop files alike, while ParseCpuInfo and
 * WindowsLanguageId work on their arguments alone and need no particular machine. The state shared
 * between threads is the one atomic pointer to the current object.
 */
#include "platform/system_sources.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <locale.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/system_text.h"

namespace plat {
namespace {

constexpr std::size_t kProcTextCap = 1 << 20;
constexpr std::size_t kConfigTextCap = 64 * 1024;

// The result points into `s` and lives no longer than it. Newlines are not trimmed, as callers cut
// the text into lines first; "\r" is, so lines ending in CRLF read the same.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Calls `line(key, value)` for each "key <sep> value" line, both trimmed; stops when it returns false.
template <class F>
void ForEachKeyValue(std::string_view text, char sep, F&& line) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view row = text.substr(0, nl);
        // A last line without a newline is still delivered, and a newline at the very end adds no
        // empty row after it.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Splits at the first separator, so a value may contain more of them: "Exec=prog --a=b"
        // gives the value "prog --a=b".
        const auto at = row.find(sep);
        if (at == std::string_view::npos) {
            // The third argument tells a line without a separator (a blank line, a [section]
            // header) from "key=" with an empty value; both pass an empty view.
            if (!line(Trim(row), std::string_view{}, false)) return;
            continue;
        }
        if (!line(Trim(row.substr(0, at)), Trim(row.substr(at + 1)), true)) return;
    }
}

std::optional<uint64_t> ParseUnsigned(std::string_view s) {
    // Nineteen digits make at most 9999999999999999999, below 2^64 (about 1.8e19), so the loop
    // needs no overflow check. Signs and blanks are refused, not skipped.
    if (s.empty() || s.size() > 19) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// ---- locale ----

struct LanguageIdEntry {
    const char* locale;  // language[_TERRITORY]
    uint16_t id;
};

// Windows language identifiers of common locales, ascending, so the first entry of a language is
// its default sub-language (used when the territory is not listed).
constexpr LanguageIdEntry kLanguageIds[] = {
    {"ar_SA", 0x0401}, {"bg_BG", 0x0402}, {"ca_ES", 0x0403}, {"zh_TW", 0x0404}, {"cs_CZ", 0x0405},
    {"da_DK", 0x0406}, {"de_DE", 0x0407}, {"el_GR", 0x0408}, {"en_US", 0x0409}, {"fi_FI", 0x040B},
    {"fr_FR", 0x040C}, {"he_IL", 0x040D}, {"hu_HU", 0x040E}, {"is_IS", 0x040F}, {"it_IT", 0x0410},
    {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"nl_NL", 0x0413}, {"nb_NO", 0x0414}, {"pl_PL", 0x0415},
    {"pt_BR", 0x0416}, {"ro_RO", 0x0418}, {"ru_RU", 0x0419}, {"hr_HR", 0x041A}, {"sk_SK", 0x041B},
    {"sv_SE", 0x041D}, {"th_TH", 0x041E}, {"tr_TR", 0x041F}, {"id_ID", 0x0421}, {"uk_UA", 0x0422},
    {"vi_VN", 0x042A}, {"hi_IN", 0x0439}, {"ms_MY", 0x043E}, {"fil_PH", 0x0464}, {"zh_CN", 0x0804},
    {"de_CH", 0x0807}, {"en_GB", 0x0809}, {"es_MX", 0x080A}, {"fr_BE", 0x080C}, {"it_CH", 0x0810},
    {"nl_BE", 0x0813}, {"pt_PT", 0x0816}, {"zh_HK", 0x0C04}, {"de_AT", 0x0C07}, {"en_AU", 0x0C09},
    {"es_ES", 0x0C0A}, {"fr_CA", 0x0C0C}, {"zh_SG", 0x1004}, {"en_CA", 0x1009}, {"fr_CH", 0x100C},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"es_AR", 0x2C0A},
};

// ---- default browser (XDG) ----

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, which the XDG rules ask for as well.
    return v && *v ? std::string(v) : fallback;
}

std::vector<std::string> SplitList(std::string_view s, char sep) {
    std::vector<std::string> out;
    while (!s.empty()) {
        const auto at = s.find(sep);
        const std::string_view part = Trim(s.substr(0, at));
        // Empty parts are dropped, so "a;;b;" gives "a" and "b".
        if (!part.empty()) out.emplace_back(part);
        if (at == std::string_view::npos) break;
        s = s.substr(at + 1);
    }
    return out;
}

// The value of `key` in the [section] of a desktop-entry style file.
std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key) {
    bool inSection = false;
    std::optional<std::string> found;
    ForEachKeyValue(text, '=', [&](std::string_view k, std::string_view v, bool hasValue) {
        if (!hasValue) {
            // Each header switches the state on or off, so a section that appears twice is
            // searched in both places.
            if (k.size() >= 2 && k.front() == '[' && k.back() == ']') inSection = k.substr(1, k.size() - 2) == section;
            return true;
        }
        if (inSection && k == key) {
            found = std::string(v);
            // Returning false ends the walk: the first match wins over later duplicates.
            return false;
        }
        return true;
    });
    return found;
}

// "prog args" or "\"prog\" args" to "\"prog\" args".
std::string QuoteProgram(std::string_view exec) {
    exec = Trim(exec);
    std::string_view program, rest;
    if (!exec.empty() && exec.front() == '"') {
        const auto close = exec.find('"', 1);
        // An opening quote that is not closed leaves the program's end unknown, so there is no
        // command at all.
        if (close == std::string_view::npos) return {};
        program = exec.substr(1, close - 1);
        rest = exec.substr(close + 1);
    } else {
        const auto blank = exec.find_first_of(" \t");
        program = exec.substr(0, blank);
        // The blank stays at the front of `rest`, so none has to be added when the parts are
        // joined: prog %u becomes "prog" %u.
        rest = blank == std::string_view::npos ? std::string_view{} : exec.substr(blank);
    }
    if (program.empty()) return {};
    std::string command = "\"";
    command.append(program);
    command += '"';
    command.append(rest);
    return command;
}

std::string XdgBrowserCommand() {
    const std::string home = EnvOr("HOME", "");
    // Without HOME the path stays empty, and the checks below then leave the user's directory out,
    // instead of searching "/.config" at the root.
    const std::string configHome = EnvOr("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
    const std::string dataHome = EnvOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
    const auto configDirs = SplitList(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':');
    const auto dataDirs = SplitList(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':');

    std::vector<std::string> applicationDirs;
    // The order is the precedence: the user's own directory comes before the system's, both for
    // finding entries and, below, for finding lists.
    if (!dataHome.empty()) applicationDirs.push_back(dataHome + "/applications");
    for (const auto& d : dataDirs) applicationDirs.push_back(d + "/applications");

    std::vector<std::string> lists;
    if (!configHome.empty()) lists.push_back(configHome + "/mimeapps.list");
    for (const auto& d : configDirs) lists.push_back(d + "/mimeapps.list");
    for (const auto& d : applicationDirs) lists.push_back(d + "/mimeapps.list");

    // The search goes on past a list that is unreadable or names no handler, and past handlers
    // whose entry file is in none of the directories, until some entry has an Exec line.
    for (const auto& list : lists) {
        const auto text = ReadSystemText(list, kConfigTextCap);
        if (!text) continue;
        const auto handlers = IniValue(*text, "Default Applications", "x-scheme-handler/http");
        if (!handlers) continue;
        for (const auto& id : SplitList(*handlers, ';')) {
            // The id becomes part of a path below. Refusing "/" and ".." keeps that path directly
            // inside the applications directory.
            if (id.find('/') != std::string::npos || id.find("..") != std::string::npos) continue;
            for (const auto& dir : applicationDirs) {
                const auto entry = ReadSystemText(dir + "/" + id, kConfigTextCap);
                if (!entry) continue;
                const auto exec = IniValue(*entry, "Desktop Entry", "Exec");
                // The first Exec line found settles the answer, even when QuoteProgram makes an
                // empty command of it; later handlers are not tried.
                if (exec) return QuoteProgram(*exec);
            }
        }
    }
    return {};
}

// ---- network ----

class Fd {
public:
    // Takes ownership of the descriptor. A negative one, from a failed socket call, is held too
    // but not closed, so the caller tests get().
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Owns the list from getifaddrs. After a failure get() is null, so a loop over it simply runs zero
// times; callers that must tell failure from an empty list test for null.
class IfAddrs {
public:
    IfAddrs() {
        if (::getifaddrs(&list_) != 0) list_ = nullptr;
    }
    ~IfAddrs() {
        if (list_) ::freeifaddrs(list_);
    }
    IfAddrs(const IfAddrs&) = delete;
    IfAddrs& operator=(const IfAddrs&) = delete;
    const ifaddrs* get() const { return list_; }

private:
    ifaddrs* list_ = nullptr;
};

// ---- this machine ----

class LinuxSystemSources final : public SystemSources {
public:
    std::optional<CpuFacts> Cpu() override {
        const auto text = ReadSystemText("/proc/cpuinfo", kProcTextCap);
        if (!text) return std::nullopt;
        utsname u{};
        // If uname fails the machine name is empty, and the identifier built by ParseCpuInfo then
        // starts at "Family".
        const std::string machine = ::uname(&u) == 0 ? u.machine : "";
        CpuFacts facts = ParseCpuInfo(*text, machine);
        if (!facts.mhz) {
            // Processors that do not list their clock (most ARM) still have a frequency table.
            if (auto khz = ReadSystemText("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", 64)) {
                // The file holds kHz followed by a newline, which ParseUnsigned would refuse, so
                // the text is cut there first. 2400000 gives 2400 MHz; the range is checked before
                // the value is narrowed to 32 bits.
                if (auto v = ParseUnsigned(Trim(khz->substr(0, khz->find('\n')))); v && *v / 1000 <= UINT32_MAX)
                    facts.mhz = static_cast<uint32_t>(*v / 1000);
            }
        }
        return facts;
    }

    uint64_t PhysicalMemoryBytes() override {
        if (const auto text = ReadSystemText("/proc/meminfo", kProcTextCap)) {
            uint64_t bytes = 0;
            ForEachKeyValue(*text, ':', [&](std::string_view k, std::string_view v, bool) {
                if (k != "MemTotal") return true;
                // The value reads like "16384 kB", so the number is what stands before the blank:
                // 16384 * 1024 = 16777216 bytes.
                const auto kb = ParseUnsigned(Trim(v.substr(0, v.find(' '))));
                // Tested before multiplying, since a larger count would wrap around. `bytes` then
                // stays 0 and sysinfo is asked instead.
                if (kb && *kb <= UINT64_MAX / 1024) bytes = *kb * 1024;
                return false;
            });
            if (bytes != 0) return bytes;
        }
        struct sysinfo si {};
        if (::sysinfo(&si) != 0) return 0;
        // totalram counts units of mem_unit bytes, and a unit of 0 is taken as 1. The cast comes
        // first so that the product is computed in 64 bits.
        return static_cast<uint64_t>(si.totalram) * (si.mem_unit ? si.mem_unit : 1);
    }

    std::optional<OsFacts> Os() override {
        utsname u{};
        if (::uname(&u) != 0) return std::nullopt;
        OsFacts os;
        os.family = OsFacts::Family::Unix;
        os.name = std::string(u.sysname) + " " + u.release;
        unsigned major = 0, minor = 0;
        // One number is enough: "6.8.0-generic" gives 6 and 8, while a lone "6" leaves the minor
        // at 0. With no leading number, both fields keep their defaults.
        if (std::sscanf(u.release, "%u.%u", &major, &minor) >= 1) {
            os.major = major;
            os.minor = minor;
        }
        return os;
    }

    LocaleFacts Locale() override {
        LocaleFacts facts;
        const locale_t loc = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
        if (loc == static_cast<locale_t>(nullptr)) return facts;
        // The strings nl_langinfo_l returns belong to `loc`, so freelocale must come after the
        // last use of them.
        const std::string language = ::nl_langinfo_l(_NL_ADDRESS_LANG_AB, loc);
        const std::string territory = ::nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, loc);
        if (!language.empty()) {  // the C/POSIX locale names no language and no country
            facts.countryName = ::nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, loc);
            facts.languageName = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, loc);
            facts.countryCode = ::nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, loc);
            if (const auto id = WindowsLanguageId(language, territory)) {
                // Four hex digits and the terminator fit: 0x0407 is written as "0407", leading
                // zero included.
                char hex[8];
                std::snprintf(hex, sizeof hex, "%04x", *id);
                facts.languageId = hex;
            }
        }
        ::freelocale(loc);
        return facts;
    }

    std::string DefaultBrowserCommand() override { return XdgBrowserCommand(); }

    // No display connection: the kernel's view of the outputs and the display controller.
    ScreenFacts Screens() override { return ScreensFromSysfs(""); }
    std::optional<DisplayAdapterFacts> DisplayAdapter() override {
        utsname u{};
        // Without a kernel release the lookup still runs, with an empty string in its place.
        return DisplayAdapterFromSysfs("", ::uname(&u) == 0 ? u.release : "");
    }

    std::optional<uint64_t> FreeDiskBytes(const std::string& folder) override {
        struct statvfs st {};
        if (::statvfs(folder.empty() ? "/" : folder.c_str(), &st) != 0) return std::nullopt;
        // f_bfree is counted in units of f_frsize and includes blocks reserved for privileged
        // users, so it can exceed what an ordinary user may write. The cast keeps the product in
        // 64 bits.
        return static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
    }

    std::optional<uint32_t> SystemVolumeSerial() override {
        struct statvfs st {};
        if (::statvfs("/", &st) != 0) return std::nullopt;
        const uint64_t fsid = st.f_fsid;
        // Folds both halves of the id into 32 bits, so a difference in the upper half alone still
        // shows: 0x0000000100000002 gives 1 ^ 2 = 3.
        return static_cast<uint32_t>(fsid ^ (fsid >> 32));
    }

    std::optional<uint32_t> ResolveIPv4(const std::string& host) override {
        in_addr numeric{};
        // A dotted numeric address is answered without the resolver. Results are in host byte
        // order, the first octet in the top byte, as RouteInterface expects its argument.
        if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return ntohl(numeric.s_addr);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        // The first address of the list is used; it is copied out before freeaddrinfo releases the
        // list it sits in.
        const uint32_t ip = ntohl(sin->sin_addr.s_addr);
        ::freeaddrinfo(found);
        return ip;
    }

    // A connected UDP socket takes the route's source address; connect() sends nothing.
    std::optional<uint32_t> RouteInterface(uint32_t ipv4) override {
        const Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sock.get() < 0) return std::nullopt;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(9);
        target.sin_addr.s_addr = htonl(ipv4);
        if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return std::nullopt;
        sockaddr_in local{};
        socklen_t len = sizeof local;
        // After connect the kernel has chosen the local address for this route, and getsockname
        // reads it back. Sending on the socket is not needed.
        if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;

        const IfAddrs addrs;
        for (const ifaddrs* a = addrs.get(); a; a = a->ifa_next) {
            // ifa_addr is null for an interface without an address, so it is tested before the
            // family is read. An interface has one entry per address, hence the filter on AF_INET.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
            if (reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr != local.sin_addr.s_addr) continue;
            std::string name = a->ifa_name;
            name = name.substr(0, name.find(':'));  // an address label "eth0:1" belongs to eth0
            // An entry whose name has no index does not end the search; another one may carry the
            // same address.
            if (const unsigned index = ::if_nametoindex(name.c_str()); index != 0) return index;
        }
        return std::nullopt;
    }

    std::optional<std::vector<NetworkAdapter>> Adapters() override {
        const IfAddrs addrs;
        // Failure to list the interfaces gives nullopt, while a list without packet entries gives
        // an empty vector.
        if (!addrs.get()) return std::nullopt;
        std::vector<NetworkAdapter> adapters;
        for (const ifaddrs* a = addrs.get(); a; a = a->ifa_next) {
            // AF_PACKET entries carry the link-layer address and the interface index; the IP
            // entries of the same interface are skipped, so it is not listed again for each of its
            // addresses.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            NetworkAdapter adapter;
            adapter.interfaceIndex = static_cast<uint32_t>(ll->sll_ifindex);
            // sll_addr has room for 8 bytes, but sll_halen can state a longer address on some link
            // types. The clamp keeps the copy inside the array; an Ethernet address takes 6.
            const std::size_t n = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
            adapter.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + n);
            adapters.push_back(std::move(adapter));
        }
        return adapters;
    }
};

LinuxSystemSources g_machineSources;
// Null stands for g_machineSources. The pointer does not own its object.
std::atomic<SystemSources*> g_sources{nullptr};

}  // namespace

// Gives the real machine's object even while a replacement is set, so a replacement can pass calls
// on to it.
SystemSources& MachineSystemSources() { return g_machineSources; }

SystemSources& CurrentSystemSources() {
    // The acquire pairs with the release in SetSystemSources: a thread that sees the new pointer
    // also sees the object as it was filled in before the call.
    SystemSources* s = g_sources.load(std::memory_order_acquire);
    return s ? *s : g_machineSources;
}

// Null restores the machine's own object. The caller must keep `sources` alive while it is set and
// while references from CurrentSystemSources are in use, since those do not follow a later change.
void SetSystemSources(SystemSources* sources) { g_sources.store(sources, std::memory_order_release); }

std::optional<uint16_t> WindowsLanguageId(const std::string& language, const std::string& territory) {
    const std::string full = language + "_" + territory;
    // An exact match goes first, or "de" with "CH" would stop at de_DE. It gives 0x0807, while
    // "de" with the unlisted "LU" falls through to the first German entry, 0x0407. An empty
    // territory makes "de_" and falls through too.
    for (const auto& e : kLanguageIds)
        if (full == e.locale) return e.id;
    for (const auto& e : kLanguageIds) {
        const std::string_view name = e.locale;
        // Compares the whole part before the underscore, so "fi" does not match "fil_PH".
        if (name.substr(0, name.find('_')) == language) return e.id;
    }
    return std::nullopt;
}

// Reads the first processor's block and leaves unset what it does not list. Values are collected
// first and combined after the walk, so the order of the lines within the block does not matter.
CpuFacts ParseCpuInfo(std::string_view cpuinfo, std::string_view machine) {
    CpuFacts facts;
    std::optional<std::string> family, model, stepping, processorLine;
    bool seenProcessor = false;
    ForEachKeyValue(cpuinfo, ':', [&](std::string_view k, std::string_view v, bool hasValue) {
        // Blank lines before the first "processor" line do not end the walk, so a header block
        // above it is read as well.
        if (!hasValue) return !(k.empty() && seenProcessor);  // a blank line ends the first processor
        if (k == "processor") {
            seenProcessor = true;
            return true;
        }
        if (k == "model name" && !facts.name) facts.name = std::string(v);
        else if (k == "Processor" && !processorLine) processorLine = std::string(v);  // older ARM kernels
        else if (k == "cpu family") family = std::string(v);
        else if (k == "model") model = std::string(v);
        else if (k == "stepping") stepping = std::string(v);
        else if (k == "cpu MHz" && !facts.mhz) {
            char* end = nullptr;
            // strtod needs a terminated string, and `v` is a view into the larger text.
            const std::string text(v);
            const double mhz = std::strtod(text.c_str(), &end);
            // Refuses text without a number, NaN (both comparisons are false), values that would
            // round to 0 and those beyond 32 bits. 2399.998 rounds to 2400.
            if (end != text.c_str() && mhz >= 0.5 && mhz < 4294967295.0)
                facts.mhz = static_cast<uint32_t>(std::lround(mhz));
        }
        return true;
    });
    // "model name" takes precedence wherever it stands; the "Processor" line counts when there is
    // none.
    if (!facts.name) facts.name = processorLine;
    // All three parts are required, so a processor that does not list them gets no identifier.
    // Machine "x86_64" with 6, 158 and 10 gives "x86_64 Family 6 Model 158 Stepping 10".
    if (family && model && stepping) {
        std::string id(machine);
        if (!id.empty()) id += ' ';
        facts.identifier = id + "Family " + *family + " Model " + *model + " Stepping " + *stepping;
    }
    return facts;
}

}  // namespace plat
