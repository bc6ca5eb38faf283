// The game-information calls as the dispatcher answers them: the games of a region before and after
// the initialization, and a game's servers and names, which only a code of the table itself has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/game.h"
#include "client/client_object.h"
#include "config/config_testing.h"

namespace {

constexpr uint32_t kAshes = 0x001200B;        // one named server
constexpr uint32_t kAshesJp = 0x101200B;      // eleven servers
constexpr uint32_t kLancers = 0x0012009;      // no servers
constexpr uint32_t kUnknown = 0x001200C;      // resolves to the region's portal entry, which is no answer
constexpr uint32_t kRallyRu = 0x3012101;      // the one supported game of region 0x301

class GameInfoCallsTest : public qtest::ConfigTest {
protected:
    template <class Call>
    uint32_t Answer(CZTClientObject& client, Call& call) {
        call.replyResult = 0xDEAD;
        EXPECT_EQ(client.CallZTFunc(call), 1);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }
    std::vector<uint32_t> SupportedGames(CZTClientObject& client) {
        CZTGetSupportGameListFunc call;
        EXPECT_EQ(Answer(client, call), 1u);
        std::vector<uint32_t> codes;
        for (const CZTGameCode& code : call.gameCodes) codes.push_back(code.uGameCode);
        return codes;
    }
};

TEST_F(GameInfoCallsTest, SupportedGamesOfTheRegionAndTheRunningGame) {
    const std::vector<uint32_t> region1 = {0x0010000, kLancers, kAshes, 0x0012101, 0x001220F, 0x0017010};
    struct Case {
        const char* what;
        uint32_t initialize;  // 0: not initialized
        std::vector<uint32_t> codes;
    };
    for (const Case& c : {
             Case{"before the initialization: the current region's", 0, {kRallyRu}},
             Case{"the game code's region, not the current one", kAshes, region1},
             Case{"a running game the table does not list comes last", 0x3012207, {kRallyRu, 0x3012207}},
             Case{"the messenger's own code is no game", 0x3010001, {kRallyRu}},
         }) {
        SCOPED_TRACE(c.what);
        CZTClientObject client;  // made at the first call, before a host names its pair
        SetPair(0x301, 0);
        if (c.initialize != 0) client.Initialize(c.initialize, 0);
        EXPECT_EQ(SupportedGames(client), c.codes);
    }
}

TEST_F(GameInfoCallsTest, ServersAndNamesOnlyForACodeOfTheTable) {
    CZTClientObject client;  // these pass the gate uninitialized

    CZTGetGameServerListFunc many(kAshesJp), none(kLancers), unknown(kUnknown);
    EXPECT_EQ(Answer(client, many), 1u);
    std::vector<uint32_t> codes;
    for (const CZTGameServerCode& code : many.serverCodes) codes.push_back(code.uServerCode);
    EXPECT_EQ(codes, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 21}));
    EXPECT_EQ(Answer(client, none), 1u);
    EXPECT_TRUE(none.serverCodes.empty());
    EXPECT_EQ(Answer(client, unknown), 0u);
    EXPECT_TRUE(unknown.serverCodes.empty());

    struct Case {
        uint32_t game;
        uint32_t result;
        std::u16string full, shortName, title;
    };
    for (const Case& c : {
             Case{kAshes, 1, u"Realm of Ashes", u"Ashes", u"캐릭터명"},
             Case{kUnknown, 0, u"", u"", u""},
         }) {
        SCOPED_TRACE(c.game);
        CZTGetGameFullNameFunc full(c.game);
        CZTGetGameShortNameFunc shortName(c.game);
        CZTGetGameFriendTitleFunc title(c.game);
        EXPECT_EQ(Answer(client, full), c.result);
        EXPECT_EQ(full.name.view(), c.full);
        EXPECT_EQ(Answer(client, shortName), c.result);
        EXPECT_EQ(shortName.name.view(), c.shortName);
        EXPECT_EQ(Answer(client, title), c.result);
        EXPECT_EQ(title.name.view(), c.title);
    }

    struct ServerCase {
        uint32_t game, server, result;
        std::u16string name;
    };
    for (const ServerCase& c : {
             ServerCase{kAshesJp, 21, 1, u"Vela"},
             ServerCase{kAshesJp, 7, 1, u""},  // a server the game does not name
             ServerCase{kUnknown, 1, 0, u""},
         }) {
        SCOPED_TRACE(c.server);
        CZTGetGameServerNameFunc call(c.game, c.server);
        EXPECT_EQ(Answer(client, call), c.result);
        EXPECT_EQ(call.serverName.view(), c.name);
    }
}

}  // namespace
