// Descriptions of the machine for reports and the machine identity: processor, memory, operating
// system, locale, browser, screens, disks and the network adapter's hardware address. Every collector
// asks plat::CurrentSystemSources() anew, keeps no state and never fails loudly: what cannot be read
// gives the empty text or 0. The pure formatters below them hold the texts and tables.
//
// This platform has no DirectX, browser version or 32-bit emulation layer: those collectors give
// their "absent" value (empty text, 0). The display adapter is the kernel's primary display
// controller, the screens are its connected outputs (plat::SystemSources).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_sources.h"

struct ScreenRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

// ---- text collectors ----
std::u16string GetCpuDescription();
std::u16string GetCountryName();
std::u16string GetLanguageName();
std::u16string GetDirectXVersionName();
std::u16string GetIEVersion();
std::u16string GetDefaultBrowserName();
std::u16string GetOSDescription();
std::u16string GetMemorySizeString();
std::u16string GetGpuDescription(bool withDriver);
std::u16string GetMacAddressBase64(const char16_t* ipv4);  // null or no adapter: empty

// ---- number collectors ----
uint32_t GetCpuMHz();
int32_t GetCountryCode();
uint16_t GetLanguageId();
uint64_t GetDirectXVersion();
uint64_t GetIEVersionNumber();
uint64_t GetOSVersionNumber();
uint64_t GetPhysicalMemorySize();
uint64_t GetFreeDiskBytes(const char16_t* folder);  // null: the system folder's volume
uint32_t GetSystemVolumeSerial();                    // 0 only on failure (a serial of 0 is reported as 1)
uint32_t GetScreenSize();                            // width << 16 | height
ScreenRect GetVirtualScreenRect();
int32_t GetMonitorCount();
int IsRunningUnderWow64();
// 1 and the first 6 bytes of the hardware address of the adapter routed toward the dotted IPv4
// address; 0 for a null argument, a capacity below 6, a text that is not a dotted address or no adapter.
int GetAdapterMacAddress(const char16_t* ipv4, uint8_t* out, std::size_t capacity);

// Dotted version text to four 16-bit fields, the first in the top bits. Parts are read like atoi, in
// 64-bit arithmetic, so a part above 65535 spills into the field above it.
uint64_t ParseVersionNumber(std::u16string_view text);

// ---- helpers shared with the machine identity ----

// Strict "a.b.c.d" (each 0..255) to a host-order address.
std::optional<uint32_t> ParseDottedIPv4(std::string_view text);
// The hardware address (zero-padded to 6 bytes) of the adapter the system routes toward `ipv4`.
std::optional<std::array<uint8_t, 6>> AdapterMacToward(uint32_t ipv4);

// ---- pure formatters ----
std::u16string FormatCpuDescription(const std::optional<plat::CpuFacts>& cpu);
std::u16string FormatOSDescription(const std::optional<plat::OsFacts>& os, bool underWow64);
uint64_t OSVersionNumber(const plat::OsFacts& os);
std::u16string FormatMemorySize(uint64_t bytes);
std::u16string DirectXVersionName(std::u16string_view versionText);
std::u16string BrowserNameFromCommand(std::u16string_view command);
std::u16string MacAddressBase64(const std::array<uint8_t, 6>& mac);
// "<vendor> <device>" from the PCI id list, "<vendor> device <id>" or "PCI device <vendor>:<device>"
// (hexadecimal ids) where it names less; with `withDriver` and a driver bound, ", %s(%I64X)" with
// the driver and its version as ParseVersionNumber reads it. Empty without an adapter.
std::u16string FormatGpuDescription(const std::optional<plat::DisplayAdapterFacts>& adapter, bool withDriver);
uint32_t ScreenSizeValue(const plat::ScreenFacts& screens);
ScreenRect VirtualScreenRect(const plat::ScreenFacts& screens);
int32_t CountryCodeFromText(std::string_view text);
uint16_t LanguageIdFromText(std::string_view text);
