/*
 * Enters an isolated test folder, then checks that refused paths leave the working folder where it
 * was.
 */
#include "platform/working_folder.h"

#include <gtest/gtest.h>

#include "platform/testing/isolated.h"

namespace {

class WorkingFolderTest : public qtest::IsolatedTest {};

TEST_F(WorkingFolderTest, EntersAnExistingFolderAndRefusesAMissingOne) {
    const std::string before = plat::WorkingFolder();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(plat::SetWorkingFolder(root()));
    EXPECT_EQ(plat::WorkingFolder(), root());
    EXPECT_FALSE(plat::SetWorkingFolder(root() + "/missing"));
    EXPECT_FALSE(plat::SetWorkingFolder(""));
    EXPECT_EQ(plat::WorkingFolder(), root());
    // The working folder is shared by the whole process, so later tests need the earlier one back.
    EXPECT_TRUE(plat::SetWorkingFolder(before));
}

}  // namespace
