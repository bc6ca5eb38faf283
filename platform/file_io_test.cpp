#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/input_file.h"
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

TEST_F(FileIo, InputFileReadsInPiecesToTheEnd) {
    const std::string path = root() + "/pieces.bin";
    ASSERT_TRUE(plat::WriteFileAtomic(path, std::vector<uint8_t>{1, 2, 3, 4, 5}));
    plat::InputFile file;
    ASSERT_TRUE(file.Open(path));
    uint8_t buffer[4] = {};
    std::size_t read = 99;
    ASSERT_TRUE(file.Read(buffer, 3, read));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(buffer[2], 3);
    ASSERT_TRUE(file.Read(buffer, 4, read));
    EXPECT_EQ(read, 2u) << "short only at the end";
    EXPECT_EQ(buffer[0], 4);
    ASSERT_TRUE(file.Read(buffer, 4, read));
    EXPECT_EQ(read, 0u);

    file.Close();
    EXPECT_FALSE(file.Read(buffer, 1, read));
    EXPECT_FALSE(file.Open(root() + "/missing"));
    EXPECT_FALSE(file.Open(root())) << "a folder is not read as a file";
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
