// Section encode + decode beside a plain memcpy of the same bytes there and back: a record-sized
// section (~200 bytes, fresh stream per object as every call does) and a 64 KiB blob.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "serial/section.h"
#include "serial/simple_stream.h"

namespace {

// Times what the section codec costs over plain memory copies. Each section benchmark encodes into
// a new stream, turns that stream or its frame into input, and decodes into a target kept outside
// the loop. The memcpy benchmarks move the same number of bytes into a wire buffer and out again,
// with all buffers allocated beforehand, so the gap between the two also holds the stream's
// construction and growth. Encoder and decoder must agree on this tag.
constexpr uint16_t kTag = SectionTag('u', 'i');

// The texts fill 20 and 35 characters, 110 bytes of UTF-16, and the other fields add 73, so 183
// bytes of content go into a section.
struct Record {
    uint32_t id = 0x12345678, gameCode = 0x00010002, level = 42, flags = 7;
    uint64_t serial = 0x0102030405060708;
    char16_t nickName[32] = u"Nickname of a friend";
    char16_t position[64] = u"Somewhere in the world, third shelf";
    uint8_t avatar[48] = {};
    uint8_t status = 3;
};

void EncodeRecord(CZTSimpleStream& stream, const Record& r) {
    CZTSerializableEncoder section(stream, {kTag, 2});
    section.EncodeU32(r.id);
    section.EncodeU32(r.gameCode);
    section.EncodeU8(r.status);
    section.EncodeStringW(r.nickName);
    section.EncodeStringW(r.position);
    section.EncodeU64(r.serial);
    section.EncodeBinary(r.avatar, sizeof r.avatar);
    section.EncodeU32(r.level);
    section.EncodeU32(r.flags);
}

// Fields carry no names here, so the calls must mirror EncodeRecord one by one: status comes third
// on the wire although it is the struct's last member. The limits 32 and 64 are the array lengths
// in characters, not bytes.
bool DecodeRecord(CZTSimpleStream& stream, Record& r) {
    CZTSerializableDecoder section(stream, kTag);
    if (!section.IsAccepted()) return false;
    r.id = section.DecodeU32();
    r.gameCode = section.DecodeU32();
    r.status = section.DecodeU8();
    section.DecodeStringW(r.nickName, 32);
    section.DecodeStringW(r.position, 64);
    r.serial = section.DecodeU64();
    section.DecodeBinary(r.avatar, sizeof r.avatar);
    r.level = section.DecodeU32();
    r.flags = section.DecodeU32();
    return true;
}

// Measured after EncodeRecord has returned and its encoder is gone. A default Record is also what
// the benchmarks send, so the size fits their throughput figures.
uint32_t RecordSectionSize() {
    CZTSimpleStream stream;
    EncodeRecord(stream, Record{});
    return stream.GetPayloadSize();
}

void BM_RecordSection(benchmark::State& state) {
    const Record source;
    Record target;
    for (auto _ : state) {
        CZTSimpleStream stream;
        EncodeRecord(stream, source);
        stream.Rewind(false);
        benchmark::DoNotOptimize(DecodeRecord(stream, target));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * RecordSectionSize());
}

// The record's way through a sealed frame: encode, seal v1, frame, attach (borrowed), unseal, decode.
void BM_RecordFrameV1(benchmark::State& state) {
    const Record source;
    Record target;
    for (auto _ : state) {
        CZTSimpleStream sender;
        EncodeRecord(sender, source);
        sender.Encrypt(1);
        CZTSimpleStream receiver;
        // The frame is borrowed from sender, which therefore has to outlive the decoding; declared
        // first, it is destroyed last.
        receiver.SetFrame(sender.GetFrame(), sender.GetFrameSize(), true);
        benchmark::DoNotOptimize(DecodeRecord(receiver, target));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * RecordSectionSize());
}

void BM_RecordMemcpy(benchmark::State& state) {
    const uint32_t size = RecordSectionSize();
    std::vector<uint8_t> source(size, 0x5A), wire(size), target(size);
    for (auto _ : state) {
        std::memcpy(wire.data(), source.data(), size);
        benchmark::ClobberMemory();
        std::memcpy(target.data(), wire.data(), size);
        benchmark::ClobberMemory();
    }
    // Counts the bytes once although they are copied twice, as the section benchmarks do, so the
    // rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

constexpr size_t kBlob = 64 * 1024;

void BM_BlobSection(benchmark::State& state) {
    std::vector<uint8_t> source(kBlob, 0x5A), target(kBlob);
    for (auto _ : state) {
        CZTSimpleStream stream;
        {
            // The inner block ends the encoder before the rewind, as the return from EncodeRecord
            // does for records.
            CZTSerializableEncoder section(stream, {kTag});
            section.EncodeBinary(source.data(), source.size());
        }
        stream.Rewind(false);
        CZTSerializableDecoder section(stream, kTag);
        benchmark::DoNotOptimize(section.DecodeBinary(target.data(), uint32_t(target.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}

void BM_BlobMemcpy(benchmark::State& state) {
    std::vector<uint8_t> source(kBlob, 0x5A), wire(kBlob), target(kBlob);
    for (auto _ : state) {
        std::memcpy(wire.data(), source.data(), kBlob);
        benchmark::ClobberMemory();
        std::memcpy(target.data(), wire.data(), kBlob);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}

BENCHMARK(BM_RecordSection);
BENCHMARK(BM_RecordFrameV1);
BENCHMARK(BM_RecordMemcpy);
BENCHMARK(BM_BlobSection);
BENCHMARK(BM_BlobMemcpy);

}  // namespace

BENCHMARK_MAIN();
