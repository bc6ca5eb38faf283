// Parsing a web-service reply (a page of 50 notes, about 25 KB) beside widening the same bytes to
// UTF-16, which is the first thing the parse does: the ratio is the cost of the tree itself.
#include <benchmark/benchmark.h>

#include <string>

#include "infra/simple_xml.h"
#include "platform/codepage.h"

namespace {

std::string NotePage() {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><ErrorInfo><n4ErrorCode>0</n4ErrorCode></ErrorInfo>"
                    "<GetReceivedNoteList_GetList>";
    for (int i = 0; i < 50; ++i) {
        s += "<Note><oidNoteSN>" + std::to_string(100000 + i) + "</oidNoteSN><Type>1</Type><SubType>0</SubType>"
             "<dateCreate>2012-03-09 14:03:07</dateCreate><IsRead>True</IsRead><IsSend>False</IsSend>"
             "<Message>Hello &amp; welcome, see you at 8 &lt;tonight&gt; \xC3\xA9t\xC3\xA9</Message>"
             "<Argument></Argument><CharacterIDFrom>Someone" + std::to_string(i) + "</CharacterIDFrom>"
             "<maskGameCodeFrom>65537</maskGameCodeFrom><oidCharacterSNFrom>42</oidCharacterSNFrom></Note>";
    }
    return s + "</GetReceivedNoteList_GetList></r>";
}

void BM_ParseNotePage(benchmark::State& state) {
    const std::string doc = NotePage();
    CSimpleXmlParser parser;
    for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_WidenNotePage(benchmark::State& state) {
    const std::string doc = NotePage();
    for (auto _ : state) benchmark::DoNotOptimize(plat::CodePageToUtf16(plat::kCpAcp, doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

BENCHMARK(BM_ParseNotePage);
BENCHMARK(BM_WidenNotePage);

}  // namespace

BENCHMARK_MAIN();
