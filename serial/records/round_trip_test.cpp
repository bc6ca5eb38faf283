// Every record filled with random non-default values survives encode -> decode -> equal; this
// catches read and write order slips that mostly-zero defaults hide.
#include <gtest/gtest.h>

#include "serial/records/game_info.h"
#include "serial/wire_factory.h"
#include "serial/wire_testing.h"

namespace {

using RoundTripRecords = WireList<
    CZTGameCode, CZTGameServerCode, CZTGameInfo, CZTGameListData, CZTConnConfig>;

template <class... Ts>
void RoundTripEach(WireList<Ts...>) {
    (
        [] {
            for (uint64_t seed = 1; seed <= 8; ++seed) {
                Ts record;
                qtest::FillRandomly(record, seed);
                qtest::ExpectRoundTrip(record);
            }
        }(),
        ...);
}

TEST(RecordRoundTrip, RandomValuesSurviveEveryRecord) { RoundTripEach(RoundTripRecords{}); }

}  // namespace
