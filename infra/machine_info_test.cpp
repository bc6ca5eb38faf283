/*
 * Checks the identifier text, the machine key file and the gathering of a machine's identifier
 * against fixed inputs. Scripted random draws fix the selector, mask and filler, so a record gives
 * one predictable text. The key-file tests write into an isolated folder tree and read the key
 * back after each change of the file. The machine tests take adapters, routes, hosts and the
 * volume serial from a fake that a test may change between two calls.
 */
#include "infra/machine_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "infra/constants.h"
#include "infra/system_info.h"
#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/testing/fake_system_sources.h"
#include "platform/testing/golden.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"

namespace {

namespace k = quor::constants;

// Rand draws that make RandomByte() give exactly these bytes (two nibble draws per byte).
std::function<int()> DrawBytes(std::vector<uint8_t> bytes) {
    // The high nibble comes first: byte 0x42 gives the draws 0x1234 and 0x1232. The position i
    // lives in the mutable lambda and wraps round at the end of the list, so the list must not be
    // empty.
    return [bytes = std::move(bytes), i = std::size_t(0)]() mutable {
        const uint8_t b = bytes[(i / 2) % bytes.size()];
        const int draw = (i % 2 == 0 ? b >> 4 : b & 0xF) + 0x1230;  // high bits are ignored
        ++i;
        return draw;
    };
}

// Bytes 0 to 5 are the address, 6 to 9 the serial 0x12345678 and 10 to 13 the key 0xDEADBEEF, both
// low byte first.
HwidRecord SampleRecord() { return {0x02, 0xFC, 0x00, 0x11, 0x22, 0x33, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}; }

// The draws are the selector, the mask and the filler, in that order. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::u16string Encode(const HwidRecord& record, std::vector<uint8_t> draws) {
    plat::ScopedRandSource rand(DrawBytes(std::move(draws)));
    char16_t text[24];
    EXPECT_EQ(CBqMachineInfo::GetInstance().EncodeHWID(record, text, 24), 1);
    return text;
}

// The tables are what their stated generator makes, so every peer can rebuild them.
TEST(MachineTables, AreTheSeededShuffles) {
    // One seeded sequence feeds all the tables, so their order counts: 255 draws for the
    // substitution, 63 for the alphabet, then 13 for each of the 256 position entries. One draw
    // more or less shifts everything after it.
    plat::CrtSrand(k::kMachineTablesSeed);
    auto shuffle = [](auto& a, std::size_t n) {
        // Walks down from the last element and swaps it with one at or below it; the modulus i + 1
        // lets an element stay where it is.
        for (std::size_t i = n - 1; i > 0; --i) std::swap(a[i], a[static_cast<std::size_t>(plat::CrtRand()) % (i + 1)]);
    };
    std::array<uint8_t, 256> substitution{};
    for (int i = 0; i < 256; ++i) substitution[i] = static_cast<uint8_t>(i);
    shuffle(substitution, 256);
    EXPECT_EQ(substitution, k::kMachineKeySubstitution);
    std::string alphabet = k::kMachineIdSortedAlphabet;
    shuffle(alphabet, 64);
    EXPECT_EQ(alphabet, k::kMachineIdAlphabet);
    for (int e = 0; e < 256; ++e) {
        std::array<uint64_t, 14> p{};
        for (int i = 0; i < 14; ++i) p[i] = static_cast<uint64_t>(i);
        shuffle(p, 14);
        // Position i takes the nibble at bit 4 * i, and the 14 of them fill the low 56 bits under
        // a top byte of 0xFF. With p[0] = 5 and p[1] = 2 the low byte is 0x25.
        uint64_t entry = uint64_t(0xFF) << 56;
        for (int i = 0; i < 14; ++i) entry |= p[i] << (4 * i);
        ASSERT_EQ(entry, k::kMachineIdPositions[e]) << "entry " << e;
    }
}

