#include "service/net/data_list_receiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/server_info_manager.h"
#include "platform/file_io.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kCategory = 0x20003;
constexpr uint64_t kFileTime = 133000000000000000ULL;  // a whole second

// An "ssi3" file of exactly `size` bytes whose table filters `word` in kCategory's family.
std::vector<uint8_t> WordFilterFile(const std::string& scratch, std::u16string_view word, std::size_t size) {
    COSmartStream out;
    out.WriteDWord(CWordFilterTable::kFormat);
    out.WriteDWord(1);
    out.WriteDWord(0x20000);
    out.WriteDWord(1);
    out.WriteDWord(1);
    out.WriteString(word);
    // The file head (8), the container head (16), the table, a blob's length word: the rest is padding.
    const std::size_t used = 8 + 16 + 4 * 5 + 2 + 2 * word.size() + 4;
    const std::vector<uint8_t> padding(size - used, 0x5A);
    out.WriteBlob(padding.data(), uint32_t(padding.size()));
    EXPECT_TRUE(out.Seal(true, false, false, 1));
    EXPECT_TRUE(WriteSealedFile(scratch, out));
    std::vector<uint8_t> file;
    EXPECT_EQ(plat::ReadWholeFile(scratch, file, 1 << 24), plat::FileResult::Ok);
    EXPECT_EQ(file.size(), size);
    return file;
}

// What a data-list packet carries (packets themselves are not copied).
struct Chunk {
    uint32_t kind = 0, dataKind = 0, fileSize = 0;
    uint64_t fileTime = 0;
    uint32_t chunkCount = 0, chunkIndex = 0;
    std::vector<uint8_t> chunk;
};

// The file in chunks of the given sizes, numbered from 1, each announcing `announced` bytes.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& file, const std::vector<std::size_t>& sizes,
                          uint32_t announced) {
    std::vector<Chunk> packets;
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Chunk& p = packets.emplace_back();
        p.kind = kDataListChunkKind;
        p.dataKind = kDataKindWordFilter;
        p.fileSize = announced;
        p.fileTime = kFileTime;
        p.chunkCount = uint32_t(sizes.size());
        p.chunkIndex = uint32_t(i + 1);
        const std::size_t n = std::min(sizes[i], file.size() - std::min(at, file.size()));
        p.chunk.assign(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + n));
        p.chunk.resize(sizes[i], 0x33);
        at += sizes[i];
    }
    return packets;
}

std::vector<Chunk> WithoutFirst(std::vector<Chunk> packets) {
    packets.erase(packets.begin());
    return packets;
}

// The service is made inside the test's own root, whose shared folder holds the file.
class DataListTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        serviceObject = std::make_unique<CZTClient>();
        receiverObject = std::make_unique<DataListReceiver>(*serviceObject);
    }
    void TearDown() override {
        receiverObject.reset();
        serviceObject.reset();
        IsolatedTest::TearDown();
    }
    std::string FilterPath() const { return plat::Narrow(service().wordFilterPath()); }
    bool Filtered(const char16_t* text) const { return service().HasRestrictedWord(kCategory, text); }
    std::vector<uint8_t> StoredFile() const {
        std::vector<uint8_t> file;
        plat::ReadWholeFile(FilterPath(), file, 1 << 24);
        return file;
    }
    void Deliver(const Chunk& c) {
        CDataListPacket p;
        p.kind = c.kind, p.dataKind = c.dataKind, p.fileSize = c.fileSize, p.fileTime = c.fileTime;
        p.chunkCount = c.chunkCount, p.chunkIndex = c.chunkIndex, p.chunk = c.chunk;
        receiver().On(p);
    }
    void Deliver(const std::vector<Chunk>& packets) {
        for (const Chunk& c : packets) Deliver(c);
    }
    std::vector<uint8_t> MakeFile(std::u16string_view word, std::size_t size) {
        return WordFilterFile(root() + "/scratch.bin", word, size);
    }

    CZTClient& service() const { return *serviceObject; }
    DataListReceiver& receiver() const { return *receiverObject; }

    std::unique_ptr<CZTClient> serviceObject;
    std::unique_ptr<DataListReceiver> receiverObject;
};

