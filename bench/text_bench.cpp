// UTF-8 -> UTF-16 conversion of a mixed text, ours beside iconv doing the same work.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "platform/text.h"

namespace {

std::string SampleText() {
    std::string s;
    while (s.size() < 64 * 1024) s += "Hello, friend! \xE4\xBD\xA0\xE5\xA5\xBD \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ";
    return s;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string text = SampleText();
    for (auto _ : state) benchmark::DoNotOptimize(plat::Utf8ToUtf16(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    const std::string text = SampleText();
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::u16string out(text.size(), u'\0');
    for (auto _ : state) {
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* o = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * 2;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_Utf8ToUtf16);
BENCHMARK(BM_IconvUtf8ToUtf16);

}  // namespace

BENCHMARK_MAIN();