TEST(HwidText, RoundTripsForEverySelector) {
    HwidRecord record = SampleRecord();
    for (int s = 0; s < 256; ++s) {
        record[13] = static_cast<uint8_t>(s);  // vary the record too
        // The mask runs against the selector, from 255 down to 0, so one loop goes through all 256
        // values of both.
        const std::u16string text = Encode(record, {static_cast<uint8_t>(s), static_cast<uint8_t>(255 - s), 0x5A});
        ASSERT_EQ(text.size(), kHwidTextLength);
        HwidRecord back{};
        ASSERT_EQ(DecodeHWIDText(text.c_str(), back), 1) << "selector " << s;
        ASSERT_EQ(back, record) << "selector " << s;
    }
}

TEST(HwidText, LaysOutTheBlockMostSignificantBitFirst) {
    // s = 0x01 -> rotl 3 = 0x08, x = 0x80 -> rotl 2 = 0x02, f = 0x00: the bits start
    // 00001000 00000010 00000000, so the groups are 000010 000000 001000 000000.
    const std::u16string text = Encode(SampleRecord(), {0x01, 0x80, 0x00});
    const char16_t expected[] = {char16_t(k::kMachineIdAlphabet[2]), char16_t(k::kMachineIdAlphabet[0]),
                                 char16_t(k::kMachineIdAlphabet[8]), char16_t(k::kMachineIdAlphabet[0])};
    // Four groups are 24 bits, just the three leading bytes, so no record byte has a part in them.
    EXPECT_EQ(text.substr(0, 4), std::u16string(expected, 4));
    // A whole text, worked out apart from this code.
    EXPECT_EQ(Encode(SampleRecord(), {0x42, 0x17, 0x99}), u"QXi5sOWDRLb2xxX9ci8unRm");
    // Record byte 0 (0x02 ^ 0x80) sits at block byte 3 + P[0]; with x the same, it is the only change.
    HwidRecord other = SampleRecord();
    // Flipping all eight bits makes every group that overlaps this byte change; with a single
    // flipped bit, one of them could stay the same.
    other[0] ^= 0xFF;
    const std::u16string changed = Encode(other, {0x01, 0x80, 0x00});
    const unsigned p0 = static_cast<unsigned>(k::kMachineIdPositions[1] & 0xF);
    for (std::size_t g = 0; g < kHwidTextLength; ++g) {
        // Group g covers bits 6g to 6g + 5 and block byte b covers bits 8b to 8b + 7; the test is
        // whether the two ranges overlap. With p0 = 0 the byte is bits 24 to 31, which touches
        // groups 4 and 5 only.
        const bool touches = g * 6 < (3 + p0 + 1) * 8 && (g + 1) * 6 > (3 + p0) * 8;
        EXPECT_EQ(text[g] != changed[g], touches) << "group " << g;
    }
}

TEST(HwidText, RefusesMalformedTexts) {
    const std::u16string good = Encode(SampleRecord(), {0x42, 0x17, 0x99});
    HwidRecord out{};
    // The unchanged text must decode first, so that each refusal below is due to its one change.
    ASSERT_EQ(DecodeHWIDText(good.c_str(), out), 1);
    const std::u16string outside = u"!" + good.substr(1);
    const std::u16string wide = u"\u00e9" + good.substr(1);
    for (const std::u16string& bad : {good.substr(0, 22), good + u"A", outside, wide, std::u16string()})
        EXPECT_EQ(DecodeHWIDText(bad.c_str(), out), 0) << plat::Narrow(bad);
    EXPECT_EQ(DecodeHWIDText(nullptr, out), 0);
    EXPECT_EQ(HWIDToHex(good.substr(0, 22).c_str()), u"");
    EXPECT_EQ(HWIDToHex(good.c_str()), u"02FC0011223378563412EFBEADDE");
    // The text has 23 characters, but the terminator needs a 24th unit.
    char16_t small[23];
    EXPECT_EQ(CBqMachineInfo::GetInstance().EncodeHWID(SampleRecord(), small, 23), 0);
}

