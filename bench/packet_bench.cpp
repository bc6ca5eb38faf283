// A typical packet body declared by its fields beside the same body written and read by hand over
// the smart streams: integers, a bounded and a whole text, a counted list, a record and a blob.
// Each round writes the body, seals it (scrambled, as sent), opens it and reads it into a fresh packet.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "testpeers/test_packets.h"

namespace {

// The test peers' typical packet, declared by its fields.
using DeclaredPacket = qpeer::TestMixedPacket;
using qpeer::TestMember;

// The same members, written and read by hand.
class HandPacket : public DeclaredPacket {
public:
    void Serialize(COSmartStream& out) override {
        out.WriteDWord(sessionId);
        out.WriteString(sender.view());
        out.WriteString(std::u16string_view(message));
        out.WriteWord(uint16_t(members.size()));
        for (const TestMember& m : members) {
            out.WriteDWord(m.gameCode);
            out.WriteByte(m.state);
        }
        CZTSimpleStream frame;
        category.Encode(frame);
        out.WriteBlob(frame.GetFrame(), frame.GetFrameSize());
        out.WriteBlob(extra.data(), uint32_t(extra.size()));
        out.WriteWord(version);
        if (version >= 2) out.WriteQWord(stamp);
    }

    bool Deserialize(CISmartStream& in) override {
        sessionId = in.ReadDWord();
        in.ReadString(sender.GetBuffer(), 32);
        in.ReadString(message);
        const uint16_t count = in.ReadWord();
        members.clear();
        for (uint16_t i = 0; i < count && i < 64 && in.RemainingLength() > 0; ++i) {
            TestMember& m = members.emplace_back();
            m.gameCode = in.ReadDWord();
            m.state = in.ReadByte();
        }
        uint32_t length = UINT32_MAX;
        const uint8_t* bytes = in.ReadBlob(nullptr, length);
        CZTSimpleStream frame;
        if (bytes && frame.SetFrame(bytes, length, true) == 1) category.Decode(frame);
        extra.resize(256);
        length = 256;
        in.ReadBlob(extra.data(), length);
        extra.resize(length);
        version = in.ReadWord();
        if (version >= 2) stamp = in.ReadQWord();
        return in.IsSignatureValid();
    }
};

template <class P>
void SetBody(P& b) {
    b.sessionId = 0x12345678;
    b.sender.Assign(std::u16string_view(u"a friend's nickname"));
    b.message = u"see you in the guild hall after the raid, bring the spare keys";
    for (uint32_t i = 0; i < 8; ++i) b.members.push_back(TestMember{1000 + i, uint8_t(i)});
    b.category.categoryCode = 3;
    b.category.name.Assign(std::u16string_view(u"raid group"));
    b.extra.assign(64, 0x5A);
    b.version = 2;
    b.stamp = 0x0102030405060708;
}

template <class P>
void RoundTrip(benchmark::State& state) {
    P source;
    SetBody(source);
    size_t sealed = 0;
    for (auto _ : state) {
        COSmartStream out;
        source.Serialize(out);
        out.Seal(false, false, true, 1);
        sealed = out.GetSealedLength();
        CISmartStream in;
        in.Open(out.GetSealedBuffer(), out.GetSealedLength());
        P target;
        if (!target.Deserialize(in)) state.SkipWithError("body refused");
        benchmark::DoNotOptimize(target.stamp);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sealed));
}

void BM_DeclaredPacketRoundTrip(benchmark::State& state) { RoundTrip<DeclaredPacket>(state); }
void BM_HandWrittenPacketRoundTrip(benchmark::State& state) { RoundTrip<HandPacket>(state); }

BENCHMARK(BM_DeclaredPacketRoundTrip);
BENCHMARK(BM_HandWrittenPacketRoundTrip);

}  // namespace

BENCHMARK_MAIN();
