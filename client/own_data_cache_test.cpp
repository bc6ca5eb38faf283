// The own data cache against a scripted service: the user data list assembled from pieces, the
// merge rule of the own record, announcements that wait for a window, the login refresh, the reset.
#include "client/own_data_cache.h"

#include <gtest/gtest.h>

#include <map>

#include "calls/configuration.h"
#include "calls/guild.h"
#include "calls/profile.h"
#include "infra/smart_stream.h"
#include "serial/event.h"
#include "serial/events/connection_events.h"

namespace {

// Answers the four fetches as scripted and records what was asked and what was announced.
class FakeService {
public:
    // The result for each call code. A test sets one to 0 to make that call fail.
    std::map<uint32_t, uint32_t> results = {{0x2001, 1}, {0x2002, 1}, {0x7003, 1}, {0x2004, 1}};
    CZTRealUserInfo myInfo;
    CZTGuildListExInfo guilds;
    ConfigSettings config;
    std::vector<uint8_t> userData;
    // Every piece is as large as the call allows unless a test says otherwise, so the number of
    // calls follows from the size of the list.
    uint32_t pieceSize = CZTGetUserDataListFunc::kMaxChunk;
    // Per piece index: a total other than the real one, or a piece size of its own.
    std::map<std::size_t, uint32_t> totalOverride, pieceOverride;
    bool window = false;
    bool attached = true;

    std::vector<uint32_t> calls;
    std::vector<uint32_t> configMasks;
    std::vector<std::pair<uint32_t, uint32_t>> announced;  // (code, value)