TEST(HwidText, DecodeHWIDSplitsTheRecord) {
    const std::u16string text = Encode(SampleRecord(), {0x10, 0x20, 0x30});
    uint8_t bytes[14] = {};
    uint32_t serial = 0, key = 0;
    ASSERT_EQ(DecodeHWID(text.c_str(), bytes, sizeof bytes, &serial, &key), 1);
    EXPECT_BYTES(bytes, SampleRecord());
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_EQ(key, 0xDEADBEEFu);
    EXPECT_EQ(DecodeHWID(text.c_str(), bytes, sizeof bytes, nullptr, nullptr), 1);
    // One byte too few is refused, and so is a null record buffer, even when the serial and key
    // outputs are given.
    EXPECT_EQ(DecodeHWID(text.c_str(), bytes, 13, nullptr, nullptr), 0);
    EXPECT_EQ(DecodeHWID(text.c_str(), nullptr, 14, &serial, &key), 0);
}

TEST(HwidText, SameMachineComparesAdapterAndVolumeOnly) {
    const HwidRecord here = SampleRecord();
    // Byte 12 lies in the key, byte 0 in the address and byte 9 is the top byte of the serial.
    HwidRecord otherKey = here, otherMac = here, otherVolume = here;
    otherKey[12] ^= 1;
    otherMac[0] ^= 1;
    otherVolume[9] ^= 1;
    const std::u16string a = Encode(here, {1, 2, 3});
    const std::u16string b = Encode(here, {200, 100, 50});
    ASSERT_NE(a, b);  // fresh scrambling, same machine
    EXPECT_EQ(IsSameMachine(a.c_str(), b.c_str()), 1);
    EXPECT_EQ(IsSameMachine(a.c_str(), Encode(otherKey, {9, 9, 9}).c_str()), 1);
    EXPECT_EQ(IsSameMachine(a.c_str(), Encode(otherMac, {9, 9, 9}).c_str()), 0);     // foreign machine
    EXPECT_EQ(IsSameMachine(a.c_str(), Encode(otherVolume, {9, 9, 9}).c_str()), 0);  // foreign machine
    EXPECT_EQ(IsSameMachine(a.c_str(), a.substr(0, 22).c_str()), 0);
}

TEST(MachineKeyFolds, RotateRightByOneByte) {
    const uint8_t one[] = {0};
    const uint32_t t0 = k::kMachineKeySubstitution[0];
    // The byte enters at the low end and the rotation by 8 carries it to the top. A second step
    // moves t0 down one byte and puts t1 on top, which in 16 bits leaves t0 in the low byte. With
    // length 0 the start value 0 comes back.
    EXPECT_EQ(MachineKeyChecksum32(one, 1), t0 << 24);
    EXPECT_EQ(MachineKeyChecksum16(one, 1), static_cast<uint16_t>(t0 << 8));
    const uint8_t two[] = {0, 1};
    const uint32_t t1 = k::kMachineKeySubstitution[1];
    EXPECT_EQ(MachineKeyChecksum32(two, 2), (t0 << 16) | (t1 << 24));
    EXPECT_EQ(MachineKeyChecksum16(two, 2), static_cast<uint16_t>((t1 << 8) | t0));
    EXPECT_EQ(MachineKeyChecksum32(two, 0), 0u);
}

class MachineKeyFile : public qtest::IsolatedTest {
protected:
    std::vector<uint8_t> ReadKeyFile() {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(plat::ReadWholeFile(MachineKeyFilePath(), bytes, 1 << 16), plat::FileResult::Ok);
        return bytes;
    }
    void WriteKeyFile(const std::vector<uint8_t>& bytes) {
        // ASSERT leaves only this helper; the calling test goes on after a failed write.
        ASSERT_TRUE(plat::WriteFileAtomic(MachineKeyFilePath(), bytes));
    }
    uint32_t Key() { return CBqMachineKeyFile::GetInstance().GetMachineKey(); }
};

