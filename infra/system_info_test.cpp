/*
 * Checks how hardware and system facts turn into the text and numbers that callers receive. The
 * first group of tests passes mostly literal facts straight to formatting and parsing functions.
 * The fixture tests put a fake source in place, change its fields and call the Get functions,
 * which must answer from the fields as they stand at that moment; clearing an optional field
 * stands for a fact that is not available. The last test runs such Get functions against the
 * machine itself, so it can only check loose bounds.
 */
#include "infra/system_info.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/fake_system_sources.h"
#include "platform/text.h"

namespace {

using plat::CpuFacts;
using plat::OsFacts;

// Packs four version parts into 16 bits each, first part highest, so Fields(6, 1, 0, 0) is
// 0x0006000100000000. Nothing is masked: a part above 65535 would run into its neighbour, so pass
// only parts that fit.
uint64_t Fields(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; }

TEST(SystemInfoFormat, CpuDescription) {
    struct Case {
        std::optional<std::string> name, identifier;
        std::optional<uint32_t> mhz;
        std::u16string expected;
    };
    // The name wins over the identifier, and the speed follows a comma. From 1000 MHz up it is
    // shown in GHz with two decimals, so 2394 gives 2.39 while 999 stays in MHz. Blanks around a
    // name are kept, and with neither name nor identifier the comma still leads the text.
    const Case cases[] = {
        {"Intel(R) Core(TM) i5", "x86_64 Family 6", 2394u, u"Intel(R) Core(TM) i5, 2.39 GHz"},
        {"  Padded name ", std::nullopt, 800u, u"  Padded name , 800 MHz"},
        {std::nullopt, "x86_64 Family 6 Model 158 Stepping 10", 1000u, u"x86_64 Family 6 Model 158 Stepping 10, 1.00 GHz"},
        {std::nullopt, std::nullopt, 2394u, u", 2.39 GHz"},
        {"Name", std::nullopt, 999u, u"Name, 999 MHz"},
        {"Name", std::nullopt, std::nullopt, u"Name"},
    };
    for (const auto& c : cases) {
        CpuFacts cpu{c.name, c.identifier, c.mhz};
        EXPECT_EQ(FormatCpuDescription(cpu), c.expected);
    }
    EXPECT_EQ(FormatCpuDescription(std::nullopt), u"");
}

TEST(SystemInfoFormat, ParseVersionNumber) {
    struct Case {
        std::u16string text;
        uint64_t expected;
    };
    // Parts are decimal, so 0904 is 904 and not octal, and they are added into the packed value
    // instead of being cut to 16 bits. In 1.70000 the second part is 65536 + 4464, and the carry
    // turns the first field from 1 into 2.
    const Case cases[] = {
        {u"11.0.9600.18321", Fields(11, 0, 9600, 18321)},
        {u"6.1", Fields(6, 1, 0, 0)},
        {u"1.70000", Fields(2, 4464, 0, 0)},  // 70000 spills into the field above
        {u"4.09.00.0904", Fields(4, 9, 0, 904)},
        {u"1.2.3.4.5", Fields(1, 2, 3, 4)},  // parts beyond four are ignored
        {u" 7.x.+3", Fields(7, 0, 3, 0)},    // blanks and a sign allowed, no digits count 0
        {u"", 0},
        {u"0.0.0.-1", ~uint64_t(0)},  // 64-bit arithmetic: a negative part wraps
    };
    for (const auto& c : cases) EXPECT_EQ(ParseVersionNumber(c.text), c.expected) << plat::Narrow(c.text);
}

TEST(SystemInfoFormat, DirectXVersionName) {
    EXPECT_EQ(DirectXVersionName(u"4.09.00.0904"), u"DirectX 9.0c");
    EXPECT_EQ(DirectXVersionName(u"4.09.00.0905"), u"4.09.00.0905");
    EXPECT_EQ(DirectXVersionName(u"4.08.01.0810"), u"DirectX 8.1 (XP)");
    // The version finds its name even when written without leading zeros.
    EXPECT_EQ(DirectXVersionName(u"4.9.0.903"), u"DirectX 9.0c (XP SP2)");
    EXPECT_EQ(DirectXVersionName(u""), u"");
    // Nothing reports DirectX here.
    EXPECT_EQ(GetDirectXVersionName(), u"");
    EXPECT_EQ(GetDirectXVersion(), 0u);
}

TEST(SystemInfoFormat, BrowserNameFromCommand) {
    struct Case {
        std::u16string command, expected;
    };
    // The text between the quotes counts, then what follows its last slash or backslash, up to the
    // last dot: web-browser.real leaves web-browser. Arguments fall away only because they stand
    // behind a closing quote, as the unquoted firefox case shows.
    const Case cases[] = {
        {u"\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome", u"iexplore"},
        {u"\"/usr/lib/firefox/firefox\" %u", u"firefox"},
        {u"\"/opt/My Browser/browser.bin\" --new %U", u"browser"},
        {u"\"chromium\" %U", u"chromium"},
        // A long command is named like a short one: its length is not capped.
        {u"\"/usr/lib/x86_64-linux-gnu/browsers/stable/bin/web-browser.real\" --profile-directory=Default %U",
         u"web-browser"},
        {u"firefox %u", u"firefox %u"},            // unquoted: no separator, no dot, kept whole
        {u"C:\\Apps\\Web.Tools\\open", u"C:\\Apps\\Web.Tools\\open"},  // last dot before the name: unchanged
        {u"\"/usr/bin/.\" x", u"/usr/bin/."},      // empty name between separator and dot: unchanged
        {u"\"only one quote", u"\"only one quote"},  // one quote: the whole text is used
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserNameFromCommand(c.command), c.expected) << plat::Narrow(c.command);
}

TEST(SystemInfoFormat, OSDescriptionAndNumber) {
    auto windows = [](OsFacts::Family family, uint32_t major, uint32_t minor, std::string sp = {}) {
        OsFacts os;
        os.family = family;
        os.major = major;
        os.minor = minor;
        os.servicePack = std::move(sp);
        return os;
    };
    constexpr auto Nt = OsFacts::Family::WindowsNt;
    constexpr auto W9x = OsFacts::Family::Windows9x;
    struct Case {
        OsFacts os;
        bool wow64;
        std::u16string expected;
    };
    // Versions 6.2 and 10.0 get no product name and are described by their numbers. The 64bit mark
    // comes from the wow64 flag and stands before the service pack text.
    const Case cases[] = {
        {windows(Nt, 3, 51), false, u"Windows NT 3.51"},
        {windows(Nt, 4, 0), false, u"Windows NT 4.0"},
        {windows(W9x, 4, 0), false, u"Windows 95"},
        {windows(W9x, 4, 10), false, u"Windows 98"},
        {windows(W9x, 4, 90), false, u"Windows Me"},
        {windows(Nt, 5, 0), false, u"Windows 2000"},
        {windows(Nt, 5, 1, "Service Pack 3"), false, u"Windows XP Service Pack 3"},
        {windows(Nt, 5, 2), false, u"Windows Server 2003 family"},
        {windows(Nt, 6, 0), false, u"Windows Vista"},
        {windows(Nt, 6, 1, "Service Pack 1"), true, u"Windows 7 64bit Service Pack 1"},
        {windows(Nt, 6, 2), false, u"Windows 6.2"},
        {windows(Nt, 10, 0), true, u"Windows 10.0 64bit"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatOSDescription(c.os, c.wow64), c.expected);

    OsFacts linux;
    linux.name = "Linux 6.8.0-45-generic";
    linux.major = 6;
    linux.minor = 8;
    EXPECT_EQ(FormatOSDescription(linux, false), u"Linux 6.8.0-45-generic");
    EXPECT_EQ(FormatOSDescription(std::nullopt, false), u"");

    OsFacts sp = windows(Nt, 6, 1);
    sp.servicePackMajor = 1;
    sp.servicePackMinor = 2;
    EXPECT_EQ(OSVersionNumber(sp), Fields(6, 1, 1, 2));
}

TEST(SystemInfoFormat, MemoryRoundsUpToWholeMiB) {
    // 8 GiB is 2^33 bytes, which divided by 2^20 gives 8192; a single byte more counts as a
    // further whole MiB.
    const uint64_t gib8 = uint64_t(8) << 30;
    EXPECT_EQ(FormatMemorySize(gib8), u"8192 MB");
    EXPECT_EQ(FormatMemorySize(gib8 + 1), u"8193 MB");
    EXPECT_EQ(FormatMemorySize(0), u"0 MB");
    // The largest input is one byte short of 2^44 MiB and rounds up to that. Adding 2^20 - 1
    // before dividing would wrap in 64 bits and give 0.
    EXPECT_EQ(FormatMemorySize(~uint64_t(0)), u"17592186044416 MB");  // no overflow at the top
}

TEST(SystemInfoFormat, MacBase64IsEightCharacters) {
    // Six bytes are 48 bits, or eight groups of six, so no padding sign is needed. The bytes 01 23
    // 45 split into 0, 18, 13, 5, which is ASNF.
    EXPECT_EQ(MacAddressBase64({0, 0, 0, 0, 0, 0}), u"AAAAAAAA");
    EXPECT_EQ(MacAddressBase64({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), u"////////");
    EXPECT_EQ(MacAddressBase64({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}), u"ASNFZ4mr");
    EXPECT_EQ(MacAddressBase64({0x02, 0xFC, 0x00, 0x00, 0x00, 0x01}), u"AvwAAAAB");
}

TEST(SystemInfoFormat, Screens) {
    plat::ScreenFacts s;
    s.virtualLeft = -1920;
    s.virtualTop = 0;
    s.virtualWidth = 3840;
    s.virtualHeight = 1080;
    s.primaryWidth = 1920;
    s.primaryHeight = 1080;
    // The rectangle holds edges, not a size: its right edge is -1920 + 3840 = 1920.
    EXPECT_EQ(VirtualScreenRect(s), (ScreenRect{-1920, 0, 1920, 1080}));
    EXPECT_EQ(ScreenSizeValue(s), (1920u << 16) | 1080u);
}

TEST(SystemInfoFormat, LocaleCodes) {
    EXPECT_EQ(CountryCodeFromText("49"), 49);
    EXPECT_EQ(CountryCodeFromText("1"), 1);
    EXPECT_EQ(CountryCodeFromText(""), 0);
    EXPECT_EQ(CountryCodeFromText("12345678901"), 1234567890);  // at most 10 units are read
    EXPECT_EQ(LanguageIdFromText(" 0409 "), 0x0409);
    EXPECT_EQ(LanguageIdFromText("0C0A"), 0x0C0A);
    EXPECT_EQ(LanguageIdFromText("1040409"), 0x0409);  // the low 16 bits
    EXPECT_EQ(LanguageIdFromText("zz"), 0);
}

TEST(SystemInfoFormat, DottedAddresses) {
    EXPECT_EQ(ParseDottedIPv4("127.0.0.1"), 0x7F000001u);
    EXPECT_EQ(ParseDottedIPv4("255.255.255.255"), 0xFFFFFFFFu);
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1..2.3", "a.b.c.d", "1.2.3.4 ", "0001.2.3.4", "host"})
        EXPECT_FALSE(ParseDottedIPv4(bad)) << bad;
}

class SystemInfoSources : public ::testing::Test {
protected:
    // Must stay declared before installed: members are destroyed in reverse order, so the fake
    // outlives the object that was built from it.
    qtest::FakeSystemSources fake;
    qtest::ScopedSystemSources installed{fake};
};

TEST_F(SystemInfoSources, CollectorsReadTheSources) {
    fake.cpu = CpuFacts{"Test CPU", std::nullopt, 2394u};
    fake.memoryBytes = uint64_t(8) << 30;
    fake.locale = {"Germany", "German", "49", "0407"};
    fake.browserCommand = "\"/usr/bin/firefox-esr\" %u";
    fake.freeBytes = 12345;
    EXPECT_EQ(GetCpuDescription(), u"Test CPU, 2.39 GHz");
    EXPECT_EQ(GetCpuMHz(), 2394u);
    EXPECT_EQ(GetMemorySizeString(), u"8192 MB");
    EXPECT_EQ(GetCountryName(), u"Germany");
    EXPECT_EQ(GetLanguageName(), u"German");
    EXPECT_EQ(GetCountryCode(), 49);
    EXPECT_EQ(GetLanguageId(), 0x0407);
    EXPECT_EQ(GetDefaultBrowserName(), u"firefox-esr");
    EXPECT_EQ(GetFreeDiskBytes(u"/data/games"), 12345u);
    EXPECT_EQ(fake.lastDiskFolder, "/data/games");
    EXPECT_EQ(GetFreeDiskBytes(nullptr), 12345u);
    EXPECT_EQ(fake.lastDiskFolder, "");
    fake.freeBytes.reset();
    EXPECT_EQ(GetFreeDiskBytes(nullptr), 0u);

    // Facts withdrawn after a first read must show in the next call, so the CPU and browser
    // answers may not be cached.
    fake.cpu.reset();
    fake.browserCommand.clear();
    EXPECT_EQ(GetCpuDescription(), u"");
    EXPECT_EQ(GetCpuMHz(), 0u);
    EXPECT_EQ(GetDefaultBrowserName(), u"");
}

TEST_F(SystemInfoSources, VolumeSerialZeroIsReportedAsOne) {
    // 0 is the answer for no serial at all, as the last check shows, so a volume whose serial
    // really is 0 has to be reported as another number.
    fake.volumeSerial = 0;
    EXPECT_EQ(GetSystemVolumeSerial(), 1u);
    fake.volumeSerial = 0xDEADBEEF;
    EXPECT_EQ(GetSystemVolumeSerial(), 0xDEADBEEFu);
    fake.volumeSerial.reset();
    EXPECT_EQ(GetSystemVolumeSerial(), 0u);
}

TEST_F(SystemInfoSources, GpuDescriptionFromTheDisplayAdapter) {
    EXPECT_EQ(GetGpuDescription(true), u"") << "no adapter";
    plat::DisplayAdapterFacts a;
    a.vendorId = 0x10de, a.deviceId = 0x1c82;
    a.vendorName = "NVIDIA Corporation", a.deviceName = "GP107 [GeForce GTX 1050 Ti]";
    a.driver = "nouveau", a.driverVersion = "1.3.1";
    struct Case {
        const char* name;
        std::function<void(plat::DisplayAdapterFacts&)> change;
        const char16_t* plain;
        const char16_t* withDriver;
    };
    // The figure in parentheses is the packed driver version in hexadecimal without leading zeros:
    // 1.3.1 packs to 0x0001000300010000 and prints as 1000300010000. In 6.1.0-13-amd64 the third
    // part stops at the dash and counts 0.
    const Case cases[] = {
        {"named", [](auto&) {}, u"NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]",
         u"NVIDIA Corporation GP107 [GeForce GTX 1050 Ti], nouveau(1000300010000)"},
        {"kernel release as the version", [](auto& f) { f.driverVersion = "6.1.0-13-amd64"; },
         u"NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]",
         u"NVIDIA Corporation GP107 [GeForce GTX 1050 Ti], nouveau(6000100000000)"},
        {"device not named", [](auto& f) { f.deviceName.clear(); }, u"NVIDIA Corporation device 1c82",
         u"NVIDIA Corporation device 1c82, nouveau(1000300010000)"},
        {"nothing named, no driver", [](auto& f) { f.vendorName.clear(), f.driver.clear(), f.driverVersion.clear(); },
         u"PCI device 10de:1c82", u"PCI device 10de:1c82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new copy of the base adapter, so one case's change does not
        // carry into the next.
        fake.displayAdapter = a;
        c.change(*fake.displayAdapter);
        EXPECT_EQ(GetGpuDescription(false), c.plain);
        EXPECT_EQ(GetGpuDescription(true), c.withDriver);
    }
}

TEST_F(SystemInfoSources, ScreensFromTheSources) {
    EXPECT_EQ(GetScreenSize(), 0u);
    EXPECT_EQ(GetMonitorCount(), 0);
    // In order: primary width and height, virtual left, top, width and height, then the monitor
    // count.
    fake.screens = {2560, 1440, 0, 0, 4480, 1440, 2};
    EXPECT_EQ(GetScreenSize(), (2560u << 16) | 1440u);
    EXPECT_EQ(GetVirtualScreenRect(), (ScreenRect{0, 0, 4480, 1440}));
    EXPECT_EQ(GetMonitorCount(), 2);
}

TEST_F(SystemInfoSources, AdapterMacFollowsTheRoute) {
    fake.adapters = std::vector<plat::NetworkAdapter>{
        {1, {0, 0, 0, 0, 0, 0}},
        {2, {0x02, 0xFC, 0x00, 0x00, 0x00, 0x01}},
        {3, {0xAA, 0xBB}},  // a short link-layer address is zero-padded
    };
    fake.routes = {{0x7F000001u, 2}, {0x0A000001u, 3}, {0x0A000002u, 9}};
    uint8_t mac[8] = {};
    ASSERT_EQ(GetAdapterMacAddress(u"127.0.0.1", mac, 6), 1);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0x02, 0xFC, 0, 0, 0, 1}));
    EXPECT_EQ(GetMacAddressBase64(u"127.0.0.1"), u"AvwAAAAB");
    // The buffer still holds the previous address, so a failed call has to end the test before old
    // bytes are compared.
    ASSERT_EQ(GetAdapterMacAddress(u"10.0.0.1", mac, sizeof mac), 1);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0xAA, 0xBB, 0, 0, 0, 0}));

    EXPECT_EQ(GetAdapterMacAddress(u"127.0.0.1", mac, 5), 0);    // capacity 5 or less
    EXPECT_EQ(GetAdapterMacAddress(nullptr, mac, 6), 0);
    EXPECT_EQ(GetAdapterMacAddress(u"127.0.0.1", nullptr, 6), 0);
    EXPECT_EQ(GetAdapterMacAddress(u"localhost", mac, 6), 0);    // names are not resolved here
    EXPECT_EQ(GetAdapterMacAddress(u"10.0.0.2", mac, 6), 0);     // routed to an interface not listed
    EXPECT_EQ(GetAdapterMacAddress(u"10.0.0.3", mac, 6), 0);     // no route
    EXPECT_EQ(GetMacAddressBase64(u"10.0.0.3"), u"");
    EXPECT_EQ(GetMacAddressBase64(nullptr), u"");
    fake.adapters.reset();
    EXPECT_EQ(GetAdapterMacAddress(u"127.0.0.1", mac, 6), 0);    // no adapter list
    // None of the lookups above, localhost included, may have asked the source to resolve a name.
    EXPECT_EQ(fake.resolveCalls, 0);
}

// This machine's sources, whatever they are.
TEST(SystemInfoSmoke, ThisMachineDescribesItself) {
    EXPECT_FALSE(GetCpuDescription().empty());
    EXPECT_GT(GetPhysicalMemorySize(), uint64_t(1) << 24);
    EXPECT_NE(GetMemorySizeString(), u"0 MB");
    EXPECT_FALSE(GetOSDescription().empty());
    EXPECT_NE(GetOSVersionNumber(), 0u);
    EXPECT_NE(GetSystemVolumeSerial(), 0u);
    EXPECT_GT(GetFreeDiskBytes(nullptr), 0u);
    EXPECT_EQ(GetFreeDiskBytes(u"/no/such/folder/here"), 0u);
    uint8_t mac[6];
    // The loopback address has to lead to a listed adapter. Should its hardware address be all
    // zeros, that still encodes to eight characters.
    EXPECT_EQ(GetAdapterMacAddress(u"127.0.0.1", mac, sizeof mac), 1);
    EXPECT_EQ(GetMacAddressBase64(u"127.0.0.1").size(), 8u);
}

}  // namespace
