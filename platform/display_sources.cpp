// The screens and the display adapter as the kernel shows them under /sys: DRM connectors with
// their modes, PCI display controllers with their ids and drivers, and the PCI id list for names.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/system_sources.h"
#include "platform/system_text.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kAttributeCap = 4096;
constexpr std::size_t kModesCap = 64 * 1024;
constexpr std::size_t kPciIdsCap = 8 << 20;
constexpr const char* kPciIdLists[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
constexpr uint32_t kDisplayClass = 0x03;

// The names of the entries of `folder`, sorted; none when it cannot be listed.
std::vector<std::string> EntryNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Attribute(const std::string& path) {
    const auto text = ReadSystemText(path, kAttributeCap);
    return text ? std::string(TrimSystemText(*text)) : std::string();
}

// "0x8086" or "8086" to its value; nullopt when it is not hexadecimal or too large.
std::optional<uint32_t> Hex(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// "1920x1080" (a mode may carry a suffix such as "i") to its size.
bool ParseMode(std::string_view mode, int32_t& width, int32_t& height) {
    const auto x = mode.find('x');
    if (x == std::string_view::npos || x == 0 || x > 6) return false;
    auto digits = [](std::string_view s, int32_t& out) {
        std::size_t n = 0;
        out = 0;
        while (n < s.size() && n < 6 && s[n] >= '0' && s[n] <= '9') out = out * 10 + (s[n++] - '0');
        return n > 0 && out > 0;
    };
    return digits(mode.substr(0, x), width) && x + 1 < mode.size() && digits(mode.substr(x + 1), height);
}

// A connector entry is "card<N>-<name>"; the card itself ("card<N>") and "renderD<N>" are not.
bool IsConnector(const std::string& name) {
    if (name.rfind("card", 0) != 0) return false;
    std::size_t i = 4;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > 4 && i + 1 < name.size() && name[i] == '-';
}

// The vendor and device names of the PCI id list: "vvvv  Vendor" lines, each followed by
// "\tdddd  Device" lines (and deeper-indented subsystem lines).
void LookUpPciNames(std::string_view list, uint16_t vendor, uint16_t device, DisplayAdapterFacts& facts) {
    bool inVendor = false;
    while (!list.empty()) {
        const auto nl = list.find('\n');
        std::string_view line = list.substr(0, nl);
        list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
        if (line.empty() || line[0] == '#') continue;
        const bool deviceLine = line[0] == '\t' && (line.size() < 2 || line[1] != '\t');
        if (deviceLine) line.remove_prefix(1);
        else if (line[0] == '\t') continue;
        if (line.size() < 6 || line.substr(4, 2) != "  ") {
            if (!deviceLine && inVendor) return;
            continue;
        }
        const auto id = Hex(line.substr(0, 4));
        if (!deviceLine) {
            if (inVendor) return;  // the next vendor: the device is not listed
            inVendor = id == vendor;
            if (inVendor) facts.vendorName = std::string(TrimSystemText(line.substr(6)));
        } else if (inVendor && id == device) {
            facts.deviceName = std::string(TrimSystemText(line.substr(6)));
            return;
        }
    }
}

}  // namespace

ScreenFacts ScreensFromSysfs(const std::string& root) {
    const std::string drm = root + "/sys/class/drm";
    ScreenFacts facts;
    for (const std::string& name : EntryNames(drm)) {
        if (!IsConnector(name)) continue;
        const std::string connector = drm + "/" + name;
        if (Attribute(connector + "/status") != "connected" || Attribute(connector + "/enabled") == "disabled")
            continue;
        const auto modes = ReadSystemText(connector + "/modes", kModesCap);
        int32_t width = 0, height = 0;
        if (!modes || !ParseMode(TrimSystemText(modes->substr(0, modes->find('\n'))), width, height)) continue;
        if (facts.monitorCount++ == 0) {
            facts.primaryWidth = width;
            facts.primaryHeight = height;
        }
        facts.virtualWidth += width;
        facts.virtualHeight = std::max(facts.virtualHeight, height);
    }
    return facts;
}

std::optional<DisplayAdapterFacts> DisplayAdapterFromSysfs(const std::string& root, const std::string& kernelRelease) {
    const std::string devices = root + "/sys/bus/pci/devices";
    std::string chosen;
    for (const std::string& name : EntryNames(devices)) {
        const auto pciClass = Hex(Attribute(devices + "/" + name + "/class"));
        if (!pciClass || *pciClass >> 16 != kDisplayClass) continue;
        if (chosen.empty()) chosen = name;
        if (Attribute(devices + "/" + name + "/boot_vga") == "1") {
            chosen = name;
            break;
        }
    }
    if (chosen.empty()) return std::nullopt;
    const std::string device = devices + "/" + chosen;
    DisplayAdapterFacts facts;
    facts.vendorId = static_cast<uint16_t>(Hex(Attribute(device + "/vendor")).value_or(0));
    facts.deviceId = static_cast<uint16_t>(Hex(Attribute(device + "/device")).value_or(0));
    std::error_code error;
    const fs::path driver = fs::read_symlink(device + "/driver", error);
    if (!error) {
        facts.driver = driver.filename().string();
        facts.driverVersion = Attribute(root + "/sys/module/" + facts.driver + "/version");
        if (facts.driverVersion.empty()) facts.driverVersion = kernelRelease;
    }
    for (const char* list : kPciIdLists) {
        if (const auto text = ReadSystemText(root + list, kPciIdsCap)) {
            LookUpPciNames(*text, facts.vendorId, facts.deviceId, facts);
            break;
        }
    }
    return facts;
}

}  // namespace plat
