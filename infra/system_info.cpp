/*
 * Turns raw facts about the machine into the texts and numbers used for reports. The collectors at
 * the end fetch facts through Sources() and pass them to the formatters above, which depend only
 * on their arguments, or return them almost unchanged. Facts that may be missing arrive as
 * optionals and become an empty text or 0 on the way. ParseVersionNumber serves both the DirectX
 * names and the display driver's version. The hardware address takes the longest path: the dotted
 * text is parsed, the system's route to it picks an interface, and the matching adapter supplies
 * the bytes.
 */
#include "infra/system_info.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "infra/six_bit_text.h"
#include "platform/text.h"

namespace {

plat::SystemSources& Sources() { return plat::CurrentSystemSources(); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// atoi: leading blanks, an optional sign, then digits; no digits gives 0, overflow saturates.
int32_t ReadDecimal(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    // One sign at most is consumed, so "+-5" stops at the minus and reads as 0.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i] - u'0');
        // Stopping here keeps `v` far from the 64-bit limit however long the text is. The bound is
        // one above INT32_MAX so that -2147483648 is still read exactly. "99999999999" stops at
        // 9999999999 and is clamped to 2147483647 below.
        if (v > int64_t(INT32_MAX) + 1) break;
    }
    if (negative) v = -v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::u16string Ascii(const char* text) { return plat::Widen(text); }

}  // namespace

// ---- pure formatters ----

uint64_t ParseVersionNumber(std::u16string_view text) {
    // Parts that are absent leave their fields 0, so "4.9" gives 0x0004000900000000, and text
    // after a fourth part is ignored.
    uint64_t result = 0;
    for (int part = 0; part < 4; ++part) {
        const auto dot = text.find(u'.');
        // With no dot left, substr takes the whole rest. Going through int64_t sign-extends a
        // negative part, so adding it borrows from the field above: "1.-1" gives
        // 0x0000FFFF00000000.
        const auto value = static_cast<uint64_t>(static_cast<int64_t>(ReadDecimal(text.substr(0, dot))));
        // Added rather than OR-ed so that a large part carries upward. In "5.70000" the second
        // part is 0x11170, which makes the result 0x0006117000000000.
        result += value << (48 - 16 * part);
        if (dot == std::u16string_view::npos) break;
        text = text.substr(dot + 1);
    }
    return result;
}

// The processor's name is preferred and the identifier is used only without one. The clock is
// appended when known: 2400 gives ", 2.40 GHz" and 800 gives ", 800 MHz".
std::u16string FormatCpuDescription(const std::optional<plat::CpuFacts>& cpu) {
    if (!cpu) return {};
    std::u16string text;
    if (cpu->name) text = plat::Widen(*cpu->name);
    else if (cpu->identifier) text = plat::Widen(*cpu->identifier);
    if (cpu->mhz) {
        char clock[32];
        if (*cpu->mhz >= 1000)
            std::snprintf(clock, sizeof clock, ", %.2f GHz", static_cast<double>(static_cast<float>(*cpu->mhz) / 1000.0f));
        else
            std::snprintf(clock, sizeof clock, ", %u MHz", *cpu->mhz);
        text += Ascii(clock);
    }
    return text;
}

// Unix systems give their own name, while the other families are looked up by major and minor
// number, with the family deciding only 4.0. The suffixes apply to every family, bitness before
// service pack, as in "Windows 7 64bit Service Pack 1".
std::u16string FormatOSDescription(const std::optional<plat::OsFacts>& os, bool underWow64) {
    if (!os) return {};
    using Family = plat::OsFacts::Family;
    std::u16string text;
    if (os->family == Family::Unix) {
        text = plat::Widen(os->name);
    } else {
        const uint32_t major = os->major, minor = os->minor;
        if (major == 3) text = u"Windows NT 3.51";
        else if (major == 4 && minor == 0) text = os->family == Family::WindowsNt ? u"Windows NT 4.0" : u"Windows 95";
        else if (major == 4 && minor == 10) text = u"Windows 98";
        else if (major == 4 && minor == 90) text = u"Windows Me";
        else if (major == 5 && minor == 0) text = u"Windows 2000";
        else if (major == 5 && minor == 1) text = u"Windows XP";
        else if (major == 5 && minor == 2) text = u"Windows Server 2003 family";
        else if (major == 6 && minor == 0) text = u"Windows Vista";
        else if (major == 6 && minor == 1) text = u"Windows 7";
        else {
            // Versions without a name of their own are shown by number, so 10.0 becomes "Windows
            // 10.0".
            char name[48];
            std::snprintf(name, sizeof name, "Windows %u.%u", major, minor);
            text = Ascii(name);
        }
    }
    if (underWow64) text += u" 64bit";
    if (!os->servicePack.empty()) text += u" " + plat::Widen(os->servicePack);
    return text;
}

// Uses the field order of ParseVersionNumber, but the masks cut an oversized major or minor down
// to 16 bits instead of letting it spill. Version 6.1 with service pack 1.0 gives
// 0x0006000100010000.
uint64_t OSVersionNumber(const plat::OsFacts& os) {
    return (uint64_t(os.major & 0xFFFF) << 48) | (uint64_t(os.minor & 0xFFFF) << 32) |
           (uint64_t(os.servicePackMajor) << 16) | os.servicePackMinor;
}

std::u16string FormatMemorySize(uint64_t bytes) {
    // 1048576 bytes give 1 and 1048577 give 2. Adding 0xFFFFF before the shift would wrap for
    // sizes near the 64-bit limit.
    const uint64_t mib = (bytes >> 20) + ((bytes & 0xFFFFF) != 0 ? 1 : 0);  // rounded up, no overflow
    char text[32];
    std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(mib));
    return Ascii(text);
}

