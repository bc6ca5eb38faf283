/*
 * Checks number parsing from a table of texts, file failures against real files below a temporary
 * root, and the version line against the version macros of the build. The file test needs the
 * isolated fixture, since it compares whole messages that contain the root path. The other two
 * touch no files of their own.
 */
#include "platform/program_options.h"

#include <gtest/gtest.h>

#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"

namespace {

// The table covers both ends of a range and the values just outside, then malformed texts.
TEST(ProgramOptionsTest, NumbersAreWholeAndInRange) {
    // An empty `value` means that the text must be refused.
    const struct {
        const char* text;
        uint64_t least, most;
        bool hexToo;
        std::optional<uint64_t> value;
    } cases[] = {
        {"0", 0, 10, false, 0},          {"10", 0, 10, false, 10},       {"11", 0, 10, false, std::nullopt},
        {"65535", 1, 65535, false, 65535}, {"99999", 1, 65535, false, std::nullopt}, {"0", 1, 65535, false, std::nullopt},
        {"", 0, 10, false, std::nullopt}, {"abc", 0, 10, false, std::nullopt}, {"1o", 0, 100, false, std::nullopt},
        {"-1", 0, 10, false, std::nullopt}, {"+1", 0, 10, false, std::nullopt}, {" 1", 0, 10, false, std::nullopt},
        {"1 ", 0, 10, false, std::nullopt}, {"0x10", 0, 100, false, std::nullopt}, {"0x10", 0, 100, true, 16},
        {"0x", 0, 100, true, std::nullopt}, {"0x-1", 0, 100, true, std::nullopt},
        {"4294967295", 0, 0xFFFFFFFFu, false, 0xFFFFFFFFu}, {"4294967296", 0, 0xFFFFFFFFu, false, std::nullopt},
        {"99999999999999999999999", 0, UINT64_MAX, false, std::nullopt},
    };
    // "0x10" gives 16 with `hexToo` and is refused without it. The 23-digit number overflows 64
    // bits, so it fails in the conversion itself, before the range is looked at.
    for (const auto& c : cases)
        EXPECT_EQ(plat::ParseBoundedNumber(c.text, c.least, c.most, c.hexToo), c.value) << '"' << c.text << '"';
}

using ProgramFiles = qtest::IsolatedTest;

TEST_F(ProgramFiles, AFileThatCannotBeReadIsNamedWithTheOsWords) {
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_FALSE(plat::ReadWholeFileSaying(root() + "/none", bytes, 100, &why));
    EXPECT_EQ(why, "cannot read " + root() + "/none: No such file or directory");
    // One byte more than the limit of 100 passed below.
    ASSERT_TRUE(qtest::WriteFile(root() + "/big", std::string(101, 'x')));
    EXPECT_FALSE(plat::ReadWholeFileSaying(root() + "/big", bytes, 100, &why));
    EXPECT_EQ(why, root() + "/big is larger than 100 bytes");
    // The root is a folder, not a file. Just the start of the message is compared, because the
    // reason after it depends on how the read fails.
    EXPECT_FALSE(plat::ReadWholeFileSaying(root(), bytes, 100, &why));
    EXPECT_EQ(why.rfind("cannot read " + root() + ": ", 0), 0u) << why;
    ASSERT_TRUE(qtest::WriteFile(root() + "/ok", "abc"));
    EXPECT_TRUE(plat::ReadWholeFileSaying(root() + "/ok", bytes, 100, &why));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
}

// The version line comes from the note this test program carries, as every program's does.
TEST(ProgramOptionsTest, VersionLineReadsTheProgramsOwnNote) {
    EXPECT_EQ(plat::ProgramVersionLine("tool"), "tool " + std::to_string(QUOR_VERSION_MAJOR) + "." +
                                                     std::to_string(QUOR_VERSION_MINOR) + "." +
                                                     std::to_string(QUOR_VERSION_PATCH) + "." +
                                                     std::to_string(QUOR_VERSION_TWEAK));
}

}  // namespace
