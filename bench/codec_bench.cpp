// The declared codec beside protobuf 3 on the same data: a friend list (CZTFriendInfo, every field;
// logins of 31 units, status texts of 63) and the same list as a protobuf message whose texts are
// the same UTF-16LE bytes. Each pair runs over 10, 50 and 1000 records; items per second is records,
// so the cost per record at 1000 reads against the one at 10.
//   Encode      into a reused buffer (our stream rewound, protobuf's string reused)
//   Decode      into a new object from one encoded buffer
//   Both        a new buffer and a new object each time, as a call does
//   BothReused  one buffer and one target object for every round
// The process keeps freed heap memory as our programs do (--default_heap: the C library's default);
// "faults" is the minor page faults per round, which show the heap handing pages back and taking
// them again; "cpu_ns_per_item" is per round too. The last lines give each pair's ratio of CPU time
// (the thread's own, steadier than the wall clock on a loaded machine) and the cost per record of
// the 1000-record round trip beside the one at 10.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <friend_list.pb.h>  // generated in the build tree from bench/friend_list.proto
#include "serial/records/friend.h"
#include "bench/process_cpu.h"
#include "bench/program_heap.h"
#include "serial/simple_stream.h"

namespace {

std::u16string Units(const char16_t* stem, size_t length, uint32_t i) {
    std::u16string text(stem);
    text += char16_t(u'0' + i % 10);
    while (text.size() < length) text += char16_t(u'a' + text.size() % 26);
    text.resize(length);
    return text;
}

CZTFriendList OurList(uint32_t count) {
    CZTFriendList list;
    for (uint32_t i = 0; i < count; ++i) {
        CZTFriendInfo& f = list.friends.emplace_back();
        f.szLoginID = Units(u"login", 31, i).c_str();
        f.userKey = 0x1000000000ull + i;
        f.flags = 0x20 | (i & 3);
        f.Word = Units(u"status of the day ", 63, i).c_str();
        f.status = 10 + i % 3;
        f.localAddress = 0x0A000001 + i;
        f.virtualAddress = 0xC0A80001 + i;
        f.sessionPort = uint16_t(40000 + i);
        f.date.wYear = 2026, f.date.wMonth = 12, f.date.wDay = uint16_t(1 + i % 28);
        f.dateFlag = 1;
        f.key.oidFriend = 0x2000000000ull + i;
        f.key.keyOwner = {0x10002, i + 1};
        f.key.keyVirtual = {0x10002, i + 7};
        f.szNickName = Units(u"Nick ", 20, i).c_str();
        f.position = Units(u"Server 3, town square ", 30, i).c_str();
        f.virtualFlag = 1;
        f.level = 40 + i % 60;
        f.fourthText = Units(u"guild ", 12, i).c_str();
    }
    return list;
}

template <uint32_t N>
std::string Bytes(const CZTFixedString<N>& text) {
    return {reinterpret_cast<const char*>(text.view().data()), text.view().size() * 2};
}

quorbench::FriendList ProtoList(const CZTFriendList& ours) {
    quorbench::FriendList list;
    for (const CZTFriendInfo& f : ours.friends) {
        quorbench::FriendInfo& p = *list.add_friends();
        p.set_login(Bytes(f.szLoginID));
        p.set_user_key(f.userKey);
        p.set_flags(f.flags);
        p.set_word(Bytes(f.Word));
        p.set_status(f.status);
        p.set_local_address(f.localAddress);
        p.set_virtual_address(f.virtualAddress);
        p.set_session_port(f.sessionPort);
        p.set_year(f.date.wYear);
        p.set_month(f.date.wMonth);
        p.set_day(f.date.wDay);
        p.set_date_flag(f.dateFlag);
        p.set_friend_oid(f.key.oidFriend);
        p.set_owner_game(f.key.keyOwner.uGameCode);
        p.set_owner_vid(f.key.keyOwner.uVirtualIDcode);
        p.set_virtual_game(f.key.keyVirtual.uGameCode);
        p.set_virtual_vid(f.key.keyVirtual.uVirtualIDcode);
        p.set_nick_name(Bytes(f.szNickName));
        p.set_position(Bytes(f.position));
        p.set_virtual_flag(f.virtualFlag);
        p.set_level(f.level);
        p.set_meta_data(Bytes(f.metaData));
        p.set_fourth_text(Bytes(f.fourthText));
    }
    return list;
}

void Count(benchmark::State& state, const qbench::ProcessCpu& cost) {
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    cost.Report(state, int64_t(state.iterations()));  // per round
}

void BM_OursEncode(benchmark::State& state) {
    const CZTFriendList source = OurList(uint32_t(state.range(0)));
    CZTSimpleStream stream;
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        stream.Rewind(true);
        benchmark::DoNotOptimize(source.Encode(stream));
    }
    Count(state, cost);
}