// Matches the parsed number, not the spelling, so "4.09.00.0904" finds the entry for 4.9.0.904.
// Only exact versions have a name; any other text is returned as it came.
std::u16string DirectXVersionName(std::u16string_view versionText) {
    struct Named {
        uint64_t version;
        const char16_t* name;
    };
    constexpr auto V = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; };
    static constexpr Named kNames[] = {
        {V(4, 8, 1, 810), u"DirectX 8.1 (XP)"}, {V(4, 8, 1, 881), u"DirectX 8.1"},
        {V(4, 8, 1, 901), u"DirectX 8.1a"},     {V(4, 8, 2, 134), u"DirectX 8.2"},
        {V(4, 9, 0, 900), u"DirectX 9.0"},      {V(4, 9, 0, 901), u"DirectX 9.0a"},
        {V(4, 9, 0, 902), u"DirectX 9.0b"},     {V(4, 9, 0, 903), u"DirectX 9.0c (XP SP2)"},
        {V(4, 9, 0, 904), u"DirectX 9.0c"},
    };
    if (versionText.empty()) return {};
    const uint64_t version = ParseVersionNumber(versionText);
    for (const auto& n : kNames)
        if (n.version == version) return n.name;
    return std::u16string(versionText);
}

// Reduces a launch command to the program's bare name: "C:\Apps\foo.exe" gives "foo", with or
// without quotes around the path.
std::u16string BrowserNameFromCommand(std::u16string_view command) {
    std::u16string_view text = command;
    // The first quoted stretch is taken as the program path, which drops any arguments behind it.
    // A quote without a partner changes nothing.
    if (const auto open = text.find(u'"'); open != std::u16string_view::npos) {
        if (const auto close = text.find(u'"', open + 1); close != std::u16string_view::npos)
            text = text.substr(open + 1, close - open - 1);
    }
    const auto separator = text.find_last_of(u"\\/");
    const std::size_t start = separator == std::u16string_view::npos ? 0 : separator + 1;
    const auto dot = text.rfind(u'.');
    const std::size_t end = dot == std::u16string_view::npos ? text.size() : dot;
    // The last dot can lie before the last separator, as in "/opt/app.d/run", where start is 11
    // and end is 8. The whole text is returned then, which also keeps the length below from
    // wrapping.
    if (start < end) return std::u16string(text.substr(start, end - start));
    return std::u16string(text);
}

// 6 bytes are 8 whole groups, so standard Base64 has no padding to leave out.
std::u16string MacAddressBase64(const std::array<uint8_t, 6>& mac) {
    return EncodeSixBitText(mac.data(), mac.size(), kBase64Alphabet);
}

