/*
 * Tests the system sources in two ways. The parsers and the /sys readers get literal text or a
 * small tree built under the fixture's isolated root(), so their answers are compared exactly.
 * This machine's own sources are asked only for what the test arranges through environment
 * variables, or for facts loose enough to hold on the host running the test. Since each call reads
 * its input again, a test may rewrite a file between two calls and expect a new answer. The
 * fixtures that change the environment put it back afterwards.
 */
#include "platform/system_sources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/known_folders.h"

namespace {

TEST(CpuInfo, X86TakesTheFirstProcessor) {
    // The second processor block has another name and clock, so a parser that let later blocks
    // overwrite the first would fail. "model" and "model name" are separate keys, which means a
    // key has to match whole.
    const std::string text =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
        "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\ncpu MHz\t\t: 3191.998\n\n"
        "processor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 800.000\n";
    const plat::CpuFacts cpu = plat::ParseCpuInfo(text, "x86_64");
    EXPECT_EQ(cpu.name, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(cpu.identifier, "x86_64 Family 6 Model 158 Stepping 10");
    // 3191.998 is rounded to the nearest whole number; cutting it off would give 3191. The 3.20GHz
    // inside the name would give 3200, so the clock has to come from the "cpu MHz" line.
    EXPECT_EQ(cpu.mhz, 3192u);
}

TEST(CpuInfo, ArmWithoutNameOrClock) {
    // BogoMIPS must not be taken for a clock, and the implementer and part codes are not turned
    // into a name. Facts that are missing stay nullopt instead of becoming empty text or 0.
    const std::string modern = "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n\n";
    const plat::CpuFacts cpu = plat::ParseCpuInfo(modern, "aarch64");
    EXPECT_FALSE(cpu.name);
    EXPECT_FALSE(cpu.identifier);
    EXPECT_FALSE(cpu.mhz);
    // Here the name stands under "Processor" with a capital P, while "processor" in lower case is
    // only the index, so the case of the key matters.
    const std::string old = "Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nBogoMIPS\t: 38.40\n";
    EXPECT_EQ(plat::ParseCpuInfo(old, "armv7l").name, "ARMv7 Processor rev 4 (v7l)");
    EXPECT_FALSE(plat::ParseCpuInfo("", "x86_64").name);
}

TEST(Locale, WindowsLanguageIds) {
    // The low ten bits are the language and the bits above them the sub-language: German is 7, so
    // 0x0407 is 1 << 10 | 7 and 0x0C07 is 3 << 10 | 7.
    EXPECT_EQ(plat::WindowsLanguageId("de", "DE"), 0x0407);
    EXPECT_EQ(plat::WindowsLanguageId("de", "AT"), 0x0C07);
    EXPECT_EQ(plat::WindowsLanguageId("de", "LU"), 0x0407);  // unlisted territory: the default sub-language
    EXPECT_EQ(plat::WindowsLanguageId("pt", "PT"), 0x0816);
    EXPECT_EQ(plat::WindowsLanguageId("zh", "CN"), 0x0804);
    // An unknown language has no default to fall back on, unlike an unknown territory of a known
    // language.
    EXPECT_EQ(plat::WindowsLanguageId("xx", "YY"), std::nullopt);
}

TEST(Locale, TheCLocaleNamesNothing) {
    const char* old = std::getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer getenv returned. nullopt
    // records that the variable was unset, which differs from set but empty.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LC_ALL", "C", 1);
    // LC_ALL overrides the other LC_* variables and LANG, so setting this one is enough. The facts
    // are fetched before the environment is restored and checked after it, so a failed check
    // cannot leave the C locale behind.
    const plat::LocaleFacts facts = plat::MachineSystemSources().Locale();
    if (saved) ::setenv("LC_ALL", saved->c_str(), 1);
    else ::unsetenv("LC_ALL");
    EXPECT_EQ(facts.countryName, "");
    EXPECT_EQ(facts.languageName, "");
    EXPECT_EQ(facts.countryCode, "");
    EXPECT_EQ(facts.languageId, "");
}

// The browser comes from the XDG lists of the isolated root.
class DefaultBrowser : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        qtest::IsolatedTest::SetUp();
        // All five are saved before the first change. With XDG_CONFIG_HOME unset, the user's list
        // is looked for in .config under HOME, which is where the tests write it.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("HOME", root().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("XDG_CONFIG_DIRS", (root() + "/etc").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root() + "/share").c_str(), 1);
    }
    void TearDown() override {
        // Undone before the base class tears down, the reverse of the order in SetUp. A variable
        // that was unset is unset again, not left as an empty string.
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        qtest::IsolatedTest::TearDown();
    }
    void Write(const std::string& relative, const std::string& text) {
        const std::string path = root() + "/" + relative;
        // A failing ASSERT returns from this helper only: the test is marked as failed, but its
        // body goes on.
        ASSERT_TRUE(plat::MakeFolders(plat::ParentFolder(path)));
        ASSERT_TRUE(qtest::WriteFile(path, text));
    }
    std::string Command() { return plat::MachineSystemSources().DefaultBrowserCommand(); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultBrowser, UserListWinsAndTheProgramIsQuoted) {
    EXPECT_EQ(Command(), "");
    Write("share/applications/web.desktop", "[Desktop Entry]\nName=Web\nExec=/usr/bin/web-browser %u\n");
    // The Exec line of the action group comes first in the file on purpose: only the one in
    // [Desktop Entry] may be used.
    Write("share/applications/other.desktop",
          "[Desktop Action new]\nExec=wrong\n[Desktop Entry]\nExec=\"/opt/My Browser/run\" --url %U\n");
    Write("etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
    // The bare program path gains quotes, and the field code %u is passed on unexpanded.
    EXPECT_EQ(Command(), "\"/usr/bin/web-browser\" %u");
    // The user's list comes first; a listed entry that does not exist is passed over.
    Write(".config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/http=web.desktop\n"
          "[Default Applications]\nx-scheme-handler/http=missing.desktop;other.desktop;\n");
    // A path already quoted in Exec is not quoted twice. web.desktop is still named by the list in
    // etc and under [Added Associations], so this answer also shows that neither goes ahead of the
    // user's [Default Applications].
    EXPECT_EQ(Command(), "\"/opt/My Browser/run\" --url %U");
}

TEST_F(DefaultBrowser, EntryNamesCannotLeaveTheApplicationFolders) {
    Write("secret.desktop", "[Desktop Entry]\nExec=/bin/secret\n");
    Write(".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=../../secret.desktop\n");
    EXPECT_EQ(Command(), "");
}

// A /sys tree of our own: DRM connectors and PCI devices as the kernel lays them out.
class SysfsTree : public qtest::IsolatedTest {
protected:
    void Write(const std::string& relative, const std::string& text) {
        const std::string path = root() + "/" + relative;
        ASSERT_TRUE(plat::MakeFolders(plat::ParentFolder(path)));
        ASSERT_TRUE(qtest::WriteFile(path, text));
    }
    void Connector(const std::string& name, const std::string& status, const std::string& enabled,
                   const std::string& modes) {
        const std::string dir = "sys/class/drm/" + name;
        Write(dir + "/status", status + "\n");
        // An empty `enabled` leaves the file out, which is a different case from a file saying
        // "disabled". The modes file is written even when it is empty.
        if (!enabled.empty()) Write(dir + "/enabled", enabled + "\n");
        Write(dir + "/modes", modes);
    }
    void Pci(const std::string& slot, const std::string& pciClass, const std::string& vendor,
             const std::string& device, const std::string& bootVga, const std::string& driver) {
        const std::string dir = "sys/bus/pci/devices/" + slot;
        Write(dir + "/class", pciClass + "\n");
        Write(dir + "/vendor", vendor + "\n");
        Write(dir + "/device", device + "\n");
        // Empty arguments leave out the boot_vga file or the driver link, as for a bridge or an
        // unbound device.
        if (!bootVga.empty()) Write(dir + "/boot_vga", bootVga + "\n");
        if (!driver.empty()) {
            ASSERT_TRUE(plat::MakeFolders(root() + "/sys/bus/pci/drivers/" + driver));
            // symlink fails when the name exists, so a slot can be given a driver only once per
            // test; later changes to it go through Write.
            ASSERT_EQ(::symlink(("../../../bus/pci/drivers/" + driver).c_str(), (root() + "/" + dir + "/driver").c_str()), 0);
        }
    }
};

TEST_F(SysfsTree, ScreensAreTheConnectedOutputsSideBySide) {
    EXPECT_EQ(plat::ScreensFromSysfs(root()).monitorCount, 0) << "no DRM at all";
    // These two entries have no status or modes file and must not be counted as screens.
    Write("sys/class/drm/card0/dev", "226:0\n");        // the card itself
    Write("sys/class/drm/renderD128/dev", "226:128\n");
    Connector("card0-DP-1", "disconnected", "disabled", "");
    Connector("card0-HDMI-A-1", "connected", "enabled", "2560x1440\n1920x1080\n");
    Connector("card0-eDP-1", "connected", "", "1920x1200\n");          // no enabled file: counts
    Connector("card0-VGA-1", "connected", "disabled", "1024x768\n");   // connected, switched off
    Connector("card1-DP-2", "connected", "enabled", "");                 // no mode to show
    // The trailing "i" marks an interlaced mode; the size before it still has to be read as 1280
    // by 1024.
    Connector("card1-DVI-D-1", "connected", "enabled", "1280x1024i\n");
    const plat::ScreenFacts s = plat::ScreensFromSysfs(root());
    // HDMI-A-1, eDP-1 and DVI-D-1 remain. card0-DP-1 sorts before them all but is disconnected, so
    // it does not become the primary screen.
    EXPECT_EQ(s.monitorCount, 3);
    EXPECT_EQ(s.primaryWidth, 2560);  // card0-HDMI-A-1 comes first by name
    EXPECT_EQ(s.primaryHeight, 1440);
    EXPECT_EQ(s.virtualLeft, 0);
    EXPECT_EQ(s.virtualTop, 0);
    EXPECT_EQ(s.virtualWidth, 2560 + 1920 + 1280);
    // Widths add up to 5760, but the height is that of the tallest screen: the largest of 1440,
    // 1200 and 1024.
    EXPECT_EQ(s.virtualHeight, 1440);
}

TEST_F(SysfsTree, DisplayAdapterIsTheBootControllerWithItsNames) {
    EXPECT_FALSE(plat::DisplayAdapterFromSysfs(root(), "6.1.0"));
    Pci("0000:00:00.0", "0x060000", "0x8086", "0x3e30", "", "");  // a bridge
    EXPECT_FALSE(plat::DisplayAdapterFromSysfs(root(), "6.1.0")) << "no display controller";
    // This slot sorts before the next one but has boot_vga 0, so the first expectation fails if
    // name order is used ahead of the flag.
    Pci("0000:00:02.0", "0x030000", "0x8086", "0x3e92", "0", "i915");
    Pci("0000:01:00.0", "0x030000", "0x10de", "0x1c82", "1", "nouveau");
    Write("sys/module/nouveau/version", "1.3.1\n");
    // Vendors start at the margin, devices after one tab and subsystems after two, with device
    // classes at the end. 1c81 sits next to the wanted 1c82 to show that the id is matched in
    // full.
    Write("usr/share/misc/pci.ids",
          "# comment\n10de  NVIDIA Corporation\n\t1c81  GP107 [GeForce GTX 1050 3GB]\n"
          "\t1c82  GP107 [GeForce GTX 1050 Ti]\n\t\t1043 8613  Phoenix\n"
          "8086  Intel Corporation\n\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\nC 00  Unclassified device\n");
    struct Step {
        const char* name;
        std::function<void()> change;
        plat::DisplayAdapterFacts expected;
    };
    // The steps share one tree and each change builds on the ones before, so their order matters.
    // Class 0x038000 in the third step differs from 0x030000 below the top byte and still counts
    // as a display controller.
    const Step steps[] = {
        {"the boot controller, its module's version", [] {},
         {0x10de, 0x1c82, "NVIDIA Corporation", "GP107 [GeForce GTX 1050 Ti]", "nouveau", "1.3.1"}},
        {"no boot controller: the first by name, a built-in driver has the kernel's version",
         [&] { Write("sys/bus/pci/devices/0000:01:00.0/boot_vga", "0\n"); },
         {0x8086, 0x3e92, "Intel Corporation", "CoffeeLake-S GT2 [UHD Graphics 630]", "i915", "6.1.0-13-amd64"}},
        {"a vendor the list does not know, no driver bound",
         [&] { Pci("0000:02:00.0", "0x038000", "0x1af4", "0x1050", "1", ""); }, {0x1af4, 0x1050, "", "", "", ""}},
        {"a device the list does not name",
         [&] {
             // Takes back the flag set by the previous step, so the choice falls to 0000:00:02.0
             // again. Its new device id is not in the list while its vendor is, so only the device
             // name comes back empty.
             Write("sys/bus/pci/devices/0000:02:00.0/boot_vga", "0\n");
             Write("sys/bus/pci/devices/0000:00:02.0/device", "0x9999\n");
         },
         {0x8086, 0x9999, "Intel Corporation", "", "i915", "6.1.0-13-amd64"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto adapter = plat::DisplayAdapterFromSysfs(root(), "6.1.0-13-amd64");
        ASSERT_TRUE(adapter);
        EXPECT_EQ(*adapter, step.expected);
    }
}

// This machine's sources: nothing leaves it, the route toward loopback is looked up only.
TEST(MachineSources, LoopbackRouteAndVolume) {
    plat::SystemSources& sources = plat::MachineSystemSources();
    const auto index = sources.RouteInterface(0x7F000001u);
    ASSERT_TRUE(index);
    const auto adapters = sources.Adapters();
    ASSERT_TRUE(adapters);
    bool found = false;
    // Ties the two calls together: the index RouteInterface gives must be one that Adapters lists,
    // which also means the loopback interface is not filtered out.
    for (const auto& a : *adapters) found |= a.interfaceIndex == *index;
    EXPECT_TRUE(found);
    EXPECT_EQ(sources.ResolveIPv4("127.0.0.1"), 0x7F000001u);
    // This asks only whether the optional holds a value, so a serial of 0 passes.
    EXPECT_TRUE(sources.SystemVolumeSerial());
    EXPECT_TRUE(sources.FreeDiskBytes(""));
    // A folder that does not exist gives nullopt, not 0 and not the figure of some parent folder.
    EXPECT_FALSE(sources.FreeDiskBytes("/no/such/folder/here"));
    const auto cpu = sources.Cpu();
    ASSERT_TRUE(cpu);
    // Either fact will do, since some processors report no name and others no family, model and
    // stepping.
    EXPECT_TRUE(cpu->name || cpu->identifier);
    const auto os = sources.Os();
    ASSERT_TRUE(os);
    EXPECT_FALSE(os->name.empty());
}

}  // namespace
