// Test support for config/: a program and a parent program inside the test's own platform root,
// and the current locale and region restored after each test.
#pragma once

#include <string>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"

namespace qtest {

// The locale and region chosen while it lives (0x200 and 0: the English client strings); the
// ones it found come back after.
class ScopedLocale {
public:
    explicit ScopedLocale(uint32_t locale = 0x200, uint32_t region = 0)
        : locale_(CZTLocaleManager::GetInstance()->GetCurrentLocale()),
          region_(CZTLocaleManager::GetInstance()->GetCurrentRegion()) {
        CZTLocaleManager::GetInstance()->SetCurrentLocale(locale);
        CZTLocaleManager::GetInstance()->SetCurrentRegion(region);
    }
    ~ScopedLocale() {
        CZTLocaleManager::GetInstance()->SetCurrentLocale(locale_);
        CZTLocaleManager::GetInstance()->SetCurrentRegion(region_);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    uint32_t locale_;
    uint32_t region_;
};

class FakeProgramPaths : public ProgramPathSource {
public:
    std::u16string OwnProgram() override { return own; }
    std::u16string ModuleOf(const void*) override { return own; }
    std::u16string ParentProgram() override { return parent; }
    std::u16string own, parent;
};

// Own program <root>/app/Game, parent program <root>/parent/Launcher; both folders exist.
class ConfigTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(plat::MakeFolders(Path("app")));
        ASSERT_TRUE(plat::MakeFolders(Path("parent")));
        paths_.own = WidePath("app/Game");
        paths_.parent = WidePath("parent/Launcher");
        SetProgramPathSource(&paths_);
    }
    void TearDown() override {
        SetProgramPathSource(nullptr);
        SetPair(1, 0);
        IsolatedTest::TearDown();
    }

    static CZTLocaleManager& Locales() { return *CZTLocaleManager::GetInstance(); }
    void SetPair(uint32_t locale, int32_t region) {
        Locales().SetCurrentLocale(locale);
        Locales().SetCurrentRegion(static_cast<uint32_t>(region));
    }
    std::string Path(const std::string& relative) const { return root() + "/" + relative; }
    std::u16string WidePath(const std::string& relative) const { return plat::Widen(Path(relative)); }
    // Writes the file, creating its folders.
    void Put(const std::string& relative, const std::string& contents) const {
        ASSERT_TRUE(plat::WriteFileAtomic(Path(relative), contents.data(), contents.size())) << relative;
    }

    FakeProgramPaths paths_;
};

}  // namespace qtest
