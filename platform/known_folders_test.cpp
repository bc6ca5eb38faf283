/*
 * Checks where the platform layer puts its folders, whom it accepts as their owner, and how a
 * program finds its own path and its parent's. The first tests call the folder functions in this
 * process under an isolated root. The two-user test can't do that, because ownership depends on
 * who is running, so it starts a helper under another user id with a chosen environment and judges
 * its exit code and output. That test needs root and is skipped otherwise.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>
#include <utility>
#include <vector>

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
    // The fault is on the root while the folder asked for is Temp, so a refusal here shows that
    // the folders above are checked too.
    ASSERT_EQ(::chmod(root().c_str(), 0777), 0);
    EXPECT_EQ(plat::KnownFolderPath(plat::KnownFolder::Temp), "");
    EXPECT_EQ(plat::PlatformFolder("Temp", &error), "");
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);  // readable is fine; only writing is refused
    ASSERT_NE(plat::KnownFolderPath(plat::KnownFolder::Temp), "");
    // Both 7 and 3 contain the write bit (2), so group and others may write. The error must name
    // Temp, the folder at fault, and not Temp/x, which was asked for.
    ASSERT_EQ(::chmod((root() + "/Temp").c_str(), 0773), 0);
    EXPECT_EQ(plat::PlatformFolder("Temp/x", &error), "");
    EXPECT_NE(error.find(root() + "/Temp:"), std::string::npos) << error;
}

// With no root, data folder or home set, the root fell back to /tmp/quor.<uid>, which another user
// could make first (a folder, a file, a link): refused, and the user had no data folder at all.
TEST(KnownFoldersOfTwoUsers, TheDataFolderIsUnderTheUsersOwnHomeAndNoNameAnotherUserMadeBlocksIt) {
    const auto user = qtest::SpareUserId(0), other = qtest::SpareUserId(1);
    if (!user || !other) GTEST_SKIP() << "acting as a second user needs root";
    qtest::ScopedIsolation iso;
    ::chmod(iso.root().c_str(), 0755);
    const std::string home = iso.root() + "/home", theirs = iso.root() + "/theirs";
    for (const auto& [folder, owner] : {std::pair{home, *user}, std::pair{theirs, *other}}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    }
    const std::string squatted = "/tmp/quor." + std::to_string(*user);
    const auto run = [&](const std::vector<std::string>& env) {
        auto helper = qtest::HelperProcess::StartAs(*user, env, "platform_helper", {"known-folder"});
        // -1 stands for a helper that gave no exit code in 10 seconds, which keeps it apart from
        // the 0, 1 and 126 tested below.
        const auto code = helper.Wait(10000);
        return std::pair{code.value_or(-1), helper.Output()};
    };
    // Form 0 is a folder, 1 an empty file, 2 a link to /tmp. Each is tried with two data folder
    // values, and all six runs must print the same path.
    for (int form = 0; form < 3; ++form) {
        // The previous form still has the name, and mkdir or symlink would fail with EEXIST.
        qtest::RemoveTree(squatted);
        ::unlink(squatted.c_str());
        if (form == 0) {
            ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
        } else if (form == 1) {
            ASSERT_TRUE(qtest::WriteFile(squatted, ""));
        } else {
            ASSERT_EQ(::symlink("/tmp", squatted.c_str()), 0);
        }
        // lchown changes the link itself; chown would follow form 2 and give /tmp away.
        ASSERT_EQ(::lchown(squatted.c_str(), *other, *other), 0);
        // A data folder variable that names another user's folder is passed over as well.
        for (const std::string& data : {std::string(), theirs}) {
            auto [code, output] = run({"QUOR_ROOT=", "XDG_DATA_HOME=" + data, "HOME=" + home});
            if (code == 126) GTEST_SKIP() << "the helper cannot run as another user here: " << output;
            EXPECT_EQ(code, 0) << output;
            EXPECT_EQ(output, home + "/.local/share/quor/Temp\n");
        }
    }
    qtest::RemoveTree(squatted);
    ::unlink(squatted.c_str());
    struct stat st {};
    ASSERT_EQ(::stat((home + "/.local/share/quor").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, *user);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // With no home of the user's own there is none, and the error names what was refused.
    auto [code, output] = run({"QUOR_ROOT=", "XDG_DATA_HOME=", "HOME="});
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("no data folder: QUOR_ROOT and XDG_DATA_HOME are not set or not ours, and no home folder"),
              std::string::npos)
        << output;
    std::tie(code, output) = run({"QUOR_ROOT=", "XDG_DATA_HOME=", "HOME=" + theirs});
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find(theirs + " (HOME) belongs to another user"), std::string::npos) << output;
}

TEST(ModulePaths, NameThisProgram) {
    const std::string exe = plat::ExecutablePath();
    EXPECT_NE(exe.find("platform_tests"), std::string::npos);
    // Holds because the function is linked into this program; in a shared library its address
    // would lead to that library's path.
    EXPECT_EQ(plat::ModulePath(reinterpret_cast<const void*>(&plat::ExecutablePath)), exe);
    EXPECT_EQ(plat::ParentFolder("/a/b/c"), "/a/b");
    EXPECT_EQ(plat::ParentFolder("/a"), "/");
}

TEST(ModulePaths, ParentProgramIsTheStarter) {
    auto child = qtest::HelperProcess::Start("platform_helper", {"parent-exe"});
    ASSERT_TRUE(child.started());
    // Waiting first means the helper has ended before its output is compared.
    ASSERT_EQ(child.Wait(10000), 0);
    EXPECT_EQ(child.Output(), plat::ExecutablePath() + "\n");
}

}  // namespace
