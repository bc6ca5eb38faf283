/*
 * Sends sealed friend lists through the receiver in chunks and checks what reaches the friend
 * core, the own virtual users, the cache file and the posted events. The fixture gives a test its
 * own service and receiver; SealedList builds a stream, Send cuts it into packets, and ListLoaded
 * and ListEmpty look at the result. A test that expects Send to load a list must call LogIn first,
 * because the receiver stores and reloads the list by the per-user path.
 */
#include "service/net/friend_list_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calls/cate_friend_testing.h"
#include "infra/smart_stream.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"
#include "serial/events/friend_events.h"
#include "service/core/zt_client.h"
#include "calls/friend_list_blob.h"
#include "service/net/friend_packets.h"

namespace {

using qtest::FriendKey;
using qtest::RealFriend;
using qtest::VirtualFriend;

constexpr uint64_t kOnline = 0x0000000500000001ull;   // status 10
constexpr uint64_t kUnknown = 0x0000000600000002ull;  // status 0: offline once loaded

// The defaults describe a list that loads. A test overrides the one field it is about, as in
// {.version = 203}.
struct ListSpec {
    uint32_t version = kFriendListVersion;
    uint32_t listFlag = 1;
    uint32_t ownUsers = 2;
};

// Game code and nickname are the same for all own users, so only the id tells them apart.
CZTVirtualUserInfo OwnUser(uint32_t id) {
    CZTVirtualUserInfo user;
    user.uGameCode = 0x20001;
    user.uVirtualIDcode = id;
    user.szNickName = u"Hero";
    return user;
}

// The stream of a friend list; `extra` is written after the blob (a writer the reader disagrees with).
std::vector<uint8_t> SealedList(const ListSpec& spec, bool extra = false) {
    // One friend online, one of unknown status, and a virtual friend keyed to the online one.
    // ListLoaded looks for the first and the last; the offline check uses the second.
    CZTCateFriendObject friends;
    friends.AddRealFriend(RealFriend(kOnline, 10));
    friends.AddRealFriend(RealFriend(kUnknown, 0));
    friends.AddVirtualFriend(VirtualFriend(FriendKey(3, kOnline)));
    std::vector<CZTVirtualUserInfo> own;
    for (uint32_t i = 0; i < spec.ownUsers; ++i) own.push_back(OwnUser(i + 1));
    COSmartStream out;
    EXPECT_TRUE(WriteFriendListBlob(out, u"me@home", spec.listFlag, friends, own, spec.version));
    // Written before sealing, so the stream still opens and it is left to the blob reader to
    // notice the four bytes too many.
    if (extra) out.WriteDWord(7);
    EXPECT_TRUE(out.Seal(true, true, true, 0));
    return std::vector<uint8_t>(out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength());
}

class FriendListTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        serviceObject = std::make_unique<CZTClient>();
        receiverObject = std::make_unique<FriendListReceiver>(service());
        // A file prefix, not a folder: the cache file is this path plus ".dat" inside users. The
        // service does not learn it until LogIn, so a test can also run with nobody logged in.
        userPath = root() + "/users/00000000000000AB";
        ASSERT_TRUE(plat::MakeFolders(root() + "/users"));
    }
    void TearDown() override {
        // The receiver holds a reference to the service, so it has to go first.
        receiverObject.reset();
        serviceObject.reset();
        IsolatedTest::TearDown();
    }
    CZTClient& service() const { return *serviceObject; }
    FriendListReceiver& receiver() const { return *receiverObject; }
    void LogIn() { service().SetUserDataFolder(plat::Widen(userPath)); }
    std::string CacheFile() const { return userPath + ".dat"; }

    // The bytes in chunks of `chunk` bytes, stating `stated` as the sealed length.
    void Send(const std::vector<uint8_t>& bytes, std::size_t chunk, uint32_t stated) {
        // Rounds up: 10 bytes in chunks of 4 give (10 + 3) / 4 = 3 packets. The chunk size must
        // not be 0.
        const uint32_t count = uint32_t((bytes.size() + chunk - 1) / chunk);
        for (uint32_t i = 0; i < count; ++i) {
            CFriendListPacket p;
            p.chunkCount = count;
            p.chunkIndex = i + 1;
            // The last chunk may be short: with 10 bytes in chunks of 4, the third runs from 8 to
            // min(10, 12) = 10 and holds 2 bytes.
            const std::size_t from = i * chunk, to = std::min(bytes.size(), from + chunk);
            p.chunk.assign(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
            p.sealedLength = stated;
            receiver().On(p);
            // These checks hold only if no list was loaded before this call, so a test that sends
            // several chunks after a successful load has to avoid this helper.
            if (i + 1 < count) {
                EXPECT_FALSE(receiver().loaded()) << "loaded before its last chunk";
                EXPECT_EQ(service().friendCore().FindRealFriend(kOnline), nullptr);
            }
        }
    }
    // A third of the size plus one makes three chunks: 100 bytes go as 34, 34 and 32. Without the
    // added one, 100 bytes would go as 33, 33, 33 and a fourth chunk of 1.
    void Send(const std::vector<uint8_t>& bytes) { Send(bytes, bytes.size() / 3 + 1, uint32_t(bytes.size())); }
    // Whether the refresh of the friend lists was posted since the last look.
    bool Refreshed() {
        // Looking takes the posted events away, so a call whose result is ignored serves to
        // discard earlier refreshes.
        bool refreshed = false;
        for (const auto& e : service().TakePostedEvents()) {
            const auto* r = dynamic_cast<const CZTRefreshEvent*>(e.get());
            refreshed |= r && r->kind == 2;
        }
        return refreshed;
    }
    // Expects two own users, the default of ListSpec; a list made with another count would not
    // pass as loaded here.
    bool ListLoaded() const {
        const CZTRealFriendInfo* online = service().friendCore().FindRealFriend(kOnline);
        return online && online->status == 10 && service().myVirtualUsers().size() == 2 &&
               service().friendCore().FindVirtualFriend(FriendKey(3, kOnline));
    }
    bool ListEmpty() const {
        return !service().friendCore().FindRealFriend(kOnline) && service().myVirtualUsers().empty();
    }

    std::string userPath;
    std::unique_ptr<CZTClient> serviceObject;
    std::unique_ptr<FriendListReceiver> receiverObject;
};