TEST_F(DataListTest, TwoFullChunksAndOneByteAreWrittenWithTheirTimeAndLoaded) {
    const std::vector<uint8_t> file = MakeFile(u"bad", 120001);
    const auto packets = Chunks(file, {60000, 60000, 1}, 120001);
    Deliver(packets[0]);
    Deliver(packets[1]);
    EXPECT_EQ(receiver().receivedLength(), 120000u);
    EXPECT_FALSE(plat::FileExists(FilterPath()));  // nothing before the last chunk
    Deliver(packets[2]);

    EXPECT_EQ(StoredFile(), file);
    FileStamp stamp;
    stamp.Read(service().wordFilterPath());
    EXPECT_EQ(stamp.lastWriteTime, kFileTime);
    EXPECT_TRUE(Filtered(u"so bad"));
    EXPECT_EQ(receiver().receivedLength(), 0u);  // the buffer goes with the list
}

TEST_F(DataListTest, ListsThatDoNotAddUpWriteNothingAndKeepTheTable) {
    const std::vector<uint8_t> good = MakeFile(u"bad", 70000);
    Deliver(Chunks(good, {60000, 10000}, 70000));
    ASSERT_TRUE(Filtered(u"so bad"));
    const std::vector<uint8_t> other = MakeFile(u"worse", 120001);

    const struct {
        const char* what;
        std::vector<Chunk> packets;
    } cases[] = {
        // The second chunk one byte short: the third no longer starts where it must.
        {"a short middle chunk", Chunks(other, {60000, 59999, 2}, 120001)},
        {"fewer bytes than announced", Chunks(other, {60000, 60000, 1}, 120002)},
        // The announced size bounds the buffer: a chunk that passes it is refused, not copied.
        {"a first chunk past the announced size", Chunks(other, {60000, 60000, 1}, 10)},
        {"a last chunk past the announced size", Chunks(other, {60000, 60000, 2}, 120001)},
        {"a size above the largest file", Chunks(other, {60000, 60000, 1}, DataListReceiver::kMostFileBytes + 1)},
        {"no first chunk", WithoutFirst(Chunks(other, {60000, 60000, 1}, 120001))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Deliver(c.packets);
        EXPECT_EQ(StoredFile(), good);
        EXPECT_TRUE(Filtered(u"so bad"));
        EXPECT_FALSE(Filtered(u"even worse"));
        EXPECT_EQ(receiver().receivedLength(), 0u);
    }

    // Nothing past the announced size is held, not even for a while.
    Deliver(Chunks(other, {60000, 60000, 1}, 10)[0]);
    EXPECT_EQ(receiver().receivedLength(), 0u);

    // A chunk out of place drops the list, so the rest of it is not taken either.
    auto packets = Chunks(other, {60000, 60000, 1}, 120001);
    Deliver(packets[0]);
    Deliver(packets[2]);
    EXPECT_EQ(receiver().receivedLength(), 0u);
    Deliver(packets[1]);
    EXPECT_EQ(StoredFile(), good);

    // Another data kind and another packet kind are not the word filter's.
    packets = Chunks(other, {60000, 60000, 1}, 120001);
    for (auto& p : packets) p.dataKind = 2;
    Deliver(packets);
    EXPECT_EQ(StoredFile(), good);
    packets = Chunks(other, {60000, 60000, 1}, 120001);
    for (auto& p : packets) p.kind = 0;
    Deliver(packets);
    EXPECT_EQ(receiver().receivedLength(), 0u);
    EXPECT_EQ(StoredFile(), good);

    // After all that, a good list is still taken.
    Deliver(Chunks(other, {60000, 60000, 1}, 120001));
    EXPECT_TRUE(Filtered(u"even worse"));
    EXPECT_FALSE(Filtered(u"so bad"));
}

}  // namespace
