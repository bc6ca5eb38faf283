/*
 * Checks how packets are framed, counted and freed. The pattern is to create a packet, set its
 * fields, take a reference, which builds the frame, compare the bytes, and then release each
 * reference. Fields changed after framing do not reach the frame. The test packets count their
 * Serialize calls and destructions, write bodies of a chosen size or throw once, and a fixed tick
 * count makes the drawn seal keys predictable.
 */
#include "infra/packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "infra/constants.h"
#include "platform/clock.h"
#include "platform/testing/golden.h"

namespace {

using qtest::Hex;

// Counts Serialize calls and destructions; its body is one dword and, optionally, a blob.
struct Counters {
    // Atomic because in the concurrent test whichever thread takes the first added reference does
    // the framing.
    std::atomic<int> serialized{0};
    std::atomic<int> destroyed{0};
};

class CountingPacket : public RtciClass<CountingPacket, CSPacket> {
public:
    static constexpr uint32_t kCode = 700;
    CountingPacket() : RtciClass(kCode) {}
    explicit CountingPacket(Counters* c) : RtciClass(kCode), counters(c) {}
    ~CountingPacket() override {
        if (counters) ++counters->destroyed;
    }
    void Serialize(COSmartStream& out) override {
        if (counters) ++counters->serialized;
        // The body is 4 bytes for value and, if there is a blob, 4 length bytes and the blob
        // itself. Deserialize reads back the value alone.
        out.WriteDWord(value);
        if (!blob.empty()) out.WriteBlob(blob.data(), uint32_t(blob.size()));
        if (sealWithChecksum) checksum = 1;  // options changed here must still be honoured
    }
    bool Deserialize(CISmartStream& in) override {
        value = in.ReadDWord();
        return in.IsSignatureValid();
    }
    Counters* counters = nullptr;
    uint32_t value = 0;
    std::vector<uint8_t> blob;
    bool sealWithChecksum = false;
};

class KeyedPacket : public CUPacket {
public:
    // The two bytes of this code differ, so a swapped byte order in the header would show.
    KeyedPacket() : CUPacket(0x1234) {}
    void Serialize(COSmartStream& out) override { out.WriteWord(7); }
    bool Deserialize(CISmartStream& in) override { return in.ReadWord() == 7 && in.IsSignatureValid(); }
};

// Copies the frame, so the bytes can still be compared after the packet has been released.
std::vector<uint8_t> Frame(const CPacketCore& p) {
    return {p.GetFrameBuffer(), p.GetFrameBuffer() + p.GetFrameLength()};
}

std::vector<uint8_t> Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

class ScopedTicks {
public:
    explicit ScopedTicks(uint32_t ticks) {
        clock_.ticks = ticks;
        plat::SetClock(&clock_);
    }
    // Runs before clock_ is destroyed, so the platform is not left pointing at a dead clock.
    ~ScopedTicks() { plat::SetClock(nullptr); }

private:
    plat::ManualClock clock_;
};

TEST(Packet, BodylessPacketsAreTheirExactFrames) {
    const ScopedTicks ticks(0x00C0FFEE);
    // A drawn key is the tick count XOR a fixed mask, so holding the ticks still makes it
    // computable here.
    const uint32_t key = 0x00C0FFEEu ^ quor::constants::kSealDefaultKeyMask;
    struct Case {
        CSPacket* packet;
        const char* head;
    };
    // The head is two 16-bit numbers, high byte first: body length 0x0010, the 16 bytes of an
    // empty container, then code 1 or 2.
    for (const Case c : {Case{new CHelloPacket, "00 10 00 01"}, Case{new CCloseConnectionPacket, "00 10 00 02"}}) {
        c.packet->AddRef();
        // An empty sealed container: rest length 12, scrambled (flag 2), nothing plain, signature 0.
        std::vector<uint8_t> expected = Hex(c.head);
        for (uint8_t b : Hex("18 00 00 0c 02 00 00 00")) expected.push_back(b);
        for (uint8_t b : Be32(key)) expected.push_back(b);
        for (uint8_t b : Hex("00 00 00 00")) expected.push_back(b);
        EXPECT_EQ(c.packet->GetFrameLength(), 20u);
        EXPECT_BYTES(Frame(*c.packet), expected);
        // One release for the reference added above, one for the creator's.
        c.packet->Release();
        c.packet->Release();
    }
}

TEST(Packet, ReferenceCountTable) {
    // The total covers the whole process, so it is compared with its value at the start and not
    // with zero.
    const int32_t liveBefore = CSPacket::GetLiveCount();
    Counters counters;
    auto* p = new CountingPacket(&counters);
    EXPECT_EQ(CSPacket::GetLiveCount(), liveBefore + 1);
    // An absolute number, so a CountingPacket leaked by an earlier test would show here.
    EXPECT_EQ(CSPacket::GetLiveCount(CountingPacket::kCode), 1);
    EXPECT_EQ(p->GetRefCount(), 1u);  // the creator's
    EXPECT_FALSE(p->IsFramed());
    EXPECT_EQ(p->GetFrameBuffer(), nullptr);

    p->value = 0x11111111;
    p->sealWithChecksum = true;
    p->AddRef();  // the transport's: builds the image
    EXPECT_EQ(counters.serialized, 1);
    ASSERT_TRUE(p->IsFramed());
    const std::vector<uint8_t> image = Frame(*p);
    // Byte 8 is the container's flags byte: 4 bytes of frame header and then 4 of the container
    // come before it.
    EXPECT_EQ(image[8] & kSealChecksum, kSealChecksum);  // the option set inside Serialize

    p->value = 0x22222222;  // too late: the image is already built
    p->AddRef();
    EXPECT_EQ(counters.serialized, 1);
    EXPECT_BYTES(Frame(*p), image);
    CISmartStream in;
    ASSERT_TRUE(in.Open(image.data() + kFrameHeaderSize, image.size() - kFrameHeaderSize));
    EXPECT_EQ(in.ReadDWord(), 0x11111111u);

    // There are three references, the creator's and two added ones, so the packet has to outlive
    // the first two releases.
    p->Release();
    p->Release();
    EXPECT_EQ(counters.destroyed, 0);
    p->Release();
    EXPECT_EQ(counters.destroyed, 1);
    EXPECT_EQ(CSPacket::GetLiveCount(), liveBefore);
    EXPECT_EQ(CSPacket::GetLiveCount(CountingPacket::kCode), 0);

    // Never handed to a transport: the creator's release deletes it without framing.
    p = new CountingPacket(&counters);
    p->Release();
    EXPECT_EQ(counters.destroyed, 2);
    EXPECT_EQ(counters.serialized, 1);

    // A received packet that its owner keeps survives the receive queue's release.
    p = new CountingPacket(&counters);
    p->AddRef();
    p->Release();
    EXPECT_EQ(counters.destroyed, 2);
    p->Release();
    EXPECT_EQ(counters.destroyed, 3);
}

TEST(Packet, ConcurrentReferencesFrameOnceAndFreeOnce) {
    Counters counters;
    for (int round = 0; round < 50; ++round) {
        auto* p = new CountingPacket(&counters);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                // The threads are held here until all four exist, so that their first AddRef calls
                // can collide.
                while (!go.load()) {
                }
                for (int i = 0; i < 100; ++i) {
                    // The creator's reference is kept until after the join, so these pairs cannot
                    // free the packet, and one image serves all 400 of them.
                    p->AddRef();
                    // Every holder finds the image complete.
                    if (p->GetFrameLength() != 4 + 16 + 4) std::abort();
                    p->Release();
                }
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        p->Release();
    }
    EXPECT_EQ(counters.serialized, 50);
    EXPECT_EQ(counters.destroyed, 50);
}

// A Serialize that throws leaves the packet unframed, and the next reference builds the image.
TEST(Packet, FramingThatThrowsIsTriedAgain) {
    struct FailingOncePacket : CountingPacket {
        void Serialize(COSmartStream& out) override {
            if (!failed) {
                // Set before the throw, so the next framing goes on to the real Serialize.
                failed = true;
                throw std::runtime_error("no room");
            }
            CountingPacket::Serialize(out);
        }
        bool failed = false;
    };
    auto* p = new FailingOncePacket;
    EXPECT_THROW(p->AddRef(), std::runtime_error);
    EXPECT_FALSE(p->IsFramed());
    p->AddRef();
    EXPECT_TRUE(p->IsFramed());
    // Three releases, because the AddRef that threw had counted its reference all the same: the
    // creator's, that one and the successful one.
    p->Release();
    p->Release();
    p->Release();
}

TEST(Packet, BodyLongerThanAReceiverTakesIsNeverFramed) {
    struct Case {
        std::size_t blob;
        uint32_t compress;
        bool framed;
    };
    // 16 header bytes + 4 (dword) + 4 (blob length) + the blob against the 65531 bytes a receiver takes
    // (its 65535-byte buffer less the frame header): 65507 is the largest blob that fits.
    for (const Case c : {Case{65507, 0, true}, Case{65508, 0, false}, Case{65511, 0, false}, Case{100000, 1, true}}) {
        SCOPED_TRACE(c.blob);
        auto* p = new CountingPacket;
        p->blob.assign(c.blob, 0x5A);
        p->compress = c.compress;
        p->AddRef();
        EXPECT_EQ(p->IsFramed(), c.framed);
        if (c.framed) {
            const uint32_t body = p->GetFrameLength() - kFrameHeaderSize;
            // The first two bytes are the length, high byte first: a body of 65531 gives FF and
            // FB.
            EXPECT_EQ(p->GetFrameBuffer()[0] << 8 | p->GetFrameBuffer()[1], int(body));
        } else {
            EXPECT_EQ(p->GetFrameBuffer(), nullptr);
            EXPECT_EQ(p->GetFrameLength(), 0u);
        }
        // A reference that could not build a frame still counts, so both releases are due in the
        // unframed rows as well.
        p->Release();
        p->Release();
    }
}

TEST(Packet, ALargeBodyIsFramedInTheBlockTheLastOneGaveBack) {
    // The address of the previous round's frame, null in the first round. Its packet is gone by
    // then, so it is compared and not read through.
    const uint8_t* block = nullptr;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* p = new CountingPacket;
        p->value = uint32_t(round);
        p->blob.assign(60000, uint8_t(round));
        p->AddRef();
        ASSERT_TRUE(p->IsFramed());
        if (block) {
            EXPECT_EQ(p->GetFrameBuffer(), block);
        }
        block = p->GetFrameBuffer();
        // The image is this packet's, whatever the block held before.
        CISmartStream in;
        ASSERT_TRUE(in.Open(block + kFrameHeaderSize, p->GetFrameLength() - kFrameHeaderSize));
        EXPECT_EQ(in.ReadDWord(), uint32_t(round));
        uint32_t length = 60000;
        const uint8_t* bytes = in.ReadBlob(nullptr, length);
        ASSERT_EQ(length, 60000u);
        // The fill byte is the round number, so bytes left at the end of the block by the round
        // before would show.
        EXPECT_EQ(bytes[59999], uint8_t(round));
        EXPECT_TRUE(in.IsSignatureValid());
        // These two releases free the packet and give its block back; without them the next round
        // could not get the same address.
        p->Release();
        p->Release();
    }
}

