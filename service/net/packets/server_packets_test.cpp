// The server packet factory over the whole catalogue: each code makes its class with its sealing
// options, every class survives a round trip with random values, and a body cut short anywhere is
// refused. One real catalogue packet travels between two connections that use the factory.
#include "service/net/packets/server_packets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/net_socket.h"
#include "serial/packet_testing.h"
#include "serial/wire_testing.h"
#include "service/net/connection_testing.h"
#include "service/net/packets/packet_testing.h"
#include "testpeers/frame_peer.h"

namespace qnet {
namespace {

enum Sealing { kDefault, kPlain, kZlib };

struct Registered {
    uint32_t code;
    const char16_t* name;
    Sealing sealing = kDefault;
};

// The catalogue: 89 codes.
const Registered kCatalogue[] = {
    {1, u"CHelloPacket"},
    {2, u"CCloseConnectionPacket"},
    {10, u"CLoginPacket"},
    {11, u"CLoginReplyPacket"},
    {12, u"CSwitchServerPacket"},
    {13, u"CServerConfigPacket"},
    {14, u"CGuildListPacket"},
    {15, u"CChangeUserInfoPacket"},
    {16, u"CUserInfoChangedPacket"},
    {17, u"CVirtualUserInfoPacket"},
    {20, u"CFriendListPacket"},
    {21, u"CRealFriendInfoPacket"},
    {22, u"CVirtualFriendInfoPacket"},
    {23, u"CRequestNewFriendPacket"},
    {24, u"CConfirmNewFriendPacket"},
    {25, u"CCategoryInfoPacket"},
    {26, u"CNoteBoxInfoPacket"},
    {27, u"CNoteInfoPacket"},
    {28, u"CNoteReplyPacket"},
    {29, u"CSessionServerInfoPacket"},
    {30, u"CInviteVirtualUserPacket"},
    {31, u"CRejectInvitePacket"},
    {32, u"CConfigPacket"},
    {34, u"CMessagePacket"},
    {35, u"CReportPacket"},
    {36, u"CNoteExPacket"},
    {37, u"CGetUserInfoPacket"},
    {38, u"CFindUserPacket"},
    {39, u"CFindUserReplyPacket"},
    {40, u"CExceptionDataPacket", kPlain},
    {41, u"CDataListPacket"},
    {42, u"CCustomNotifyPacket"},
    {43, u"CLogReportPacket", kPlain},
    {50, u"CRequestSessionPacket"},
    {51, u"CReplySessionRequestPacket"},
    {52, u"CSessionControlPacket"},
    {53, u"CLeaveSessionPacket"},
    {54, u"CCheckConnectionPacket"},
    {55, u"CChatMessagePacket"},
    {56, u"CSendFilePacket"},
    {57, u"CGetFilePacket"},
    {58, u"CCancelFilePacket"},
    {59, u"CFileDataPacket", kPlain},
    {60, u"CFileAckPacket"},
    {61, u"CWhiteBoardMsgPacket", kZlib},
    {62, u"CWhiteBoardAckPacket"},
    {63, u"CRequestChatRoomPacket"},
    {64, u"CReplyChatRoomPacket"},
    {65, u"CChatRoomMemberPacket"},
    {66, u"CChatRoomControlPacket"},
    {67, u"CChatRoomMessagePacket"},
    {80, u"CGuildOnlineInfoPacket"},
    {81, u"CGuildChatMessagePacket"},
    {100, u"CRegisterLoginServerPacket"},
    {101, u"CLoginServerInfoPacket"},
    {102, u"CLSGeneralMessagePacket", kPlain},
    {110, u"CRegisterSessionServerPacket"},
    {120, u"CAddUserPacket"},
    {121, u"CDeleteUserPacket"},
    {122, u"CServerStatInfoPacket"},
    {123, u"CGuildMemberStatusPacket"},
    {130, u"CGuildDefaultChatRoomInfoPacket"},
    {140, u"CChannelJoinPacket"},
    {141, u"CChannelJoinReplyPacket"},
    {142, u"CChannelControlPacket"},
    {143, u"CChannelMessagePacket"},
    {144, u"CChannelMemberPacket"},
    {150, u"CRequestServerConfigPacket"},
    {151, u"CCheckSessionKeyPacket"},
    {152, u"CCheckFriendPacket"},
    {153, u"CMassiveNotePacket", kZlib},
    {154, u"CServerManagePacket"},
    {156, u"CFriendManagePacket"},
    {157, u"CCharacterManagePacket"},
    {160, u"CCheckUserLoginPacket"},
    {165, u"CCheckSessionOnPacket"},
    {166, u"CRemoveVirtualUserPacket"},
    {167, u"CRemoveVirtualFriendPacket"},
    {171, u"CGSGeneralPacket", kPlain},
    {172, u"CNotifyPacket"},
    {173, u"CRejectedUserPacket"},
    {174, u"CLogFlushPacket"},
    {200, u"CAttendanceEventPacket"},
    {201, u"CRequestNewsPacket"},
    {202, u"CStatisticsPacket"},
    {203, u"CUserSysInfoPacket"},
    {204, u"CEnableCollectSysEventPacket"},
    {210, u"CLoginPassportPacket"},
    {212, u"CLoginBrastelPassportPacket"},
};

TEST(ServerPacketFactory, MakesEveryCodeOfTheCatalogueWithItsClassAndSealing) {
    for (const Registered& r : kCatalogue) {
        SCOPED_TRACE(r.code);
        CSPacket* made = CreateServerPacket(r.code);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->code, r.code);
        EXPECT_EQ(made->GetRuntimeClass()->baseClass, &CSPacket::classInfo);
        EXPECT_NE(made->GetRuntimeClass()->createFunction, nullptr);

        qtest::TypeSeen seen;
        ASSERT_TRUE(ServerPacketFactory::Visit(ServerPacketCode(r.code), seen));
        EXPECT_EQ(*seen.type, typeid(*made));
        ServerPacketFactory::Visit(ServerPacketCode(r.code), [&]<class P>() {
            EXPECT_EQ(std::u16string(TypeName<P>()), r.name);
            EXPECT_EQ(made->GetRuntimeClass(), &P::classInfo);
        });

        // The options are the class's, set when it serializes.
        COSmartStream out;
        made->Serialize(out);
        EXPECT_EQ(made->scramble, r.sealing == kPlain ? 0u : 1u);
        EXPECT_EQ(made->compress, r.sealing == kZlib ? 1u : 0u);
        EXPECT_EQ(made->checksum, 0u);
        made->Release();
    }
    EXPECT_EQ(ServerPacketFactory::Table().size(), std::size(kCatalogue));  // nothing registered beyond
}

TEST(ServerPacketFactory, CodesWithoutAClassMakeNothing) {
    for (uint32_t code : {0u, 3u, 9u, 18u, 33u, 44u, 155u, 211u, 213u, 511u, 512u, 600u, 0x10001u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CreateServerPacket(code), nullptr);
    }
}

TEST(ServerPacketFactory, CodeFortyOneIsAlwaysTheDataList) {
    CSPacket* made = CreateServerPacket(41);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CDataListPacket*>(made), nullptr);
    EXPECT_EQ(dynamic_cast<CGameListPacket*>(made), nullptr);
    made->Release();
}