TEST_F(MachineKeyFile, LivesInTheCommonDataFolder) {
    EXPECT_EQ(MachineKeyFilePath(), root() + "/ProgramData/Brastel/Common/bqmk.dat");
    char16_t path[260];
    ASSERT_EQ(GetMachineKeyFilePath(path, 260), 1);
    EXPECT_EQ(plat::Narrow(path), MachineKeyFilePath());
    // The limit is the fixed 260 units, however short the path itself is.
    char16_t small[259];
    EXPECT_EQ(GetMachineKeyFilePath(small, 259), 0);
}

TEST_F(MachineKeyFile, CreatedFileGivesItsKeyAndDamageGivesZero) {
    EXPECT_EQ(Key(), 0u);  // missing
    ASSERT_EQ(CBqMachineKeyFile::GetInstance().CreateKeyFile(), 1);
    const std::vector<uint8_t> good = ReadKeyFile();
    ASSERT_EQ(good.size(), kMachineKeyFileSize);
    const uint16_t offset = static_cast<uint16_t>(good[8] | good[9] << 8);
    // At the largest offset, 949, the 64 key bytes end at body index 1012, within the 1014 body
    // bytes.
    ASSERT_LT(offset, 950);
    const uint32_t key = Key();
    EXPECT_NE(key, 0u);
    EXPECT_EQ(key, MachineKeyChecksum32(good.data() + 10 + offset, 64));
    EXPECT_EQ(MachineKeyChecksum32(good.data() + 10, 1014),
              uint32_t(good[4]) | uint32_t(good[5]) << 8 | uint32_t(good[6]) << 16 | uint32_t(good[7]) << 24);

    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
        uint32_t expected;
    };
    // The checksum covers the body alone, so a changed magic, version or offset leaves it matching
    // and needs a check of its own. Byte 1023 is the last of the body, which shows that the
    // checksum reaches the end.
    const Damage cases[] = {
        {"bad magic", [](auto& f) { f[0] ^= 1; }, 0},
        {"bad version", [](auto& f) { f[2] = 2; }, 0},
        {"bad checksum", [](auto& f) { f[4] ^= 0x80; }, 0},
        {"body changed", [](auto& f) { f[1023] ^= 1; }, 0},
        {"short by one byte", [](auto& f) { f.pop_back(); }, 0},
        {"empty", [](auto& f) { f.clear(); }, 0},
        {"offset past the body", [](auto& f) { f[8] = 0xB6; f[9] = 0x03; }, 0},  // 950
        {"trailing bytes ignored", [](auto& f) { f.resize(2048, 0xEE); }, key},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so damage does not add up.
        std::vector<uint8_t> file = good;
        c.apply(file);
        WriteKeyFile(file);
        EXPECT_EQ(Key(), c.expected) << c.what;
    }
    // A file copied from another machine carries its key along.
    WriteKeyFile(good);
    EXPECT_EQ(Key(), key);
}

TEST_F(MachineKeyFile, CreationWithADegenerateGeneratorFailsInsteadOfLooping) {
    // The fold of 8 equal bytes is 0, so a constant generator can never draw a key.
    const std::vector<uint8_t> same(64, 0x5A);
    // Four equal bytes fill all four bytes of the value with the same T[b], and the next four
    // cancel them by XOR. The 64 key bytes are eight such rounds.
    ASSERT_EQ(MachineKeyChecksum32(same.data(), same.size()), 0u);
    plat::ScopedRandSource constant([] { return 0; });
    EXPECT_EQ(CBqMachineKeyFile::GetInstance().CreateKeyFile(), 0);
    EXPECT_FALSE(plat::FileExists(MachineKeyFilePath()));
}

