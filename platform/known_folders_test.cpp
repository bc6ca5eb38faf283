#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"

namespace {

class KnownFolders : public qtest::IsolatedTest {};

TEST_F(KnownFolders, LiveUnderTheRootOwnerOnly) {
    EXPECT_EQ(plat::PlatformRoot(), root());
    const std::string appData = plat::KnownFolderPath(plat::KnownFolder::CommonAppData);
    EXPECT_EQ(appData, root() + "/ProgramData");
    struct stat st {};
    ASSERT_EQ(::stat(appData.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(plat::MakeFolders(root() + "/a/b/c"));
}

TEST(ModulePaths, NameThisProgram) {
    const std::string exe = plat::ExecutablePath();
    EXPECT_NE(exe.find("platform_tests"), std::string::npos);
    EXPECT_EQ(plat::ModulePath(reinterpret_cast<const void*>(&plat::ExecutablePath)), exe);
    EXPECT_EQ(plat::ParentFolder("/a/b/c"), "/a/b");
    EXPECT_EQ(plat::ParentFolder("/a"), "/");
}

TEST(ModulePaths, ParentProgramIsTheStarter) {
    auto child = qtest::HelperProcess::Start("platform_helper", {"parent-exe"});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.Wait(10000), 0);
    EXPECT_EQ(child.Output(), plat::ExecutablePath() + "\n");
}

}  // namespace
