/*
 * Exercises the version 1 cryptor, the identity version 0 and the registry that hands both out. To
 * get repeatable bytes, a test puts FixedDraws in place before it calls Seal, since Encrypt takes
 * its key and fillers from the random source while it runs. The sealed bytes are then compared
 * with written-out answers or with a layout rebuilt in the test, and unsealed again. One test
 * fixes the clock instead and lets the seeded generator draw. The cryptors come from the
 * process-wide registry, which the tests only read.
 */
#include "infra/stream_cryptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/testing/golden.h"

namespace {

using qtest::Hex;

// The lookup result is dereferenced unchecked, so version 1 has to be registered before a test
// calls this.
const CStreamCryptor& V1() { return *GetStreamCryptorRegistry().FindByVersion(1); }

// Draws 7, AA, BB, CC: key 7, then the three fillers.
struct FixedDraws {
    // The fillers land back to front: AA goes to n+7, BB to n+5 and CC to n, as the known answers
    // below show.
    int draws[4] = {0x07, 0xAA, 0xBB, 0xCC};
    int next = 0;
    // The lambda captures `this` and steps through the draws of this very object, so a copy would
    // still advance the original. After four draws the sequence starts again, which gives a second
    // Encrypt the same key and fillers.
    plat::ScopedRandSource source{[this] { return draws[next++ % 4]; }};
};

// Takes the payload by value and grows that copy by the ten bytes of overhead, so the caller's
// bytes stay as they were. `length` is read before the resize because Encrypt needs the plain
// length there and the grown size as capacity.
std::vector<uint8_t> Seal(std::vector<uint8_t> plain) {
    uint32_t length = uint32_t(plain.size());
    plain.resize(plain.size() + 10);
    EXPECT_EQ(V1().Encrypt(plain.data(), uint32_t(plain.size()), length), kCryptorOk);
    EXPECT_EQ(length, plain.size());
    return plain;
}

// For "41 42" and key 7 the chain is 41^07 = 46, then 42^07^46 = 03, stored reversed as 03 46. For
// the empty payload the first eight bytes sum to 0x239 and xor to 0xDB. The complement of 0x39 is
// 0xC6, shifted to 0x18C, and OR-ed with 0xDB it gives 0x1DF, stored as DF 01.
TEST(StreamCryptorV1, SealsKnownAnswers) {
    struct Case {
        const char* plain;
        const char* sealed;
    } cases[] = {
        {"", "CC 00 00 00 07 BB 01 AA DF 01"},
        {"41", "46 CC 00 00 00 07 BB 01 AA 9D 01"},
        {"41 42", "03 46 CC 00 00 00 07 BB 01 AA FE 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        FixedDraws draws;
        const std::vector<uint8_t> sealed = Seal(Hex(c.plain));
        EXPECT_BYTES(sealed, Hex(c.sealed));

        std::vector<uint8_t> buffer = sealed;
        uint32_t length = uint32_t(buffer.size());
        // `length` can serve as both arguments because the capacity is passed by value; only the
        // last one is updated.
        ASSERT_EQ(V1().Decrypt(buffer.data(), length, length), kCryptorOk);
        buffer.resize(length);
        EXPECT_BYTES(buffer, Hex(c.plain));
    }
}

// Payloads of every length around the eight-byte steps, and one past the check value's fold, sealed
// as the header's layout says (built here a byte at a time) and unsealed both in place and into
// another buffer.
TEST(StreamCryptorV1, SealsAndUnsealsEveryLengthAsTheLayoutSays) {
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.push_back(3001);
    for (const uint32_t n : lengths) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> plain(n);
        for (uint32_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 37 + 11);

        std::vector<uint8_t> expected(n + 10);
        uint8_t chain = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // `chain` carries the previous scrambled byte, not the previous plain one. For n = 2
            // the plain bytes 0B 30 give 0C, then 30^07^0C = 3B, so `expected` starts 3B 0C.
            chain = uint8_t(plain[i] ^ 0x07 ^ chain);
            expected[n - 1 - i] = chain;
        }
        const uint8_t head[8] = {0xCC, 0, 0, 0, 0x07, 0xBB, 0x01, 0xAA};
        std::copy(head, head + 8, expected.begin() + n);
        uint32_t sum = 0, x = 0;
        for (uint32_t i = 0; i < n + 8; ++i) sum += expected[i], x ^= expected[i];
        // The cast keeps the low eight bits of the complement, and the shift is done in int, so
        // bit 8 survives. The shift binds tighter than the OR.
        const uint16_t check = uint16_t(uint8_t(~sum) << 1 | x);
        expected[n + 8] = uint8_t(check), expected[n + 9] = uint8_t(check >> 8);

        FixedDraws draws;
        const std::vector<uint8_t> sealed = Seal(plain);
        ASSERT_EQ(sealed, expected);

        std::vector<uint8_t> inPlace = sealed;
        uint32_t length = uint32_t(inPlace.size());
        ASSERT_EQ(V1().Decrypt(inPlace.data(), length, length), kCryptorOk);
        inPlace.resize(length);
        EXPECT_EQ(inPlace, plain);

        // The output is as long as the sealed input because DecryptTo requires that much room,
        // although the plain text is ten bytes shorter.
        std::vector<uint8_t> copied(sealed.size(), 0xEE);
        length = uint32_t(sealed.size());
        ASSERT_EQ(V1().DecryptTo(sealed.data(), length, copied.data()), kCryptorOk);
        copied.resize(length);
        EXPECT_EQ(copied, plain);
    }
}

