#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"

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

TEST_F(KnownFolders, RefusesFoldersOpenToOtherUsers) {
    std::string error;
    ASSERT_EQ(::chmod(root().c_str(), 0777), 0);
    EXPECT_EQ(plat::KnownFolderPath(plat::KnownFolder::Temp), "");
    EXPECT_EQ(plat::PlatformFolder("Temp", &error), "");
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);  // readable is fine; only writing is refused
    ASSERT_NE(plat::KnownFolderPath(plat::KnownFolder::Temp), "");
    ASSERT_EQ(::chmod((root() + "/Temp").c_str(), 0773), 0);
    EXPECT_EQ(plat::PlatformFolder("Temp/x", &error), "");
    EXPECT_NE(error.find(root() + "/Temp:"), std::string::npos) << error;
}

// With no root, data folder or home set, the root falls back to /tmp/quor.<uid>, which another user
// may have made first; it used to be taken as found.
TEST(KnownFoldersOfTwoUsers, AFallbackRootMadeByAnotherUserIsRefused) {
    const auto user = qtest::SpareUserId(0), other = qtest::SpareUserId(1);
    if (!user || !other) GTEST_SKIP() << "acting as a second user needs root";
    const std::string fallback = "/tmp/quor." + std::to_string(*user);
    const std::vector<std::string> env = {"QUOR_ROOT=", "XDG_DATA_HOME=", "HOME="};
    qtest::RemoveTree(fallback);
    ASSERT_EQ(::mkdir(fallback.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
    ASSERT_EQ(::chown(fallback.c_str(), *other, *other), 0);

    auto refused = qtest::HelperProcess::StartAs(*user, env, "platform_helper", {"known-folder"});
    const auto code = refused.Wait(10000);
    if (code == 126) GTEST_SKIP() << "the helper cannot run as another user here: " << refused.Output();
    EXPECT_EQ(code, 1) << refused.Output();
    EXPECT_NE(refused.Output().find(fallback + ": belongs to another user"), std::string::npos) << refused.Output();

    qtest::RemoveTree(fallback);
    auto made = qtest::HelperProcess::StartAs(*user, env, "platform_helper", {"known-folder"});
    EXPECT_EQ(made.Wait(10000), 0) << made.Output();
    EXPECT_EQ(made.Output(), fallback + "/Temp\n");
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, *user);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    qtest::RemoveTree(fallback);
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
