// UTF-8 -> UTF-16 conversion of a mixed text, ours beside iconv doing the same work; the lenient
// decoder of XML documents beside the same baseline; a code page by number beside raw iconv.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <span>
#include <string>

#include "infra/text_convert.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace {

std::string SampleText() {
    // Each phrase is 33 bytes and holds sequences of one, two, three and four bytes. It is
    // appended whole, so no sequence is cut at the end: 1986 repeats give 65538 bytes, the first
    // size not below 65536.
    std::string s;
    while (s.size() < 64 * 1024) s += "Hello, friend! \xE4\xBD\xA0\xE5\xA5\xBD \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ";
    return s;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string text = SampleText();
    for (auto _ : state) benchmark::DoNotOptimize(plat::Utf8ToUtf16(text));
    // The rate counts input bytes, so it compares directly with the iconv run over the same text.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    const std::string text = SampleText();
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    // One unit per input byte is enough: sequences of one to three bytes become one unit and four
    // bytes become two.
    std::u16string out(text.size(), u'\0');
    for (auto _ : state) {
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* o = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * 2;
        // Puts the descriptor back in its initial state, so no pass inherits shift state from the
        // one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances both pointers and lowers both counts, which is why all four are set
        // afresh in each pass.
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Utf8ToWideLenient(benchmark::State& state) {
    const std::string text = SampleText();
    for (auto _ : state) benchmark::DoNotOptimize(Utf8ToWide(std::string_view(text)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// A short Shift-JIS text, as the fixed-buffer fields of the value streams hold.
const std::string kShiftJis = "Player \x93\xFA\x96\x7B\x8C\xEA \x83\x65\x83\x58\x83\x67 42";

void BM_CodePage932ToUtf16(benchmark::State& state) {
    // The 23 input bytes become 17 units, as each of the six double-byte characters takes one, so
    // 64 leaves room.
    char16_t out[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(plat::CodePageToUtf16(932, kShiftJis, std::span<char16_t>(out)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kShiftJis.size()));
}

void BM_IconvCp932ToUtf16(benchmark::State& state) {
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    char16_t out[64];
    for (auto _ : state) {
        char* in = const_cast<char*>(kShiftJis.data());
        size_t inLeft = kShiftJis.size();
        char* o = reinterpret_cast<char*>(out);
        // iconv counts bytes, not units: 128 here.
        size_t outLeft = sizeof(out);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &o, &outLeft));
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kShiftJis.size()));
}

BENCHMARK(BM_Utf8ToUtf16);
BENCHMARK(BM_IconvUtf8ToUtf16);
BENCHMARK(BM_Utf8ToWideLenient);
BENCHMARK(BM_CodePage932ToUtf16);
BENCHMARK(BM_IconvCp932ToUtf16);

}  // namespace

BENCHMARK_MAIN();