class MachineHwid : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        qtest::IsolatedTest::SetUp();
        fake.adapters = std::vector<plat::NetworkAdapter>{{1, {0, 0, 0, 0, 0, 0}}, {7, {0x02, 0xFC, 0, 0x11, 0x22, 0x33}}};
        fake.routes = {{0x7F000001u, 7}};
        fake.hosts = {{"auth.test", 0x7F000001u}};
        fake.volumeSerial = 0x12345678;
    }
    int Get(const char16_t* target, std::size_t length = 24) {
        return CBqMachineInfo::GetInstance().GetHWID(target, text, length);
    }
    HwidRecord Decoded() {
        HwidRecord r{};
        EXPECT_EQ(DecodeHWIDText(text, r), 1);
        return r;
    }
    qtest::FakeSystemSources fake;
    // Declared after the fake because it is built from it; members are destroyed in reverse order,
    // so it also goes first.
    qtest::ScopedSystemSources installed{fake};
    char16_t text[32] = {};
};

TEST_F(MachineHwid, WithoutKeyFileTheRecordEndsInZeros) {
    ASSERT_EQ(Get(u"127.0.0.1"), 1);
    EXPECT_EQ(plat::Utf16Length(text), kHwidTextLength);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(Decoded(), (HwidRecord{0x02, 0xFC, 0, 0x11, 0x22, 0x33, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));
    EXPECT_EQ(fake.resolveCalls, 0);  // a dotted address is not looked up
}

TEST_F(MachineHwid, CarriesTheKeyOfTheKeyFile) {
    ASSERT_EQ(CBqMachineKeyFile::GetInstance().CreateKeyFile(), 1);
    const uint32_t key = CBqMachineKeyFile::GetInstance().GetMachineKey();
    ASSERT_EQ(Get(u"127.0.0.1"), 1);
    uint8_t bytes[14];
    uint32_t serial = 0, decodedKey = 0;
    ASSERT_EQ(DecodeHWID(text, bytes, sizeof bytes, &serial, &decodedKey), 1);
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_EQ(decodedKey, key);
}

TEST_F(MachineHwid, ResolvesHostNames) {
    ASSERT_EQ(Get(u"auth.test"), 1);
    EXPECT_EQ(Decoded()[5], 0x33);
    EXPECT_EQ(Get(u"unknown.test"), 0);
    // The failed lookup counts too.
    EXPECT_EQ(fake.resolveCalls, 2);
}

TEST_F(MachineHwid, Failures) {
    EXPECT_EQ(Get(u"127.0.0.1", 23), 0);
    EXPECT_EQ(Get(u"127.0.0.1", 24), 1);
    EXPECT_EQ(Get(nullptr), 0);
    EXPECT_EQ(CBqMachineInfo::GetInstance().GetHWID(u"127.0.0.1", nullptr, 24), 0);
    EXPECT_EQ(Get(u""), 0);
    fake.routes.clear();
    EXPECT_EQ(Get(u"127.0.0.1"), 0);  // no route
    // Each cause of failure is put right before the next is set, so only one acts at a time; here
    // no adapter has number 3.
    fake.routes = {{0x7F000001u, 3}};
    EXPECT_EQ(Get(u"127.0.0.1"), 0);  // routed to an interface with no adapter
    fake.routes = {{0x7F000001u, 7}};
    fake.volumeSerial.reset();
    EXPECT_EQ(Get(u"127.0.0.1"), 0);  // no volume serial
    // A serial of 0 is a value, unlike the missing one above, and must not fail.
    fake.volumeSerial = 0;
    ASSERT_EQ(Get(u"127.0.0.1"), 1);  // serial 0 travels as 1
    EXPECT_EQ(Decoded()[6], 1);
}

TEST_F(MachineHwid, DefaultTargetUsesTheBuiltInAddress) {
    const auto target = ParseDottedIPv4(k::kDefaultHwidTarget);
    ASSERT_TRUE(target);
    EXPECT_EQ(CBqMachineInfo::GetInstance().GetDefaultHWID(text, 24), 0);  // no route there yet
    // Interface 1 has 0 at address byte 1 where interface 7 has 0xFC, so the last check proves
    // that this route was taken.
    fake.routes[*target] = 1;
    ASSERT_EQ(CBqMachineInfo::GetInstance().GetDefaultHWID(text, 24), 1);
    EXPECT_EQ(Decoded()[1], 0);
}

}  // namespace
