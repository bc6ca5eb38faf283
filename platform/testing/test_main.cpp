// The main of every test program. Run by ctest, a program whose tests passed but one of them skipped
// exits with the code ctest's skip detection looks for (QUOR_SKIPPED_EXIT_CODE, which ctest sets), so
// a run that asserted less than it could shows as skipped, not passed. Run by hand it exits as
// gtest's own main does.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const char* skippedCode = std::getenv("QUOR_SKIPPED_EXIT_CODE");
    if (result == 0 && skippedCode && *skippedCode && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return std::atoi(skippedCode);
    return result;
}