    // The functions hold a pointer to this fake, so it must outlive the service made from it. They
    // read its fields when called, so a test may change window or results between passes.
    OwnDataService Service() {
        OwnDataService s;
        s.send = [this](CZTFunc& call) { return Answer(call); };
        s.attached = [this] { return attached; };
        s.hasWindow = [this] { return window; };
        s.broadcast = [this](const CZTEvent& event) {
            uint32_t value = 0;
            if (event.code == 0x1003) value = static_cast<const CZTRefreshEvent&>(event).kind;
            if (event.code == 0x1009) value = static_cast<const CZTRefreshMessageEvent&>(event).kind;
            if (event.code == 0x1001) value = uint32_t(static_cast<const CZTMessengerReplyEvent&>(event).nResultCode);
            // Matches the contract of the real broadcast: without a window nothing is posted, so
            // nothing is recorded.
            if (window) announced.emplace_back(event.code, value);
        };
        return s;
    }

private:
    uint32_t Answer(CZTFunc& call) {
        // Recorded before the result is looked up, so failed calls count too.
        calls.push_back(call.code);
        const uint32_t result = results[call.code];
        // The call is left as it was built, so a test notices if the cache uses the fields of a
        // failed reply.
        if (result == 0) return 0;
        switch (call.code) {
            case 0x2001: static_cast<CZTGetMyInfoFunc&>(call).userInfo = myInfo; break;
            case 0x7003: static_cast<CZTGetMyGuildListExFunc&>(call).guildList = guilds; break;
            case 0x2004: {
                auto& c = static_cast<CZTGetConfigFunc&>(call);
                // The asked mask is noted first, because the assignment below overwrites the
                // call's settings with the scripted ones.
                configMasks.push_back(c.mask);
                static_cast<ConfigSettings&>(c) = config;
                break;
            }
            case 0x2002: {
                auto& c = static_cast<CZTGetUserDataListFunc&>(call);
                // Counts pieces over the life of the fake, not for each refresh. The overrides are
                // keyed by this index, so they fit a fake that serves a single refresh.
                const std::size_t index = pieces_++;
                c.totalSize = totalOverride.count(index) ? totalOverride[index] : uint32_t(userData.size());
                // Clamped to the end of the data, so an offset past it yields an empty piece
                // instead of a read out of bounds.
                const std::size_t from = std::min<std::size_t>(c.offset, userData.size());
                const std::size_t n = pieceOverride.count(index) ? pieceOverride[index]
                                                                 : std::min<std::size_t>(pieceSize, userData.size() - from);
                // An overridden size may exceed the bytes that are left. The piece is filled with
                // zeros first and the copy below stops at the real data.
                c.chunk.assign(n, 0);
                std::copy_n(userData.begin() + std::ptrdiff_t(from), std::min(n, userData.size() - from), c.chunk.begin());
                break;
            }
        }
        return result;
    }
    std::size_t pieces_ = 0;
};

// A sealed stream of about `size` bytes: a marker word and a blob.
std::vector<uint8_t> SealedUserData(std::size_t size) {
    COSmartStream out;
    // Written first, so a loader can show that the stream opened properly by reading a single
    // word.
    out.WriteDWord(0xC0FFEE);
    std::vector<uint8_t> blob(size, 0x5A);
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7);
    out.WriteBlob(blob.data(), uint32_t(blob.size()));
    EXPECT_TRUE(out.Seal(true, false, false, 0));
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

TEST(OwnDataCache, AUserDataListInThreePiecesIsLoadedOnce) {
    FakeService fake;
    fake.userData = SealedUserData(1536 * 1024 - 64);
    // Guards the test itself: with two full pieces or fewer, the three calls expected below would
    // prove nothing.
    ASSERT_GT(fake.userData.size(), 2u * CZTGetUserDataListFunc::kMaxChunk);
    OwnDataCache cache;
    std::vector<uint32_t> markers;
    cache.SetUserDataLoader([&](CISmartStream& stream) { markers.push_back(stream.ReadDWord()); });
    EXPECT_EQ(cache.RefreshUserDataList(fake.Service()), 1);
    EXPECT_EQ(fake.calls, (std::vector<uint32_t>{0x2002, 0x2002, 0x2002}));
    // One marker means the loader ran once, after the last piece, and not for each piece.
    EXPECT_EQ(markers, std::vector<uint32_t>{0xC0FFEE});
    EXPECT_EQ(cache.userDataLoads(), 1u);
}

TEST(OwnDataCache, BadPiecesEndTheRefresh) {
    struct Case {
        const char* why;
        // Both maps are keyed by piece index, counted from 0: pieces {1, 0} makes the second piece
        // empty, and totals at index 0 change the first reply, the one that decides.
        std::map<std::size_t, uint32_t> totals, pieces;
        uint32_t callResult;
        bool attached;
    };
    const uint32_t size = 1200 * 1024;
    for (const Case& c : {
             // Each row stops at a different check, and all of them must return 0 without running
             // the loader: a half-assembled list is never handed on.
             Case{"an empty piece while bytes are missing", {}, {{1, 0}}, 1, true},
             Case{"a piece past the total", {}, {{2, 300 * 1024}}, 1, true},
             Case{"a total beyond the cap", {{0, kMaxUserDataBytes + 1}}, {}, 1, true},
             Case{"the call fails", {}, {}, 0, true},
             Case{"not attached", {}, {}, 1, false},
         }) {
        SCOPED_TRACE(c.why);
        FakeService fake;
        fake.userData = SealedUserData(size);
        fake.totalOverride = c.totals;
        fake.pieceOverride = c.pieces;
        fake.results[0x2002] = c.callResult;
        fake.attached = c.attached;
        OwnDataCache cache;
        int loads = 0;
        cache.SetUserDataLoader([&](CISmartStream&) { ++loads; });
        EXPECT_EQ(cache.RefreshUserDataList(fake.Service()), 0);
        EXPECT_EQ(loads, 0);
    }
    {
        // A later reply's total cannot make the buffer grow: the first one holds.
        FakeService fake;
        fake.userData = SealedUserData(size);
        // The second and third replies claim 4 MiB and 8 MiB. If either were believed, the refresh
        // would go on asking after the real data had ended.
        fake.totalOverride = {{1, 4 * 1024 * 1024}, {2, 8 * 1024 * 1024}};
        OwnDataCache cache;
        int loads = 0;
        cache.SetUserDataLoader([&](CISmartStream&) { ++loads; });
        EXPECT_EQ(cache.RefreshUserDataList(fake.Service()), 1);
        EXPECT_EQ(fake.calls.size(), 3u);
        EXPECT_EQ(loads, 1);
    }
    // No user data is scripted, so the first reply announces a total of 0. That is a success, but
    // it neither runs a loader nor counts as a load.
    FakeService empty;
    OwnDataCache cache;
    EXPECT_EQ(cache.RefreshUserDataList(empty.Service()), 1) << "nothing to load";
    EXPECT_EQ(cache.userDataLoads(), 0u);
}

TEST(OwnDataCache, MyInfoMergeRule) {
    FakeService fake;
    // Neither 0 nor 14, so the reply counts as online and is merged.
    fake.myInfo.status = 10;
    fake.myInfo.userKey = 0x999;
    fake.myInfo.flags = 0xFFFFFFFF;
    fake.myInfo.profileValue1 = 55;  // age
    fake.myInfo.profileValue2 = 9;
    fake.myInfo.szNickName = u"fromService";
    OwnDataCache cache;

    // No key known yet: the service's record whole.
    ASSERT_EQ(cache.RefreshMyInfo(fake.Service()), 1);
    EXPECT_EQ(cache.ownRecord().userKey, 0x999u);
    // All 32 bits arrive, including those outside the service's mask, because there was no earlier
    // key to protect.
    EXPECT_EQ(cache.ownRecord().flags, 0xFFFFFFFFu);

    // A known key keeps key, age and profile byte; only bits 14 to 29 of the flags come from the service.
    CZTRealUserInfo mine;
    // A key other than 0 is what switches the next refresh from taking the record whole to merging
    // it.
    mine.userKey = 0x1234500010000;
    mine.flags = 0x00000005;
    mine.profileValue1 = 30;
    mine.profileValue2 = 2;
    cache.SetOwnRecord(mine);
    fake.myInfo.flags = 0x12345678;
    ASSERT_EQ(cache.RefreshMyInfo(fake.Service()), 1);
    const CZTRealUserInfo merged = cache.ownRecord();
    EXPECT_EQ(merged.userKey, 0x1234500010000u);
    EXPECT_EQ(merged.profileValue1, 30u);
    EXPECT_EQ(merged.profileValue2, 2);
    // Works out to 0x12344005: the low bits 0x5 are the user's own, and the service's 0x1678 below
    // bit 14 is dropped.
    EXPECT_EQ(merged.flags, (0x12345678u & 0x3FFFC000u) | 0x5u);
    // Fields the merge rule does not name, here the nickname and the status, come from the
    // service.
    EXPECT_EQ(merged.szNickName.view(), u"fromService");
    EXPECT_EQ(merged.status, 10u);

    // Offline replies change nothing; a failed call is no refresh at all.
    fake.myInfo.status = 14;
    fake.myInfo.szNickName = u"other";
    // 1 although nothing was stored: an offline reply is still an answer, unlike the failed call
    // below.
    EXPECT_EQ(cache.RefreshMyInfo(fake.Service()), 1);
    EXPECT_EQ(cache.ownRecord().szNickName.view(), u"fromService");
    fake.results[0x2001] = 0;
    EXPECT_EQ(cache.RefreshMyInfo(fake.Service()), 0);
}

TEST(OwnDataCache, AnnouncementsWaitForAWindow) {
    FakeService fake;
    fake.guilds.guilds.resize(1);
    fake.guilds.guilds[0].guildKey = 77;
    OwnDataCache cache;
    cache.Request(OwnDataRow::kGuildList);
    cache.RunPass(fake.Service());
    EXPECT_EQ(fake.calls, std::vector<uint32_t>{0x7003});
    EXPECT_EQ(cache.guildList().guilds.size(), 1u);
    EXPECT_TRUE(fake.announced.empty());
    // The request is done once the fetch succeeds, even with no window. The announcement now waits
    // in the result word alone.
    EXPECT_EQ(cache.requests(), 0u);

    fake.window = true;
    cache.RunPass(fake.Service());
    EXPECT_EQ(fake.calls.size(), 1u) << "fetched once";
    EXPECT_EQ(fake.announced, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1003, 3}}));
    // A third pass shows that the result bit was cleared too, not just the request bit.
    cache.RunPass(fake.Service());
    EXPECT_EQ(fake.announced.size(), 1u) << "announced once";

    // A failed fetch keeps its request and announces nothing; the settings row announces 0x1009 4.
    fake.results[0x2001] = 0;
    cache.Request(OwnDataRow::kOwnRecord);
    cache.Request(OwnDataRow::kSettings);
    fake.config.mask = 0x1F;
    fake.config.flag2 = 1;
    cache.RunPass(fake.Service());
    // Bit 0 alone remains, so the word is 1: the settings bit, 8, was cleared by its success.
    EXPECT_EQ(cache.requests(), 1u << uint32_t(OwnDataRow::kOwnRecord));
    EXPECT_EQ(fake.announced.back(), std::make_pair(0x1009u, 4u));
    // A request for the settings row asks for every part, which is why the flags are stored as
    // well. The login refresh below asks for less.
    EXPECT_EQ(fake.configMasks.back(), 0xFFFFFFFFu);
    EXPECT_EQ(cache.settingsFlags()[1], 1u);
}