TEST(Packet, ClassRecords) {
    // Lives on the stack, so it must not be released: the last release deletes the packet.
    CHelloPacket hello;
    EXPECT_TRUE(hello.IsKindOf(&CSPacket::classInfo));
    EXPECT_TRUE(hello.IsKindOf(&CRTCIObject::classInfo));
    EXPECT_TRUE(hello.IsKindOf(&CHelloPacket::classInfo));
    EXPECT_FALSE(hello.IsKindOf(&CCloseConnectionPacket::classInfo));
    EXPECT_EQ(hello.GetRuntimeClass(), &CHelloPacket::classInfo);
    EXPECT_EQ(CHelloPacket::classInfo.baseClass, &CSPacket::classInfo);
    EXPECT_EQ(CSPacket::classInfo.CreateObject(), nullptr);  // abstract
    EXPECT_EQ(CRTCIObject::classInfo.CreateObject(), nullptr);

    CRTCIObject* made = CCloseConnectionPacket::classInfo.CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), &CCloseConnectionPacket::classInfo);
    auto* packet = static_cast<CCloseConnectionPacket*>(made);
    EXPECT_EQ(packet->code, 2u);
    EXPECT_EQ(packet->releaseOnPop, 1u);
    // Scrambling on with compression and checksum off is what gives the bodyless frames their
    // flags value of 2.
    EXPECT_EQ(packet->scramble, 1u);
    EXPECT_EQ(packet->compress, 0u);
    EXPECT_EQ(packet->checksum, 0u);
    EXPECT_EQ(packet->sendDeadline, 0u);
    packet->Release();
}