void BM_ProtoEncode(benchmark::State& state) {
    const quorbench::FriendList source = ProtoList(OurList(uint32_t(state.range(0))));
    std::string bytes;
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.SerializeToString(&bytes));
    }
    Count(state, cost);
}

void BM_OursDecode(benchmark::State& state) {
    const CZTFriendList source = OurList(uint32_t(state.range(0)));
    CZTSimpleStream stream;
    source.Encode(stream);
    {
        stream.Rewind(false);
        CZTFriendList check;
        if (!check.Decode(stream) || !(check == source)) state.SkipWithError("the list does not round-trip");
    }
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        stream.Rewind(false);
        CZTFriendList target;
        benchmark::DoNotOptimize(target.Decode(stream));
    }
    Count(state, cost);
}

void BM_ProtoDecode(benchmark::State& state) {
    const quorbench::FriendList source = ProtoList(OurList(uint32_t(state.range(0))));
    const std::string bytes = source.SerializeAsString();
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        quorbench::FriendList target;
        benchmark::DoNotOptimize(target.ParseFromString(bytes));
    }
    Count(state, cost);
}

void BM_OursBoth(benchmark::State& state) {
    const CZTFriendList source = OurList(uint32_t(state.range(0)));
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        CZTSimpleStream stream;
        source.Encode(stream);
        stream.Rewind(false);
        CZTFriendList target;
        benchmark::DoNotOptimize(target.Decode(stream));
    }
    Count(state, cost);
}

void BM_ProtoBoth(benchmark::State& state) {
    const quorbench::FriendList source = ProtoList(OurList(uint32_t(state.range(0))));
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        std::string bytes;
        source.SerializeToString(&bytes);
        quorbench::FriendList target;
        benchmark::DoNotOptimize(target.ParseFromString(bytes));
    }
    Count(state, cost);
}

void BM_OursBothReused(benchmark::State& state) {
    const CZTFriendList source = OurList(uint32_t(state.range(0)));
    CZTSimpleStream stream;
    CZTFriendList target;
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        stream.Rewind(true);
        source.Encode(stream);
        stream.Rewind(false);
        benchmark::DoNotOptimize(target.Decode(stream));
    }
    Count(state, cost);
}

void BM_ProtoBothReused(benchmark::State& state) {
    const quorbench::FriendList source = ProtoList(OurList(uint32_t(state.range(0))));
    std::string bytes;
    quorbench::FriendList target;
    const qbench::ProcessCpu cost;
    for (auto _ : state) {
        source.SerializeToString(&bytes);
        benchmark::DoNotOptimize(target.ParseFromString(bytes));
    }
    Count(state, cost);
}

#define PAIR(name) \
    BENCHMARK(BM_Ours##name)->Arg(10)->Arg(50)->Arg(1000); \
    BENCHMARK(BM_Proto##name)->Arg(10)->Arg(50)->Arg(1000)
PAIR(Encode);
PAIR(Decode);
PAIR(Both);
PAIR(BothReused);

void PrintSummary(const bench::SummaryReporter& runs) {
    const auto ratio = [&](const char* pair, int records) {
        const std::string arg = "/" + std::to_string(records);
        const double ours = runs.CpuSeconds(std::string("BM_Ours") + pair + arg);
        const double proto = runs.CpuSeconds(std::string("BM_Proto") + pair + arg);
        return ours > 0 && proto > 0 ? ours / proto : 0.0;
    };
    const struct {
        const char* pair;
        const char* what;
    } pairs[] = {{"BothReused", "buffer and target reused (aim at most 1.0x)"},
                 {"Both", "a fresh buffer and target"},
                 {"Encode", "encode"},
                 {"Decode", "decode"}};
    for (const auto& p : pairs)
        std::printf("codec: %s %.2fx, %.2fx, %.2fx protobuf at 10, 50, 1000 records\n", p.what, ratio(p.pair, 10),
                    ratio(p.pair, 50), ratio(p.pair, 1000));
    const double at10 = runs.CpuSeconds("BM_OursBoth/10") / 10, at1000 = runs.CpuSeconds("BM_OursBoth/1000") / 1000;
    if (at10 > 0 && at1000 > 0)
        std::printf("codec: the 1000-record round trip %.0f us, %.2fx the cost per record at 10 (aim at most 1.2x), "
                    "%.1f page faults per round\n",
                    at1000 * 1000 * 1e6, at1000 / at10, runs.Counter("BM_OursBoth/1000", "faults"));
}

}  // namespace

QBENCH_MAIN_WITH_PROGRAM_HEAP_AND_SUMMARY(PrintSummary)