TEST(OwnDataCache, TheLoginRefreshFetchesAllFourThenReplies) {
    FakeService fake;
    fake.window = true;
    fake.myInfo.status = 10;
    fake.config.mask = 0x10;
    fake.config.gameSettings.values[3] = 8;
    OwnDataCache cache;
    cache.RunPass(fake.Service());
    EXPECT_TRUE(fake.calls.empty()) << "nothing asked, nothing fetched";
    cache.RequestLogin(1);
    cache.RunPass(fake.Service());
    // The user data list takes a single call here, because the fake has none and announces a total
    // of 0.
    EXPECT_EQ(fake.calls, (std::vector<uint32_t>{0x2001, 0x2002, 0x7003, 0x2004}));
    EXPECT_EQ(fake.configMasks, std::vector<uint32_t>{0x10}) << "the settings only";
    EXPECT_EQ(cache.settings().values[3], 8u);
    EXPECT_EQ(cache.settingsFlags(), (std::array<uint32_t, 4>{})) << "the four flags keep their values";
    // The reply is the sole announcement: a login refresh sends no refresh event for the rows it
    // fetched.
    EXPECT_EQ(fake.announced, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1001, 1}}));
    cache.RunPass(fake.Service());
    EXPECT_EQ(fake.calls.size(), 4u) << "once";
}

