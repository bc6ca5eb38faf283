/*
 * Checks the permission bits the singleton states, then creates a lock and a file and compares the
 * bits found on disk with them.
 */
#include "infra/default_security.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "infra/locks.h"
#include "platform/file_io.h"
#include "platform/testing/isolated.h"

namespace {

class DefaultSecurityTest : public qtest::IsolatedTest {};

TEST_F(DefaultSecurityTest, ObjectsAndFilesAreOwnerOnlyWhateverTheUmask) {
    const auto& security = CDefaultSecurity::GetInstance();
    EXPECT_EQ(&security, &CDefaultSecurity::GetInstance());
    ASSERT_TRUE(security.GetObjectSecurityAttributes());
    ASSERT_TRUE(security.GetFileSecurityAttributes());
    EXPECT_EQ(security.GetObjectSecurityAttributes()->mode, 0600u);
    EXPECT_EQ(security.GetFileSecurityAttributes()->mode, 0600u);
    EXPECT_EQ(security.GetFileSecurityAttributes()->folderMode, 0700u);

    // A umask of 0 masks nothing off, so the bits read back below are exactly those asked for at
    // creation.
    const mode_t old = ::umask(0);
    CInterProcLock lock(u"lock");
    const bool written = plat::WriteFileAtomic(root() + "/d/f", "x", 1);
    ::umask(old);
    // Asserted only after the umask is restored: a failing ASSERT leaves the test at once and
    // would keep 0 for the tests that follow.
    ASSERT_TRUE(written);
    struct stat st;
    ASSERT_EQ(::stat(plat::ObjectName("mutex", u"lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, security.GetObjectSecurityAttributes()->mode);
    ASSERT_EQ(::stat((root() + "/d/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, security.GetFileSecurityAttributes()->mode);
    ASSERT_EQ(::stat((root() + "/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, security.GetFileSecurityAttributes()->folderMode);
}

}  // namespace
