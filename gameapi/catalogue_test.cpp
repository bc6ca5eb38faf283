// The catalogue of the game-side API as one table: every operation sends the call of its code with
// the request fields it must (compared as the encoded request bytes, so a wrong code, field, order,
// constant or mask fails the row), and returns and copies out what the fake bridge answered.
#include <algorithm>

#include "gameapi/gameapi_testing.h"

namespace gameapi_test {
namespace {

std::vector<CatalogueRow> AllRows() {
    std::vector<CatalogueRow> rows;
    for (auto area : {CoreRows, ProfileRows, SocialRows, UtilityRows, SessionRows, HandleRows}) {
        std::vector<CatalogueRow> more = area();
        rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return rows;
}

class Catalogue : public BridgeTest, public ::testing::WithParamInterface<CatalogueRow> {};

TEST_P(Catalogue, SendsItsRequestAndCopiesItsReplyOut) {
    const CatalogueRow& row = GetParam();
    fake_bridge::SetHandler([&row](uint32_t, CZTFunc* call) {
        if (call) row.reply(*call);
        return 1;
    });
    row.run();
    std::unique_ptr<CZTFunc> expected = row.expected();
    ASSERT_NE(expected, nullptr);
    const std::vector<uint8_t> payload = RequestPayload(*expected);
    // A row may run its operation more than once; every run sends the same call.
    const std::vector<fake_bridge::Request> requests = fake_bridge::Requests();
    ASSERT_FALSE(requests.empty());
    for (const fake_bridge::Request& request : requests) {
        EXPECT_EQ(request.code, row.code);
        EXPECT_EQ(request.cryptorVersion, 1);
        EXPECT_EQ(request.payload, payload);
    }
    EXPECT_EQ(fake_bridge::BlocksOutstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Api, Catalogue, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<CatalogueRow>& info) { return info.param.name; });

TEST(CatalogueTable, NamesEachOperationOnce) {
    std::vector<std::string> names;
    for (const CatalogueRow& row : AllRows()) names.push_back(row.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace gameapi_test
