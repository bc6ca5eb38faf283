/*
 * Tests for two test tools: running a helper process, and comparing bytes that are written as hex.
 */
#include "platform/testing/helper_process.h"

#include <gtest/gtest.h>

#include "platform/testing/golden.h"

namespace {

TEST(HelperProcess, RunsAHelperAndReadsItsOutput) {
    auto p = qtest::HelperProcess::Start("echo", {"3", "two words"});
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.Wait(10000), 3);
    EXPECT_EQ(p.Output(), "3\ntwo words\n");
}

TEST(GoldenBytes, ParsesHexAndReportsTheFirstDifference) {
    EXPECT_BYTES(qtest::Hex("01 0a:ff"), (std::vector<uint8_t>{1, 10, 255}));
    // The buffers agree at byte 0 and differ at byte 1 (02 against 03), so offsets count from 0.
    const auto r = qtest::BytesEqual("a", "b", qtest::Hex("0102"), qtest::Hex("0103"));
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("first at byte 1"), std::string::npos);
}

}  // namespace
