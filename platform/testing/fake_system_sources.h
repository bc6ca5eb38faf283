// Settable machine facts for tests: install with ScopedSystemSources and every collector reads these.
#pragma once

#include <map>
#include <string>

#include "platform/system_sources.h"

namespace qtest {

// Answers each call from a public field that the test may change at any time, even between two
// calls. Left alone, it plays a machine about which almost nothing is known: the optionals are
// nullopt, the numbers 0 and the texts empty.
class FakeSystemSources : public plat::SystemSources {
public:
    std::optional<plat::CpuFacts> cpu;
    uint64_t memoryBytes = 0;
    std::optional<plat::OsFacts> os;
    plat::LocaleFacts locale;
    std::string browserCommand;
    plat::ScreenFacts screens;
    std::optional<plat::DisplayAdapterFacts> displayAdapter;
    // One figure for whatever folder is asked about; lastDiskFolder tells which one the code under
    // test passed last.
    std::optional<uint64_t> freeBytes;
    std::string lastDiskFolder;
    std::optional<uint32_t> volumeSerial;
    std::map<std::string, uint32_t> hosts;       // names ResolveIPv4 knows
    std::map<uint32_t, uint32_t> routes;         // target address -> interface index
    // Starts as a readable list without adapters. Set it to nullopt to play a machine whose
    // adapters cannot be read.
    std::optional<std::vector<plat::NetworkAdapter>> adapters = std::vector<plat::NetworkAdapter>{};
    int resolveCalls = 0;

    std::optional<plat::CpuFacts> Cpu() override { return cpu; }
    uint64_t PhysicalMemoryBytes() override { return memoryBytes; }
    std::optional<plat::OsFacts> Os() override { return os; }
    plat::LocaleFacts Locale() override { return locale; }
    std::string DefaultBrowserCommand() override { return browserCommand; }
    plat::ScreenFacts Screens() override { return screens; }
    std::optional<plat::DisplayAdapterFacts> DisplayAdapter() override { return displayAdapter; }
    std::optional<uint64_t> FreeDiskBytes(const std::string& folder) override {
        lastDiskFolder = folder;
        return freeBytes;
    }
    std::optional<uint32_t> SystemVolumeSerial() override { return volumeSerial; }
    std::optional<uint32_t> ResolveIPv4(const std::string& host) override {
        ++resolveCalls;
        const auto it = hosts.find(host);
        return it == hosts.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    std::optional<uint32_t> RouteInterface(uint32_t ipv4) override {
        // Matches the exact address, without masks or a default route.
        const auto it = routes.find(ipv4);
        return it == routes.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    std::optional<std::vector<plat::NetworkAdapter>> Adapters() override { return adapters; }
};

// Installs `sources` process-wide for its lifetime.
class ScopedSystemSources {
public:
    // Only the pointer is passed on, so `sources` must outlive this object.
    explicit ScopedSystemSources(plat::SystemSources& sources) { plat::SetSystemSources(&sources); }
    // Goes back to this machine's sources, not to whatever was installed before, so scopes do not
    // nest.
    ~ScopedSystemSources() { plat::SetSystemSources(nullptr); }
    // A copy's destructor would uninstall the sources while the other object still counts on them.
    ScopedSystemSources(const ScopedSystemSources&) = delete;
    ScopedSystemSources& operator=(const ScopedSystemSources&) = delete;
};

}  // namespace qtest
