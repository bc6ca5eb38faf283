// An integer member carried as a blob of its bytes: what the writer sends, and what a reader keeps of
// a blob of another length.
#include "serial/packet_kinds.h"

#include <gtest/gtest.h>

#include <vector>

#include "serial/packet.h"

namespace {

class StampPacket : public Packet<StampPacket, ServerPacketCode(74)> {
public:
    uint64_t stamp = 0;
    uint32_t after = 0;
    using S = StampPacket;
    static constexpr auto fields = wire::fields(wire::bytes_of(&S::stamp), &S::after);
};

std::vector<uint8_t> Sealed(COSmartStream& out) {
    EXPECT_TRUE(out.Seal(false, false, false, 0x11223344));
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

TEST(ValueBytes, TravelAsABlobOfTheLittleEndianBytes) {
    StampPacket p;
    p.stamp = 0x0102030405060708;
    p.after = 9;
    COSmartStream written;
    p.Serialize(written);
    const uint8_t bytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
    COSmartStream expected;
    expected.WriteBlob(bytes, 8);
    expected.WriteDWord(9);
    EXPECT_EQ(Sealed(written), Sealed(expected));
}

TEST(ValueBytes, OtherLengthsKeepTheirFirstBytes) {
    struct Case {
        std::vector<uint8_t> blob;
        uint64_t kept;
    };
    const Case cases[] = {
        {{}, 0},
        {{0x11, 0x22, 0x33}, 0x332211},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0x0807060504030201},  // the rest of the blob is read past
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blob.size());
        COSmartStream out;
        out.WriteBlob(c.blob.data(), uint32_t(c.blob.size()));
        out.WriteDWord(0x55);
        const auto sealed = Sealed(out);
        CISmartStream in;
        ASSERT_TRUE(in.Open(sealed.data(), sealed.size()));
        StampPacket back;
        back.stamp = 0xFFFFFFFFFFFFFFFF;
        ASSERT_TRUE(back.Deserialize(in));
        EXPECT_EQ(back.stamp, c.kept);
        EXPECT_EQ(back.after, 0x55u);
    }
}

}  // namespace