std::u16string FormatGpuDescription(const std::optional<plat::DisplayAdapterFacts>& adapter, bool withDriver) {
    if (!adapter) return {};
    char ids[40];
    std::string text;
    // A device name counts only together with a vendor name; without a vendor name both are shown
    // as ids.
    if (!adapter->vendorName.empty() && !adapter->deviceName.empty()) {
        text = adapter->vendorName + " " + adapter->deviceName;
    } else if (!adapter->vendorName.empty()) {
        std::snprintf(ids, sizeof ids, " device %04x", adapter->deviceId);
        text = adapter->vendorName + ids;
    } else {
        std::snprintf(ids, sizeof ids, "PCI device %04x:%04x", adapter->vendorId, adapter->deviceId);
        text = ids;
    }
    std::u16string description = plat::Widen(text);
    if (withDriver && !adapter->driver.empty()) {
        // The widest version is 16 hexadecimal digits, which with the brackets and the terminator
        // takes 19 characters. Leading zeros are not printed: "1.3.1" gives "(1000300010000)" and
        // an empty version "(0)".
        char version[24];
        std::snprintf(version, sizeof version, "(%llX)",
                      static_cast<unsigned long long>(ParseVersionNumber(plat::Widen(adapter->driverVersion))));
        description += u", " + plat::Widen(adapter->driver) + Ascii(version);
    }
    return description;
}

// 1920 by 1080 gives 0x07800438. The mask keeps a tall or negative height out of the width's half.
uint32_t ScreenSizeValue(const plat::ScreenFacts& screens) {
    return (static_cast<uint32_t>(screens.primaryWidth) << 16) | (static_cast<uint32_t>(screens.primaryHeight) & 0xFFFF);
}

// Right and bottom lie just past the last pixel, so right minus left is the width. A left edge of
// -1280 with a width of 3200 gives a right edge of 1920.
ScreenRect VirtualScreenRect(const plat::ScreenFacts& s) {
    return {s.virtualLeft, s.virtualTop, s.virtualLeft + s.virtualWidth, s.virtualTop + s.virtualHeight};
}

// Only the first ten bytes count, blanks included. Reading is decimal even with leading zeros, so
// "0049" gives 49.
int32_t CountryCodeFromText(std::string_view text) {
    return ReadDecimal(plat::Widen(text.substr(0, std::min<std::size_t>(text.size(), 10))));
}

uint16_t LanguageIdFromText(std::string_view text) {
    std::u16string_view t;
    // `t` is only a view, so the widened text needs a named variable that lives as long as the
    // loop below.
    const std::u16string wide = plat::Widen(text.substr(0, std::min<std::size_t>(text.size(), 10)));
    t = wide;
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    // The prefix is optional and the digits are hexadecimal either way: "0409" and "0x409" both
    // give 1033.
    if (t.size() >= 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) t.remove_prefix(2);
    uint64_t v = 0;
    for (char16_t c : t) {
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        int digit;
        if (lower >= u'0' && lower <= u'9') digit = lower - u'0';
        else if (lower >= u'a' && lower <= u'f') digit = lower - u'a' + 10;
        else break;
        // Once saturated the value stays there, so "123456789" ends as 0xFFFFFFFF and returns
        // 0xFFFF, while "10409" does not saturate and returns its low half, 0x0409.
        v = std::min<uint64_t>(v * 16 + uint64_t(digit), UINT32_MAX);  // strtoul saturates
    }
    return static_cast<uint16_t>(v & 0xFFFF);
}

std::optional<uint32_t> ParseDottedIPv4(std::string_view text) {
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t digits = 0;
        uint32_t value = 0;
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + uint32_t(text[digits++] - '0');
        // The scan above takes up to four digits so that a part such as "1000" is seen as too long
        // here, while `value` stays small enough not to overflow.
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        address = address << 8 | value;
        text.remove_prefix(digits);
        if (part < 3) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
    }
    // Anything after the fourth part, even a blank or a dot, makes the text invalid.
    if (!text.empty()) return std::nullopt;
    return address;
}

