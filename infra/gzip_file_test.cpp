/*
 * Checks compression by a round trip: a patterned file is compressed, unpacked with zlib and
 * compared byte for byte, and the file mode is read back.
 */
#include "infra/gzip_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <vector>

#include "platform/file_io.h"
#include "platform/testing/isolated.h"

namespace {

std::vector<uint8_t> Gunzip(const std::string& path) {
    std::vector<uint8_t> out;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return out;
    uint8_t buffer[4096];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(in);
    return out;
}

class GzipFileTest : public qtest::IsolatedTest {};

TEST_F(GzipFileTest, EveryChunkGoesInTheLastShortOneToo) {
    // Empty, short, exactly one chunk, and two chunks plus 5 bytes; the exact chunk needs one more
    // read that returns 0 bytes.
    for (std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(0x10000), std::size_t(2 * 0x10000 + 5)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        // Without i / 257 the pattern would repeat every 256 bytes and a swapped chunk would go
        // unnoticed.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + i / 257);
        const std::string source = root() + "/source", target = root() + "/source.gz";
        ASSERT_TRUE(plat::WriteFileAtomic(source, bytes));
        ASSERT_TRUE(GzipFile(source, target));
        EXPECT_EQ(Gunzip(target), bytes);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(GzipFile(root() + "/missing", root() + "/missing.gz"));
    EXPECT_FALSE(plat::FileExists(root() + "/missing.gz"));
}

}  // namespace
