// Chat messages between two users through the real programs (bench/two_users.h): alice's host calls
// the library, her Quorhost sends the message on the session's route, bob's Quorhost posts it to bob's
// host window. Measured beside one loopback TCP round trip; the program registers the call round
// trip (bench/call_round_trip.h), the other anchor. The aim: a message reaches the peer's window
// within 3x (median) and 6x (90th percentile) of 3 call round trips plus one loopback TCP round trip.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/call_round_trip.h"
#include "bench/raw_tcp.h"
#include "bench/summary_reporter.h"
#include "bench/two_users.h"

namespace bench {

inline constexpr const char* kTcpRoundTrip = "BM_LoopbackTcpRoundTrip";
inline constexpr const char* kChatToWindow = "BM_ChatMessageToPeerWindow";
inline constexpr const char* kChatOneWay = "BM_ChatMessagesOneWay";
inline constexpr uint32_t kChatBatch = 100;
// The aims, as multiples of the anchor.
inline constexpr double kChatMedianAim = 3, kChatP90Aim = 6;
// About what a chat message's packet carries: a short text with its sender and session.
inline constexpr std::size_t kChatSizedBytes = 128;

// The users with their chat session established, or null with the benchmark skipped.
inline TwoUsers* ChatUsers(benchmark::State& state) {
    std::string why;
    TwoUsers* users = TwoUsers::Shared(&why);
    if (users && users->OpenChat(&why)) return users;
    state.SkipWithError(why.c_str());
    return nullptr;
}

// Each iteration one message, timed from alice's send call to bob's window; the median and the 90th
// percentile of those times as counters (microseconds).
inline void BM_ChatMessageToPeerWindow(benchmark::State& state) {
    TwoUsers* users = ChatUsers(state);
    if (!users) return;
    std::vector<double> us;
    for (auto _ : state) {
        int64_t ns = 0;
        std::string why;
        if (!users->Say(1, &ns, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
        us.push_back(double(ns) / 1e3);
    }
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p90_us"] = us[us.size() * 9 / 10];
    state.SetLabel(users->chatRoute());
}

// Messages written back to back, kChatBatch an iteration, each iteration ending once bob's window
// has them all: messages per second one way.
inline void BM_ChatMessagesOneWay(benchmark::State& state) {
    TwoUsers* users = ChatUsers(state);
    if (!users) return;
    for (auto _ : state) {
        std::string why;
        if (!users->Say(kChatBatch, nullptr, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChatBatch);
    state.SetLabel(users->chatRoute());
}

inline void RegisterChatRoad() {
    benchmark::RegisterBenchmark(kTcpRoundTrip, [](benchmark::State& state) {
        qbench::LoopbackTcpRoundTrip(state, kChatSizedBytes);
    })->UseRealTime();
    // A fixed count: one message that stalls half a second would otherwise end the run at one
    // iteration, its time then the median and the 90th percentile.
    benchmark::RegisterBenchmark(kChatToWindow, BM_ChatMessageToPeerWindow)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(1000);
    benchmark::RegisterBenchmark(kChatOneWay, BM_ChatMessagesOneWay)->UseRealTime()->Unit(benchmark::kMillisecond);
}

inline void PrintChatSummary(const SummaryReporter& times) {
    const double call = times.Seconds(kCallRoundTrip) * 1e6;
    const double tcp = times.Seconds(kTcpRoundTrip) * 1e6;
    const double median = times.Counter(kChatToWindow, "median_us");
    const double p90 = times.Counter(kChatToWindow, "p90_us");
    const double rate = times.Counter(kChatOneWay, "items_per_second");
    const TwoUsers* users = TwoUsers::Running();
    const std::string route = users ? users->chatRoute() : "";
    if (median > 0 && call > 0 && tcp > 0) {
        const double aim = 3 * call + tcp;
        std::printf("chat: send call to the peer's window median %.1f us, p90 %.1f us = %.2fx (median) and %.2fx "
                    "(p90) of 3 call round trips + 1 loopback TCP round trip (3 x %.2f + %.2f = %.1f us); aim at "
                    "most %.0fx (median) and %.0fx (p90); route: %s\n",
                    median, p90, median / aim, p90 / aim, call, tcp, aim, kChatMedianAim, kChatP90Aim, route.c_str());
    } else if (median > 0) {
        std::printf("chat: send call to the peer's window median %.1f us, p90 %.1f us (its anchors did not run); "
                    "route: %s\n",
                    median, p90, route.c_str());
    }
    if (rate > 0) std::printf("chat: %.0f messages/s one way, in batches of %u\n", rate, kChatBatch);
}

}  // namespace bench