TEST(Packet, LiveCountsOfCodesOutsideTheTable) {
    const int32_t before = CSPacket::GetLiveCount();
    struct Far : CSPacket {
        Far() : CSPacket(5000) {}
        void Serialize(COSmartStream&) override {}
        bool Deserialize(CISmartStream&) override { return true; }
    };
    auto* p = new Far;
    EXPECT_EQ(CSPacket::GetLiveCount(), before + 1);
    // The packet is alive and in the total, but the count by code does not reach 5000 and reads 0.
    EXPECT_EQ(CSPacket::GetLiveCount(5000), 0);
    p->Release();
    EXPECT_EQ(CSPacket::GetLiveCount(), before);
}

TEST(Packet, AuthPacketsSealWithTheirKeyAndServerPacketsWithAFreshOne) {
    const ScopedTicks ticks(1000);
    auto* u = new KeyedPacket;
    u->key = 0xA1B2C3D4;
    u->AddRef();
    std::vector<uint8_t> frame = Frame(*u);
    ASSERT_EQ(frame.size(), 4u + 16 + 2);
    // 0x0012 is 18, the 16 container bytes and the 2 of the word; the code 0x1234 follows.
    EXPECT_BYTES(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), Hex("00 12 12 34"));
    // The key starts 8 bytes into the container, which is byte 12 of the frame.
    EXPECT_BYTES(std::vector<uint8_t>(frame.begin() + 12, frame.begin() + 16), Be32(0xA1B2C3D4));
    CISmartStream in;
    ASSERT_TRUE(in.Open(frame.data() + 4, frame.size() - 4));
    EXPECT_TRUE(u->Deserialize(in));
    u->Release();
    u->Release();

    auto* s = new CHelloPacket;
    s->key = 0xA1B2C3D4;  // ignored: server packets always draw a key
    s->AddRef();
    frame = Frame(*s);
    EXPECT_BYTES(std::vector<uint8_t>(frame.begin() + 12, frame.begin() + 16),
                 Be32(1000u ^ quor::constants::kSealDefaultKeyMask));
    s->Release();
    s->Release();
}

}  // namespace