TEST(StreamCryptorV1, SeedsTheThreadGeneratorWithTheTickCount) {
    plat::ManualClock clock;
    clock.ticks = 1;  // seed 1 draws 41 (key 0x29), 18467, 6334, 26500
    plat::SetClock(&clock);
    const std::vector<uint8_t> first = Seal(Hex("01 02 03 04 05"));
    const std::vector<uint8_t> second = Seal(Hex("01 02 03 04 05"));
    // The clock is a local object, so it is taken out again before the checks and before it goes
    // out of scope.
    plat::SetClock(nullptr);
    EXPECT_BYTES(first, Hex("28 04 29 03 28 84 00 00 00 29 BE 01 23 FF 01"));
    EXPECT_BYTES(second, first);  // the same tick gives the same key and fillers
}

TEST(StreamCryptorV1, RefusesTamperedOrShortInputWithoutWriting) {
    FixedDraws draws;
    const std::vector<uint8_t> good = Seal(Hex("10 20 30 40 50"));

    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> badCheck = good;
    // The last byte is the high half of the check value, so this flips bit 8 and leaves the
    // covered bytes alone.
    badCheck.back() ^= 0x01;

    std::vector<uint8_t> badVersion = good;
    // The check value is recomputed over the changed bytes, so it matches again and the version
    // byte is the only thing left to refuse.
    badVersion[5 + 6] = 2;
    const uint16_t check = StreamCheckValue(badVersion.data(), 5 + 8);
    badVersion[5 + 8] = uint8_t(check);
    badVersion[5 + 9] = uint8_t(check >> 8);

    std::vector<uint8_t> flippedData = good;
    // Flipping bit 7 of a byte flips bit 7 of the sum, which lands in bit 8 of the check value.
    // The xor only reaches bit 7, so the OR cannot hide the change.
    flippedData[0] ^= 0x80;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"check value", badCheck, kCryptorBadCheck},
        {"version byte", badVersion, kCryptorBadVersion},
        {"scrambled byte", flippedData, kCryptorBadCheck},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = c.bytes;
        uint32_t length = uint32_t(c.bytes.size());
        EXPECT_EQ(V1().Decrypt(c.bytes.data(), length, length), c.result);
        EXPECT_EQ(length, before.size());
        EXPECT_BYTES(c.bytes, before);
    }

    // Shorter than the overhead: refused from exactly-sized heap copies, so ASan sees any overread.
    for (uint32_t size = 0; size < 10; ++size) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> shortInput(good.begin(), good.begin() + size);
        uint32_t length = size;
        // Any failure code is accepted here, and `length` must keep its value.
        EXPECT_NE(V1().Decrypt(shortInput.data(), length, length), kCryptorOk);
        EXPECT_EQ(length, size);
    }
}