// Classes of one wire form under two codes write the same body: the get-file request of a session
// and the server-side session check are both two dwords.
TEST(ServerPacketFactory, ClassesOfOneWireFormWriteTheSameBody) {
    CGetFilePacket getFile;
    getFile.fileId = 0x01020304;
    getFile.offset = 0x05060708;
    CCheckSessionOnPacket sessionOn;
    sessionOn.values[0] = 0x01020304;
    sessionOn.values[1] = 0x05060708;
    EXPECT_EQ(SealedBody(getFile), SealedBody(sessionOn));
}

// Random non-default values catch a writer and reader of a field that disagree and a condition read
// otherwise than written; the order on the wire is the golden tests' part.
template <class P>
void ExpectRandomRoundTrips() {
    SCOPED_TRACE(std::string(wire_detail::RawTypeName<P>()));
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        P source;
        qtest::WireRandom random(seed * 7919 + uint64_t(P::kCode));
        FillFields(source, random);
        const auto body = SealedBody(source);
        ASSERT_FALSE(body.empty());

        std::unique_ptr<CSPacket> made(CreateServerPacket(uint32_t(P::kCode)));
        P* target = dynamic_cast<P*>(made.get());
        ASSERT_NE(target, nullptr);
        CISmartStream in;
        ASSERT_TRUE(in.Open(body.data(), body.size()));
        ASSERT_TRUE(target->Deserialize(in));
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(SameFields(*target, source));
        EXPECT_EQ(SealedBody(*target), body);
        made.release()->Release();
    }
}

TEST(ServerPackets, EveryClassRoundTripsRandomValues) {
    ServerPacketFactory::ForEachClass([]<class P>() { ExpectRandomRoundTrips<P>(); });
}

TEST(ServerPackets, TheGameListRoundTripsThoughNoFactoryMakesIt) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        CGameListPacket source, target;
        qtest::FillRandomly(source, seed);
        ASSERT_TRUE(qtest::ReadSealed(target, SealedBody(source)));
        EXPECT_TRUE(target == source);
    }
}

