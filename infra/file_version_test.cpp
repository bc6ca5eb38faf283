/*
 * Compares the versions read from the running program and from other files with the build's
 * version macros. The program is reached by a null module, a function's address, a null path and
 * its own path, and all four must give the same number. Whatever carries no note must read as 0.
 */
#include "infra/file_version.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

constexpr uint64_t kProjectVersion =
    static_cast<uint64_t>(QUOR_VERSION_MAJOR) << 48 | static_cast<uint64_t>(QUOR_VERSION_MINOR) << 32 |
    static_cast<uint64_t>(QUOR_VERSION_PATCH) << 16 | static_cast<uint64_t>(QUOR_VERSION_TWEAK);

TEST(FileVersion, OwnProgramCarriesTheProjectVersion) {
    // With a version of 0 the checks below could not tell a hit from a failed read.
    static_assert(kProjectVersion != 0);
    EXPECT_EQ(GetModuleFileVersion(nullptr), kProjectVersion);
    EXPECT_EQ(GetModuleFileVersion(reinterpret_cast<const void*>(&GetFileVersion)), kProjectVersion);
    EXPECT_EQ(GetFileVersion(nullptr), kProjectVersion);
    EXPECT_EQ(GetFileVersion(plat::Widen(plat::ExecutablePath()).c_str()), kProjectVersion);
}

class FileVersionOfOthers : public qtest::IsolatedTest {};

TEST_F(FileVersionOfOthers, FilesWithoutOurVersionReadAsZero) {
    const std::string text = root() + "/plain.txt";
    ASSERT_TRUE(qtest::WriteFile(text, "not a program"));
    EXPECT_EQ(GetFileVersion(plat::Widen(text).c_str()), 0u);
    EXPECT_EQ(GetFileVersion(plat::Widen(root() + "/missing").c_str()), 0u);
    EXPECT_EQ(GetFileVersion(plat::Widen(root()).c_str()), 0u);  // a folder
    EXPECT_EQ(GetFileVersion(u""), 0u);
    // A system program is ELF but carries no note of ours.
    EXPECT_EQ(GetFileVersion(u"/bin/sh"), 0u);
    // The C library is a module of this process without our note.
    EXPECT_EQ(GetModuleFileVersion(reinterpret_cast<const void*>(&gnu_get_libc_version)), 0u);
}

}  // namespace