TEST_F(FriendListTest, ThreeChunksAreCachedAndLoadedAfterTheLast) {
    LogIn();
    Send(SealedList({}));
    EXPECT_TRUE(receiver().loaded());
    EXPECT_FALSE(receiver().loadFailed());
    EXPECT_TRUE(Refreshed());
    EXPECT_TRUE(ListLoaded());
    EXPECT_EQ(service().friendCore().FindRealFriend(kUnknown)->status, 14u);  // unknown status is offline
    EXPECT_TRUE(plat::FileExists(CacheFile()));
    // The joined bytes are given up once the last chunk has been handled, whether or not the list
    // loaded.
    EXPECT_EQ(receiver().receivedLength(), 0u);

    // The cache alone brings the list back, for this user only.
    service().friendCore().Clear();
    service().myVirtualUsers().clear();
    EXPECT_EQ(receiver().LoadFriendListFromCache(false), 1u);
    EXPECT_TRUE(ListLoaded());
    // Neither the load on arrival nor the one above asked to keep the list, so nothing is kept
    // yet.
    EXPECT_TRUE(receiver().keptList().empty());
    EXPECT_EQ(receiver().LoadFriendListFromCache(true), 1u);
    CISmartStream kept;
    // The kept bytes are a complete sealed stream of their own, so they open and load without the
    // cache file.
    ASSERT_TRUE(kept.Open(receiver().keptList().data(), receiver().keptList().size()));
    EXPECT_EQ(receiver().LoadFriendList(kept, false), 1u);
    // Another user path means another cache file name, and no list was written under that one.
    service().SetUserDataFolder(plat::Widen(root() + "/users/00000000000000CD"));
    EXPECT_EQ(receiver().LoadFriendListFromCache(false), 0u);
}

TEST_F(FriendListTest, ListsThatDoNotAddUpAreDroppedUnwritten) {
    LogIn();
    const std::vector<uint8_t> list = SealedList({});
    std::vector<uint8_t> longer = list;
    // The stated length covers the added byte too, so the limit on the length alone would not turn
    // this list away.
    longer.push_back(0);
    std::vector<uint8_t> cut(list.begin(), list.end() - 10);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t stated;
    } cases[] = {
        {"a byte past the stream", longer, uint32_t(longer.size())},
        {"a stated length short of the stream", list, uint32_t(list.size() - 1)},
        // The stated length is the server's word: the reader stays within the bytes joined.
        {"a stream cut short, stated whole", cut, uint32_t(list.size())},
        {"no stream", std::vector<uint8_t>(100, 0x18), 100},
    };
    // The cases share one receiver, so from the second on they also show that a dropped list does
    // not disturb the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.bytes, c.bytes.size() / 3 + 1, c.stated);
        EXPECT_FALSE(receiver().loaded());
        EXPECT_FALSE(plat::FileExists(CacheFile()));
        EXPECT_FALSE(Refreshed());
        EXPECT_EQ(receiver().receivedLength(), 0u);
    }

    // Chunks without a first one are not joined; a stated length above the joined bytes is harmless.
    CFriendListPacket stray;
    stray.chunkCount = 3;
    stray.chunkIndex = 2;
    stray.chunk = list;
    receiver().On(stray);
    EXPECT_EQ(receiver().receivedLength(), 0u);
    // The receiver takes the smaller of the stated and the joined length, so the 5000 extra bytes
    // are never read.
    Send(list, list.size() / 3 + 1, uint32_t(list.size() + 5000));
    EXPECT_TRUE(receiver().loaded());

    // A list whose last chunk never comes is held no further than the largest sealed stream: the
    // chunk that would pass it drops what was joined, and the next list starts afresh.
    Refreshed();
    CFriendListPacket endless;
    // The index never gets near this count, so no chunk closes the list and only the size limit
    // can end it.
    endless.chunkCount = 0xFFFFFFFF;
    endless.chunk.assign(60000, 0x5A);
    std::size_t most = 0;
    // The division gives the chunks that fit; one more passes the limit, and another arrives after
    // the drop. With a limit of 150000, chunks 1 and 2 would fit, 3 would cause the drop, and 4
    // would have to be ignored for want of a new chunk 1.
    for (uint32_t index = 1; index <= kMaxSealedLength / 60000 + 2; ++index) {
        endless.chunkIndex = index;
        receiver().On(endless);
        most = std::max(most, receiver().receivedLength());
    }
    EXPECT_LE(most, kMaxSealedLength);
    // The most held lies less than one chunk below the limit, which shows that the list was not
    // dropped too early.
    EXPECT_GT(most, kMaxSealedLength - 60000);
    EXPECT_EQ(receiver().receivedLength(), 0u);
    EXPECT_FALSE(Refreshed());
    // With the friend core emptied, the online friend that ListLoaded looks for can only come from
    // the next packet.
    service().friendCore().Clear();
    CFriendListPacket whole;
    // A single chunk is first and last at once, so one call starts, joins and completes the list.
    whole.chunkCount = whole.chunkIndex = 1;
    whole.chunk = list;
    whole.sealedLength = uint32_t(list.size());
    receiver().On(whole);
    EXPECT_TRUE(Refreshed());
    EXPECT_TRUE(ListLoaded());
}