// The routing answer is only an interface index, so the adapter list is searched for it and the
// first match wins. Without a list, a route or a match there is no result.
std::optional<std::array<uint8_t, 6>> AdapterMacToward(uint32_t ipv4) {
    const auto adapters = Sources().Adapters();
    if (!adapters) return std::nullopt;
    const auto index = Sources().RouteInterface(ipv4);
    if (!index) return std::nullopt;
    for (const auto& adapter : *adapters) {
        if (adapter.interfaceIndex != *index) continue;
        std::array<uint8_t, 6> mac{};
        // Longer addresses are cut to six bytes. Shorter ones keep zeros at the end, so an adapter
        // with an empty address still gives a result, six zeros.
        std::copy_n(adapter.hardwareAddress.begin(), std::min<std::size_t>(6, adapter.hardwareAddress.size()), mac.begin());
        return mac;
    }
    return std::nullopt;
}

// ---- collectors ----

std::u16string GetCpuDescription() { return FormatCpuDescription(Sources().Cpu()); }

uint32_t GetCpuMHz() {
    const auto cpu = Sources().Cpu();
    // Tests whether a clock value is present, not whether it is nonzero.
    return cpu && cpu->mhz ? *cpu->mhz : 0;
}

std::u16string GetCountryName() { return plat::Widen(Sources().Locale().countryName); }
std::u16string GetLanguageName() { return plat::Widen(Sources().Locale().languageName); }
int32_t GetCountryCode() { return CountryCodeFromText(Sources().Locale().countryCode); }
uint16_t GetLanguageId() { return LanguageIdFromText(Sources().Locale().languageId); }

// No DirectX or browser version here: the "absent" values.
std::u16string GetDirectXVersionName() { return {}; }
uint64_t GetDirectXVersion() { return 0; }
std::u16string GetIEVersion() { return {}; }
uint64_t GetIEVersionNumber() { return 0; }
std::u16string GetGpuDescription(bool withDriver) { return FormatGpuDescription(Sources().DisplayAdapter(), withDriver); }
int IsRunningUnderWow64() { return 0; }

std::u16string GetDefaultBrowserName() {
    const std::string command = Sources().DefaultBrowserCommand();
    return command.empty() ? std::u16string() : BrowserNameFromCommand(plat::Widen(command));
}

// IsRunningUnderWow64 is fixed at 0 here, so this path never adds the " 64bit" suffix; only a
// direct call of the formatter can.
std::u16string GetOSDescription() { return FormatOSDescription(Sources().Os(), IsRunningUnderWow64() != 0); }

uint64_t GetOSVersionNumber() {
    const auto os = Sources().Os();
    return os ? OSVersionNumber(*os) : 0;
}

uint64_t GetPhysicalMemorySize() { return Sources().PhysicalMemoryBytes(); }
std::u16string GetMemorySizeString() { return FormatMemorySize(GetPhysicalMemorySize()); }

// This and the next two each query the screens separately, so their answers can differ if the
// displays change between calls.
uint32_t GetScreenSize() { return ScreenSizeValue(Sources().Screens()); }
ScreenRect GetVirtualScreenRect() { return VirtualScreenRect(Sources().Screens()); }
int32_t GetMonitorCount() { return Sources().Screens().monitorCount; }

uint64_t GetFreeDiskBytes(const char16_t* folder) {
    const std::string path = folder ? plat::Narrow(folder) : std::string();
    // An empty path stands for the system volume in the call below. A folder text that narrows to
    // nothing must therefore stop here, or it would be answered with that volume's free space.
    if (folder && path.empty()) return 0;
    // A failed query and a full disk both read as 0.
    return Sources().FreeDiskBytes(path).value_or(0);
}

uint32_t GetSystemVolumeSerial() {
    const auto serial = Sources().SystemVolumeSerial();
    if (!serial) return 0;
    return *serial == 0 ? 1 : *serial;
}

// `out` is written only on success, after every check has passed, and then receives exactly six
// bytes.
int GetAdapterMacAddress(const char16_t* ipv4, uint8_t* out, std::size_t capacity) {
    if (!ipv4 || !out || capacity <= 5) return 0;
    const auto address = ParseDottedIPv4(plat::Narrow(ipv4));
    if (!address) return 0;
    const auto mac = AdapterMacToward(*address);
    if (!mac) return 0;
    std::copy(mac->begin(), mac->end(), out);
    return 1;
}

std::u16string GetMacAddressBase64(const char16_t* ipv4) {
    std::array<uint8_t, 6> mac{};
    if (!GetAdapterMacAddress(ipv4, mac.data(), mac.size())) return {};
    return MacAddressBase64(mac);
}