// Where a sender was cut off, the body is refused rather than read with zeros in the missing fields:
// a reply cut after its result must not read as a success.
template <class P>
void ExpectEveryCutRefused(uint64_t seed) {
    SCOPED_TRACE(std::string(wire_detail::RawTypeName<P>()));
    P source;
    qtest::WireRandom random(seed + uint64_t(P::kCode));
    FillFields(source, random);
    const auto body = SealedBody(source);
    const size_t plain = body.size() - kSealedHeaderSize;
    // Every cut of a short body; of a long one, the first and last bytes and points between.
    const size_t step = plain <= 600 ? 1 : plain / 200;
    for (size_t keep = 0; keep < plain; keep += (keep < 300 || keep + 300 > plain) ? 1 : step) {
        P target;
        if (qtest::ReadSealed(target, CutShort(body, keep))) {
            ADD_FAILURE() << "a body cut to " << keep << " of " << plain << " bytes was accepted";
            return;
        }
    }
}

TEST(ServerPackets, ABodyCutShortIsRefused) {
    for (uint64_t seed : {3u, 4u}) {
        ServerPacketFactory::ForEachClass([&]<class P>() { ExpectEveryCutRefused<P>(seed); });
    }
    // The case a default would get wrong: a login reply cut after its success result.
    CLoginReplyPacket reply;
    reply.result = 0;
    const auto body = SealedBody(reply);
    CLoginReplyPacket cut;
    EXPECT_FALSE(qtest::ReadSealed(cut, CutShort(body, 4)));
    EXPECT_TRUE(qtest::ReadSealed(cut, body));
}

// A real catalogue packet between two connections of a manager set to the catalogue's factory.
using ServerPacketLoopback = ManagerFixture;

TEST_F(ServerPacketLoopback, TwoConnectionsExchangeACataloguePacket) {
    manager.SetPacketFactory(&CreateServerPacket);
    plat::Event listenerEvents;
    CPacketConnection listener(CPacketConnection::kAcceptedFlags, &listenerEvents, &manager);
    ASSERT_TRUE(listener.SetAddress(u"0.0.0.0", 0));
    ASSERT_TRUE(listener.Listen(plat::LoopbackIpv4()));
    auto client = ConnectTo(listener.GetLocalPort());
    const CConnectionNotice accepted = NextNotice(manager, listenerEvents);
    ASSERT_EQ(accepted.kind, kEventOnAccept);
    std::unique_ptr<CPacketConnection> server(accepted.connection);

    auto* reply = new CLoginReplyPacket;
    reply->result = 1;
    reply->user.szLoginID.Assign(std::u16string_view(u"someone"));
    reply->user.userKey = 0x0102030405060708;
    reply->sessionValue = 0xA1B2C3D4E5F60718;
    reply->sessionServerAddress = 0x0100007F;
    reply->sessionServerPort = 5100;
    reply->AddRef();  // kept to compare with
    SendAndRelease(*server, reply);

    const CConnectionNotice got = Next();
    ASSERT_EQ(got.connection, client.get());
    ASSERT_EQ(got.kind, kEventOnReceive);
    auto* received = dynamic_cast<CLoginReplyPacket*>(client->PeekReceived());
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->IsBodyValid());
    EXPECT_TRUE(*received == *reply);
    EXPECT_EQ(received->user.szLoginID.view(), u"someone");
    EXPECT_TRUE(client->PopReceived());
    reply->Release();
}

// A reply cut after its success result closes the connection instead of reaching its handler as a
// success with empty fields; the whole reply ahead of it is delivered.
TEST_F(ServerPacketLoopback, AReplyCutAfterItsResultClosesTheConnection) {
    manager.SetPacketFactory(&CreateServerPacket);
    CLoginReplyPacket reply;
    reply.result = 1;
    reply.sessionServerPort = 5100;
    const auto body = SealedBody(reply);
    std::vector<uint8_t> frames = qpeer::FrameBytes(11, body);
    const auto cut = qpeer::FrameBytes(11, CutShort(body, 4));
    frames.insert(frames.end(), cut.begin(), cut.end());

    qpeer::FramePeer peer;
    ASSERT_TRUE(peer.Start(qpeer::FrameScript().Send(frames).AwaitClose()));
    auto conn = ConnectTo(peer.Port());
    Expect(conn.get(), kEventOnReceive);
    Expect(conn.get(), kEventOnClose);
    auto* whole = dynamic_cast<CLoginReplyPacket*>(conn->PeekReceived());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->sessionServerPort, 5100);
    EXPECT_TRUE(conn->PopReceived());
    EXPECT_EQ(conn->PeekReceived(), nullptr);  // nothing of the cut one
    EXPECT_EQ(conn->Close(), 1);
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
}

}  // namespace
}  // namespace qnet
