// Raw facts about this machine as the system gives them (processor, memory, kernel, locale, default
// browser, screens, display adapter, disks, network route), behind one interface that tests replace.
// The Linux sources read /proc, uname, the environment's locale, the XDG application lists, the DRM
// connectors and PCI devices under /sys (with the PCI id list where it is installed), statvfs, a UDP
// socket's route and getifaddrs. Nothing is cached: every call asks again. The formatting lives in
// infra/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct CpuFacts {
    std::optional<std::string> name;        // the processor's marketing name, untrimmed
    std::optional<std::string> identifier;  // architecture, family, model and stepping
    std::optional<uint32_t> mhz;            // nominal clock
};

struct OsFacts {
    // Windows kinds are what the version naming table knows; this platform reports Unix.
    enum class Family { WindowsNt, Windows9x, Unix };
    Family family = Family::Unix;
    uint32_t major = 0, minor = 0;
    uint16_t servicePackMajor = 0, servicePackMinor = 0;
    std::string servicePack;  // service-pack text, empty when none
    std::string name;         // Unix: kernel name and release ("Linux 6.8.0-45-generic")
};

// The locale the environment selects (LC_ALL, LC_*, LANG); all empty for the C/POSIX locale.
struct LocaleFacts {
    std::string countryName;   // English
    std::string languageName;  // English
    std::string countryCode;   // international dialling code as decimal text ("49")
    std::string languageId;    // Windows language identifier as four hex digits ("0407")
};

struct ScreenFacts {
    int32_t primaryWidth = 0, primaryHeight = 0;
    int32_t virtualLeft = 0, virtualTop = 0, virtualWidth = 0, virtualHeight = 0;
    int32_t monitorCount = 0;
};

// The primary display controller.
struct DisplayAdapterFacts {
    uint16_t vendorId = 0, deviceId = 0;  // PCI ids
    std::string vendorName, deviceName;   // from the PCI id list; empty where it has none
    std::string driver;                   // the kernel driver bound to it; empty when none is
    std::string driverVersion;            // the driver's version text; empty without a driver
    bool operator==(const DisplayAdapterFacts&) const = default;
};

struct NetworkAdapter {
    uint32_t interfaceIndex = 0;
    std::vector<uint8_t> hardwareAddress;  // as long as the link layer says (6 for Ethernet)
};

// IPv4 addresses are host-order values: 127.0.0.1 is 0x7F000001.
class SystemSources {
public:
    virtual ~SystemSources() = default;
    virtual std::optional<CpuFacts> Cpu() = 0;  // nullopt when the processor cannot be read at all
    virtual uint64_t PhysicalMemoryBytes() = 0;  // 0 when unknown
    virtual std::optional<OsFacts> Os() = 0;
    virtual LocaleFacts Locale() = 0;
    // The command that opens web addresses, program path in double quotes then its arguments;
    // empty when there is none.
    virtual std::string DefaultBrowserCommand() = 0;
    virtual ScreenFacts Screens() = 0;
    virtual std::optional<DisplayAdapterFacts> DisplayAdapter() = 0;  // nullopt when there is none
    // Free bytes of the volume holding `folder` (the system folder when empty).
    virtual std::optional<uint64_t> FreeDiskBytes(const std::string& folder) = 0;
    virtual std::optional<uint32_t> SystemVolumeSerial() = 0;  // as the file system gives it, may be 0
    // A host name or dotted address to an IPv4 address.
    virtual std::optional<uint32_t> ResolveIPv4(const std::string& host) = 0;
    // The interface the system would send through toward `ipv4` (nothing is sent).
    virtual std::optional<uint32_t> RouteInterface(uint32_t ipv4) = 0;
    virtual std::optional<std::vector<NetworkAdapter>> Adapters() = 0;  // nullopt when unreadable
};

// The sources in force: this machine's unless a test installed others.
SystemSources& CurrentSystemSources();
// Installs `sources` for the whole process (nullptr restores this machine's); the caller keeps them alive.
void SetSystemSources(SystemSources* sources);
// This machine's sources, whatever is installed.
SystemSources& MachineSystemSources();

// The screens of the DRM connectors under `root`/sys/class/drm ("" is this machine): every connector
// that is connected, not disabled and lists a mode, in name order, at its first (preferred) mode. The
// kernel keeps no desktop layout, so the virtual desktop is the screens side by side from (0, 0) and
// the first is the primary one. All 0 without such a connector.
ScreenFacts ScreensFromSysfs(const std::string& root);
// The display controller (PCI class 0x03) under `root`/sys/bus/pci/devices that the firmware booted
// with (boot_vga), else the first in name order; its names from the PCI id list under
// `root`/usr/share; the driver's version from `root`/sys/module/<driver>/version, else
// `kernelRelease` (a driver built into the kernel carries the kernel's version). nullopt without one.
std::optional<DisplayAdapterFacts> DisplayAdapterFromSysfs(const std::string& root, const std::string& kernelRelease);

// The processor facts of a /proc/cpuinfo text (its first processor); `machine` is uname's machine.
CpuFacts ParseCpuInfo(std::string_view cpuinfo, std::string_view machine);

// The Windows language identifier of an ISO 639 language and ISO 3166 territory ("de", "AT"); an
// unlisted territory gives the language's default.
std::optional<uint16_t> WindowsLanguageId(const std::string& language, const std::string& territory);

}  // namespace plat
