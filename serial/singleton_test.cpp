#include "serial/singleton.h"

#include <gtest/gtest.h>

#include "platform/testing/helper_process.h"

namespace {

// Each case runs in a fresh process, so it meets a true first use however often it is repeated.
TEST(Singletons, ManyFirstUsesAtOnceBuildOneInstance) {
    auto helper = qtest::HelperProcess::Start("singleton", {"first-use"});
    EXPECT_EQ(helper.Wait(60000), 0) << helper.Output();
}

// A creation that fails answers null to its caller and leaves the next caller to try again,
// rather than leaving everyone waiting for an instance that never comes.
TEST(Singletons, AFailedAtomicCreationIsRetriedByTheNextCaller) {
    auto helper = qtest::HelperProcess::Start("singleton", {"retry"});
    EXPECT_EQ(helper.Wait(60000), 0) << helper.Output();
}

}  // namespace