TEST(StreamCryptorV1, NeedsRoomForTheOverhead) {
    FixedDraws draws;
    std::vector<uint8_t> buffer = Hex("01 02 03 04 05 00 00 00 00 00");
    const std::vector<uint8_t> before = buffer;
    uint32_t length = 5;
    // Five bytes need 15, so a capacity of 14 is one short.
    EXPECT_EQ(V1().Encrypt(buffer.data(), 5 + 9, length), kCryptorTooSmall);
    EXPECT_EQ(length, 5u);
    EXPECT_BYTES(buffer, before);
    // A length near 2^32 must not wrap past the capacity check.
    length = 0xFFFFFFFA;
    // In 32 bits 0xFFFFFFFA + 10 would come out as 4 and seem to fit; the true sum, 0x100000004,
    // is above the capacity.
    EXPECT_EQ(V1().Encrypt(buffer.data(), 0xFFFFFFFF, length), kCryptorTooSmall);
}

TEST(StreamCryptorV0, IsTheIdentity) {
    const CStreamCryptor& v0 = *GetStreamCryptorRegistry().FindByVersion(0);
    std::vector<uint8_t> buffer = Hex("01 02 03");
    uint32_t length = 3;
    EXPECT_EQ(v0.Encrypt(buffer.data(), 3, length), kCryptorOk);
    EXPECT_EQ(v0.Decrypt(buffer.data(), 3, length), kCryptorOk);
    EXPECT_EQ(length, 3u);
    EXPECT_BYTES(buffer, Hex("01 02 03"));
    EXPECT_EQ(v0.GetEncryptedSize(0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(V1().GetEncryptedSize(0xFFFFFFFF), 0x100000009u);
}

TEST(StreamCryptorRegistry, FindsTheBuiltInVersions) {
    CStreamCryptorRegistry& registry = GetStreamCryptorRegistry();
    EXPECT_EQ(GetDefaultCryptorVersion(), 1);
    struct Case {
        uint32_t headTag;
        int version;  // -1: none
        uint32_t tailTag;
    } cases[] = {
        {0x001FCA34, 0, 0x008A119E},
        {0x0A98C32A, 1, 0x820A9E12},
        {0x008A119E, -1, 0},  // a tail tag is no head tag
        {0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headTag);
        const CStreamCryptor* byTag = registry.FindByHeadTag(c.headTag);
        if (c.version < 0) {
            EXPECT_EQ(byTag, nullptr);
            continue;
        }
        ASSERT_NE(byTag, nullptr);
        EXPECT_EQ(byTag->GetVersion(), c.version);
        EXPECT_EQ(byTag->GetTailTag(), c.tailTag);
        EXPECT_EQ(registry.FindByVersion(uint8_t(c.version)), byTag);
    }
    // These two hold only while nothing in the process adds version 2 or 255 to the shared
    // registry; 255 is the last slot of the table.
    EXPECT_EQ(registry.FindByVersion(2), nullptr);
    EXPECT_EQ(registry.FindByVersion(255), nullptr);
}

TEST(StreamCryptorRegistry, RegisterKeepsAnExistingVersion) {
    // A registry of its own keeps the attempted registration out of the shared one.
    CStreamCryptorRegistry registry;
    const CStreamCryptor* builtIn = registry.FindByVersion(1);
    const CStreamCryptor_v1 another;
    registry.Register(another);
    EXPECT_EQ(registry.FindByVersion(1), builtIn);
}

}  // namespace