TEST_F(FriendListTest, CachesThatDoNotReadCleanlyAreNeverHalfLoaded) {
    LogIn();
    Send(SealedList({}));
    ASSERT_TRUE(ListLoaded());
    // Loads with keep set, so keptList shows afterwards whether a refused list was kept.
    const auto load = [&](const std::vector<uint8_t>& sealed) {
        CISmartStream in;
        EXPECT_TRUE(in.Open(sealed.data(), sealed.size()));
        return receiver().LoadFriendList(in, true);
    };
    // Version 203 is not loaded: what was loaded stays.
    EXPECT_EQ(load(SealedList({.version = 203})), 0u);
    EXPECT_TRUE(ListLoaded());
    // A stream whose writer wrote more than the reader reads: nothing of it is kept.
    EXPECT_EQ(load(SealedList({}, true)), 0u);
    EXPECT_TRUE(ListEmpty());
    EXPECT_TRUE(receiver().keptList().empty());
    // A list flag of 0 loads, and is the result.
    EXPECT_EQ(load(SealedList({.listFlag = 0})), 0u);
    // The damaged list before left everything empty, so finding the list here tells a flag of 0
    // apart from a failed load, which returns 0 as well.
    EXPECT_TRUE(ListLoaded());
    EXPECT_EQ(load(SealedList({.listFlag = 5})), 5u);

    // A damaged cache file reads as absent.
    std::vector<uint8_t> file;
    ASSERT_EQ(plat::ReadWholeFile(CacheFile(), file, 1 << 24), plat::FileResult::Ok);
    // Flips a single bit in the middle. The file keeps its length and its beginning, so the damage
    // has to be found in the content.
    file[file.size() / 2] ^= 0x40;
    ASSERT_TRUE(plat::WriteFileAtomic(CacheFile(), file));
    EXPECT_EQ(receiver().LoadFriendListFromCache(false), 0u);
}

TEST_F(FriendListTest, NoListIsCachedOrLoadedBeforeALogin) {
    Send(SealedList({}));
    // The stream itself is sound; the failure comes from the empty cache path, which leaves
    // nothing stored to load from.
    EXPECT_TRUE(receiver().loadFailed());
    EXPECT_FALSE(receiver().loaded());
    EXPECT_TRUE(ListEmpty());
    EXPECT_EQ(receiver().LoadFriendListFromCache(true), 0u);
}

// The values differ from field to field, so a mix-up would show. The login id, value1 and value2
// are set in the packet but left out of the expected request, which does not take them over.
TEST(FriendRequestPacketTest, TheArrivingRequestTakesItsFields) {
    CRequestNewFriendPacket packet;
    packet.requestValue = 1;
    packet.loginID = u"login";
    packet.value1 = 2;
    packet.requesterValues[0] = 3, packet.requesterValues[1] = 4;
    packet.targetValues[0] = 5, packet.targetValues[1] = 6;
    packet.requesterName = u"requester";
    packet.targetName = u"target";
    packet.value2 = 7;
    packet.message = u"be my friend";
    packet.flag = 8;
    CZTRequestNewFriendData expected;
    expected.firstValue = 1;
    expected.requesterGameCode = 3, expected.requesterVirtualIDcode = 4;
    expected.identityGameCode = 5, expected.identityVirtualIDcode = 6;
    expected.secondText = u"requester";
    expected.thirdText = u"target";
    expected.message = u"be my friend";
    expected.flag = 8;
    EXPECT_TRUE(ArrivingFriendRequest(packet) == expected);
}

}  // namespace