TEST(OwnDataCache, ResetOwnInfo) {
    CZTRealUserInfo mine;
    mine.Word = u"kim";
    mine.userKey = 0x500010000;
    mine.profileValue1 = 30;
    mine.profileValue2 = 2;
    mine.flags = 0x4000;
    mine.status = 10;
    // Not part of the identity, so it must be gone after the reset in both runs.
    mine.szNickName = u"nick";
    for (bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn);
        OwnDataCache cache;
        cache.SetOwnRecord(mine);
        // One request that must survive the reset and one that must not; the check at the end
        // expects just the first.
        cache.Request(OwnDataRow::kOwnRecord);
        cache.Request(OwnDataRow::kGuildList);
        cache.ResetOwnInfo(signedIn);
        const CZTRealUserInfo after = cache.ownRecord();
        // The old status 10 is kept in neither run: the reset sets 17 for a signed-in user and 14
        // otherwise.
        EXPECT_EQ(after.status, signedIn ? 17u : 14u);
        EXPECT_EQ(after.Word.view(), signedIn ? u"kim" : u"");
        EXPECT_EQ(after.userKey, signedIn ? 0x500010000u : 0u);
        EXPECT_EQ(after.profileValue1, signedIn ? 30u : 0u);
        EXPECT_EQ(after.flags, signedIn ? 0x4000u : 0u);
        EXPECT_EQ(after.szNickName.view(), u"") << "the rest is blank";
        EXPECT_EQ(cache.requests(), 1u << uint32_t(OwnDataRow::kOwnRecord)) << "the own-record word stays";
    }
}

TEST(OwnDataCache, OldFashionIdentity) {
    OwnDataCache cache;
    cache.ApplyOldFashionInfo(u"lee", 0x1234, 41, 3);
    const CZTRealUserInfo own = cache.ownRecord();
    EXPECT_EQ(own.Word.view(), u"lee");
    // The identifier fills the high half and the low half is fixed, giving 0x123400010000.
    EXPECT_EQ(own.userKey, (uint64_t(0x1234) << 32) | 0x10000);
    EXPECT_EQ(own.profileValue1, 41u);
    EXPECT_EQ(own.profileValue2, 3);
    cache.SetOwnStatus(12);
    EXPECT_EQ(cache.ownRecord().status, 12u);
}

}  // namespace
