// An integer member carried as a blob of its bytes: what the writer sends, and what a reader keeps of
// a blob of another length.
#include "serial/packet_kinds.h"

#include <gtest/gtest.h>

#include <vector>

#include "serial/packet.h"
#include "serial/packet_testing.h"

namespace {

class StampPacket : public Packet<StampPacket, ServerPacketCode(73)> {
public:
    uint64_t stamp = 0;
    uint32_t after = 0;
    using S = StampPacket;
    static constexpr auto fields = wire::fields(wire::bytes_of(&S::stamp), &S::after);
};

using qtest::SealedPlain;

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
    EXPECT_EQ(SealedPlain(written), SealedPlain(expected));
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
        StampPacket back;
        back.stamp = 0xFFFFFFFFFFFFFFFF;
        ASSERT_TRUE(qtest::ReadSealed(back, SealedPlain(out)));
        EXPECT_EQ(back.stamp, c.kept);
        EXPECT_EQ(back.after, 0x55u);
    }
}

}  // namespace
