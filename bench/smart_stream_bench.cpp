// Smart streams on their hot paths, each beside a baseline doing the bare work: a packet body of mixed
// values written and sealed beside a memcpy of the same bytes, opened and read beside a memcpy back,
// and a large data file written and sealed with compression beside a vector and zlib alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "infra/smart_stream.h"

namespace {

// About 1 KiB: the size of a typical server packet body.
void WriteBody(COSmartStream& out) {
    for (uint32_t i = 0; i < 16; ++i) {
        out.WriteDWord(i);
        out.WriteQWord(0x0102030405060708ull * i);
        out.WriteWord(static_cast<uint16_t>(i));
        out.WriteByte(static_cast<uint8_t>(i));
        out.WriteString(u"a friend's nickname", 32);
    }
}

std::vector<uint8_t> SealedBody() {
    COSmartStream out;
    WriteBody(out);
    out.Seal(false, false, true, 1);
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

void BM_WriteAndSealBody(benchmark::State& state) {
    for (auto _ : state) {
        COSmartStream out;
        WriteBody(out);
        out.Seal(false, false, true, 1);
        benchmark::DoNotOptimize(out.GetSealedBuffer());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SealedBody().size()));
}

void BM_MemcpyBody(benchmark::State& state) {
    const auto sealed = SealedBody();
    for (auto _ : state) {
        std::vector<uint8_t> copy(sealed.size());
        std::memcpy(copy.data(), sealed.data(), sealed.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sealed.size()));
}

void BM_OpenAndReadBody(benchmark::State& state) {
    const auto sealed = SealedBody();
    char16_t text[32];
    for (auto _ : state) {
        CISmartStream in;
        in.Open(sealed.data(), sealed.size());
        for (int i = 0; i < 16; ++i) {
            benchmark::DoNotOptimize(in.ReadDWord());
            benchmark::DoNotOptimize(in.ReadQWord());
            benchmark::DoNotOptimize(in.ReadWord());
            benchmark::DoNotOptimize(in.ReadByte());
            in.ReadString(text, 32);
        }
        benchmark::DoNotOptimize(in.IsSignatureValid());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sealed.size()));
}

// A 1 MiB data file written value by value and sealed with compression.
void BM_SealLargeCompressed(benchmark::State& state) {
    for (auto _ : state) {
        COSmartStream out;
        for (uint32_t i = 0; i < 256 * 1024; ++i) out.WriteDWord(i & 0xff);
        out.Seal(true, true, true, 1);
        benchmark::DoNotOptimize(out.GetSealedBuffer());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024);
}

// The same bytes appended to a vector and compressed by zlib alone.
void BM_VectorAndCompress2Large(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> plain;
        for (uint32_t i = 0; i < 256 * 1024; ++i) plain.insert(plain.end(), {static_cast<uint8_t>(i), 0, 0, 0});
        std::vector<uint8_t> packed(compressBound(plain.size()));
        uLongf size = packed.size();
        compress2(packed.data(), &size, plain.data(), plain.size(), 5);
        benchmark::DoNotOptimize(adler32(0, plain.data(), static_cast<uInt>(plain.size())));
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024);
}

BENCHMARK(BM_WriteAndSealBody);
BENCHMARK(BM_MemcpyBody);
BENCHMARK(BM_OpenAndReadBody);
BENCHMARK(BM_SealLargeCompressed);
BENCHMARK(BM_VectorAndCompress2Large);

}  // namespace

BENCHMARK_MAIN();
