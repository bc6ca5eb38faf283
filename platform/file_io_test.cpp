/*
 * Exercises whole-file writes and reads, the sweep of leftover temporaries, file times and
 * piecewise reading on real files. The tests build their files below the fixture's root(), mostly
 * through WriteFileAtomic, then compare what the calls return with what stat, a read back or
 * FileExists shows. One test also runs four different readers on other threads against paths that
 * are not regular files, so a reader that hangs is reported as a failure.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/input_file.h"
#include "platform/testing/isolated.h"
#include "platform/version_note.h"

namespace {

using namespace std::chrono_literals;

class FileIo : public qtest::IsolatedTest {};

TEST_F(FileIo, AtomicWriteIsOwnerOnlyAndReadsBack) {
    const std::string path = root() + "/sub/dir/data.bin";
    const std::vector<uint8_t> bytes = {1, 2, 3, 0, 255};
    ASSERT_TRUE(plat::WriteFileAtomic(path, bytes));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode, leaving only the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root() + "/sub/dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::vector<uint8_t> back;
    EXPECT_EQ(plat::ReadWholeFile(path, back, 100), plat::FileResult::Ok);
    EXPECT_EQ(back, bytes);
    // The file holds five bytes, so a limit of 4 is just too small, while the limit of 100 above
    // let it through.
    EXPECT_EQ(plat::ReadWholeFile(path, back, 4), plat::FileResult::TooLarge);
    EXPECT_EQ(plat::ReadWholeFile(root() + "/missing", back, 4), plat::FileResult::NotFound);
    EXPECT_TRUE(plat::FileExists(path));
    EXPECT_TRUE(plat::RemoveFile(path));
    EXPECT_FALSE(plat::FileExists(path));
}

// A FIFO at the path once blocked the reader in open() until some writer came, i.e. forever.
// A writer sharing its folder with other files sweeps only what its own killed writes left.
TEST_F(FileIo, OwnTemporariesAreTheOnlyFilesSwept) {
    const std::string stem = ".own-write.";
    // The size 3 leaves out the terminating NUL, so the read back must give exactly the three
    // letters.
    ASSERT_TRUE(plat::WriteFileAtomicVia(root() + "/log.xml", stem, "new", 3));
    std::vector<uint8_t> back;
    ASSERT_EQ(plat::ReadWholeFile(root() + "/log.xml", back, 10), plat::FileResult::Ok);
    EXPECT_EQ(std::string(back.begin(), back.end()), "new");

    // Every case gets a folder of its own, because the first two share one file name and differ
    // only in mode.
    struct Case { std::string name; unsigned mode; bool swept; };
    const Case cases[] = {
        {stem + "a1B2c3", 0600, true},      // what a killed write leaves
        {stem + "a1B2c3", 0644, false},     // another mode: not ours
        {stem + "a1B2c", 0600, false},      // one letter short
        {stem + "a1B2c34", 0600, false},    // one letter over
        {stem + "a1-2c3", 0600, false},     // not letters and digits
        {"log.xml.a1B2c3", 0600, false},    // the plain write's form, which user files share
        {"notes.xml.backup", 0600, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string folder = root() + "/case" + std::to_string(i);
        // This write also creates the case's folder, and its own temporary is renamed away before
        // the sweep looks.
        ASSERT_TRUE(plat::WriteFileAtomic(folder + "/" + cases[i].name, "x", 1, cases[i].mode));
        plat::RemoveOwnTemporaries(folder, stem);
        EXPECT_EQ(plat::FileExists(folder + "/" + cases[i].name), !cases[i].swept) << cases[i].name;
    }
}

TEST_F(FileIo, ReadersRefuseFifosAndDevicesWithoutWaiting) {
    const std::string fifo = root() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The unary plus turns each captureless lambda into a plain function pointer; the closures
    // have different types and could not share one braced list otherwise. Each returns true only
    // when its reader accepted the path.
    const auto readers = {
        +[](const std::string& p) { std::vector<uint8_t> out; return plat::ReadWholeFile(p, out, 100) == plat::FileResult::Ok; },
        +[](const std::string& p) { return plat::ReadVersionNote(p) != 0; },
        +[](const std::string& p) { return plat::SetFileTimes(p, 0, 0, plat::kFileTimeOfUnixEpoch); },
        +[](const std::string& p) { return plat::InputFile().Open(p); },
    };
    for (auto read : readers) {
        for (const std::string& path : {fifo, std::string("/dev/zero"), root()}) {
            // The async policy forces a real thread. A deferred call would never become ready in
            // wait_for and would run only inside get().
            auto done = std::async(std::launch::async, read, path);
            if (done.wait_for(5s) != std::future_status::ready) {
                // Let the stuck reader go so the test can end, and report the hang.
                ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
                // This failure is non-fatal, so get() below still collects the thread's result.
                // The write end was opened with O_NONBLOCK so that this thread cannot block there
                // itself.
                ADD_FAILURE() << "reader blocked on " << path;
            }
            EXPECT_FALSE(done.get()) << path;
        }
    }
}

TEST_F(FileIo, SetsAccessAndWriteTimesFromFileTimes) {
    const std::string path = root() + "/stamped.bin";
    ASSERT_TRUE(plat::WriteFileAtomic(path, std::vector<uint8_t>{1}));
    // 2012-03-09 14:03:07.1234567 UTC and, for the access time, a moment before 1970.
    const uint64_t written = plat::kFileTimeOfUnixEpoch + 1331301787ULL * 10000000 + 1234567;
    // One day before 1970 plus 5 units checks rounding below zero: the division gives -86399 s and
    // -9999995 units, which borrowing one second turns into -86400 s and 5 units, or 500 ns.
    const uint64_t accessed = plat::kFileTimeOfUnixEpoch - 10000000ULL * 86400 + 5;
    ASSERT_TRUE(plat::SetFileTimes(path, written, accessed, written));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1331301787);
    // The 1234567 units of 100 ns left over after the whole seconds make 123456700 ns.
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
    EXPECT_EQ(st.st_atim.tv_sec, -86400);
    EXPECT_EQ(st.st_atim.tv_nsec, 500);

    // 0 leaves a time as it is.
    ASSERT_TRUE(plat::SetFileTimes(path, 0, 0, plat::kFileTimeOfUnixEpoch + 20000000));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 20000000 units past the epoch are 2 s; the access time, passed as 0, still has its earlier
    // value.
    EXPECT_EQ(st.st_mtim.tv_sec, 2);
    EXPECT_EQ(st.st_atim.tv_sec, -86400);
    EXPECT_FALSE(plat::SetFileTimes(root() + "/missing", 0, 0, 0));
}

TEST_F(FileIo, InputFileReadsInPiecesToTheEnd) {
    const std::string path = root() + "/pieces.bin";
    ASSERT_TRUE(plat::WriteFileAtomic(path, std::vector<uint8_t>{1, 2, 3, 4, 5}));
    plat::InputFile file;
    ASSERT_TRUE(file.Open(path));
    uint8_t buffer[4] = {};
    // Starts at a count no read here can give, so the checks show that Read sets it.
    std::size_t read = 99;
    ASSERT_TRUE(file.Read(buffer, 3, read));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(buffer[2], 3);
    ASSERT_TRUE(file.Read(buffer, 4, read));
    EXPECT_EQ(read, 2u) << "short only at the end";
    EXPECT_EQ(buffer[0], 4);
    // At the end Read still succeeds and reports 0 bytes, so a caller finds the end by the count,
    // not by the result.
    ASSERT_TRUE(file.Read(buffer, 4, read));
    EXPECT_EQ(read, 0u);

    file.Close();
    EXPECT_FALSE(file.Read(buffer, 1, read));
    EXPECT_FALSE(file.Open(root() + "/missing"));
    EXPECT_FALSE(file.Open(root())) << "a folder is not read as a file";
    // Neither failed Open may leave the object open.
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
