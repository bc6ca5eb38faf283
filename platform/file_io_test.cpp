#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/isolated.h"

namespace {

class FileIo : public qtest::IsolatedTest {};

TEST_F(FileIo, AtomicWriteIsOwnerOnlyAndReadsBack) {
    const std::string path = root() + "/sub/dir/data.bin";
    const std::vector<uint8_t> bytes = {1, 2, 3, 0, 255};
    ASSERT_TRUE(plat::WriteFileAtomic(path, bytes));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root() + "/sub/dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::vector<uint8_t> back;
    EXPECT_EQ(plat::ReadWholeFile(path, back, 100), plat::FileResult::Ok);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(plat::ReadWholeFile(path, back, 4), plat::FileResult::TooLarge);
    EXPECT_EQ(plat::ReadWholeFile(root() + "/missing", back, 4), plat::FileResult::NotFound);
    EXPECT_TRUE(plat::FileExists(path));
    EXPECT_TRUE(plat::RemoveFile(path));
    EXPECT_FALSE(plat::FileExists(path));
}

}  // namespace
