// The packet socket against the scripted frame peer on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "infra/packet_socket.h"
#include "testpeers/frame_peer.h"
#include "testpeers/test_packets.h"

namespace {

using qpeer::FramePeer;
using qpeer::FrameScript;
using qpeer::TestEmptyPacket;
using qpeer::TestTextPacket;

// The tests rely on synchronous calls: PeekPacket waits for a packet, a close or the time-out, so
// no test needs a loop of its own.
constexpr uint32_t kSync = CPacketSocket::kFlagSynchronous | CPacketSocket::kFlagBindKeepsState;

// The wire image of a packet, as its own framing builds it.
template <class P>
std::vector<uint8_t> WireOf(P* packet) {
    packet->key = 0x01020304;
    // The added reference holds the packet while its frame is copied. The two releases below give
    // back this one and the caller's, so the packet must come from new and must not be touched
    // after the call.
    packet->AddRef();
    std::vector<uint8_t> out(packet->GetFrameBuffer(), packet->GetFrameBuffer() + packet->GetFrameLength());
    packet->Release();
    packet->Release();
    return out;
}

std::vector<uint8_t> TextFrame(uint32_t number, std::u16string text) {
    auto* p = new TestTextPacket;
    p->number = number;
    p->text = std::move(text);
    // WireOf takes over the reference from new, which is why there is no Release here.
    return WireOf(p);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A synchronous packet socket connected to a peer running `script`.
struct Session {
    // The peer is declared before the socket, so it is destroyed after it and outlives the
    // connection.
    FramePeer peer;
    CPacketSocket socket{kSync, 0, &qpeer::CreateTestPacket};
    // The time-out given here also limits how long PeekPacket waits, as the silent peer test
    // shows. The checks are EXPECT because an ASSERT returns from its function, which a
    // constructor does not allow.
    explicit Session(FrameScript script, uint32_t timeout = 10000) {
        EXPECT_TRUE(peer.Start(std::move(script)));
        socket.SetConnectTimeout(timeout);
        // The port is asked for after Start, once the peer is running.
        EXPECT_EQ(socket.SetAddress(u"127.0.0.1", peer.Port()), 1);
        EXPECT_EQ(socket.Connect(1), 1);
        EXPECT_EQ(socket.GetState(), CPacketSocket::kConnected);
    }
};

TEST(PacketSocketLoopback, SendThenPeekTheReply) {
    Session s(FrameScript().Expect().Send(TextFrame(42, u"reply")).AwaitClose());
    auto* request = new TestTextPacket;
    request->number = 7;
    request->text = u"h\u00e9llo";
    ASSERT_TRUE(s.socket.SendPacket(request));
    EXPECT_EQ(request->GetRefCount(), 1u);  // written, and the transport's reference given back
    request->Release();

    // The packet stays in the socket's queue until PopPacket, so reply is read before that and
    // never released here. The cast gives null both for no packet and for one of another type, and
    // the next line catches either.
    auto* reply = dynamic_cast<TestTextPacket*>(s.socket.PeekPacket());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->number, 42u);
    EXPECT_EQ(reply->text, u"reply");
    EXPECT_TRUE(reply->IsBodyValid());
    EXPECT_EQ(s.socket.PopPacket(), 1);
    // Only one frame was sent, so a second pop finds nothing and returns 0.
    EXPECT_EQ(s.socket.PopPacket(), 0);

    // The script ends by waiting for our close, so Close has to come before Finish.
    s.socket.Close();
    ASSERT_TRUE(s.peer.Finish()) << s.peer.Failure();
    const auto frames = s.peer.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, uint32_t(TestTextPacket::kCode));
    CISmartStream in;
    // Decodes the body as the peer received it, which checks the sending side apart from the
    // socket's own reading.
    ASSERT_TRUE(in.Open(frames[0].body.data(), frames[0].body.size()));
    TestTextPacket seen;
    EXPECT_TRUE(seen.Deserialize(in));
    EXPECT_EQ(seen.number, 7u);
    EXPECT_EQ(seen.text, u"h\u00e9llo");
}

TEST(PacketSocketLoopback, FramesAreReassembledHoweverTheyArrive) {
    // A text frame, then a frame that is a header alone.
    const auto both = Join({TextFrame(1, u"first"), qpeer::FrameBytes(uint32_t(TestEmptyPacket::kCode))});
    struct Case {
        const char* name;
        std::size_t chunk;
        uint32_t gapMs;
    };
    // Single bytes split even the four-byte header. Chunks of 7 end at places unrelated to the
    // frame's fields. The undivided write leaves a second frame behind the first, which must be
    // kept for the next PeekPacket.
    for (const Case c : {Case{"byte by byte", 1, 1}, Case{"two frames in one write", 0, 0},
                         Case{"odd chunks", 7, 1}}) {
        SCOPED_TRACE(c.name);
        Session s(FrameScript().Send(both, c.chunk, c.gapMs).AwaitClose());
        auto* first = dynamic_cast<TestTextPacket*>(s.socket.PeekPacket());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text, u"first");
        EXPECT_EQ(s.socket.PopPacket(), 1);
        auto* second = dynamic_cast<TestEmptyPacket*>(s.socket.PeekPacket());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->deserialized, 0);  // no body, no Deserialize
        EXPECT_EQ(s.socket.PopPacket(), 1);
        s.socket.Close();
        EXPECT_TRUE(s.peer.Finish()) << s.peer.Failure();
    }
}

TEST(PacketSocketLoopback, FailureTable) {
    // So many bytes follow the header that either claimed body would arrive complete. The socket
    // has to give up because of the length, not because it is still waiting for data.
    std::vector<uint8_t> oversize(4 + 70000, 0xEE);  // header, then more than a buffer of bytes
    const auto half = TextFrame(5, u"cut short");
    struct Case {
        const char* name;
        FrameScript script;
        uint32_t endState;
        // The peer waits for a frame of ours before it acts: a reset at once could beat the
        // connect's own completion, which then fails instead of the read.
        bool sendFirst = false;
    };
    auto oversizeOf = [&](uint32_t length) {
        // 65532 is one more than the longest body a receiver takes, which makes it the nearest
        // length that must fail.
        PutFrameHeader(oversize.data(), length, uint32_t(TestTextPacket::kCode));
        return FrameScript().Send(oversize).AwaitClose();
    };
    Case cases[] = {
        {"unknown code", FrameScript().Send(qpeer::FrameBytes(99, std::vector<uint8_t>{1, 2})).AwaitClose(),
         CPacketSocket::kClosing},
        {"peer closes mid-frame", FrameScript().Send({half.begin(), half.begin() + 9}).Close(), CPacketSocket::kClosing},
        {"peer resets", FrameScript().Expect().Reset(), CPacketSocket::kClosing, true},
        {"body of 65532", oversizeOf(65532), CPacketSocket::kClosing},
        {"body of 65535", oversizeOf(65535), CPacketSocket::kClosing},
    };
    // Not const, because the script is moved out of the case into the session.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Far longer than any of these may take: a close has to end the wait, not the time-out.
        const uint32_t timeout = 60000;
        Session s(std::move(c.script), timeout);
        if (c.sendFirst) {
            auto* poke = new TestEmptyPacket;
            ASSERT_TRUE(s.socket.SendPacket(poke));
            poke->Release();
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(s.socket.PeekPacket(), nullptr);
        // A null packet alone could also mean the time-out. Ending within 30 of the 60 seconds
        // shows that the failure itself ended the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout / 2));
        EXPECT_EQ(s.socket.GetState(), c.endState);

        // A closing socket takes nothing more.
        auto* p = new TestEmptyPacket;
        // A refused packet stays unframed with its one reference, so the caller still has to
        // release it.
        EXPECT_FALSE(s.socket.SendPacket(p));
        EXPECT_EQ(p->GetRefCount(), 1u);
        EXPECT_FALSE(p->IsFramed());
        p->Release();
        s.socket.Close();
        // A failure leaves the socket at kClosing; it takes the call to Close to reach kClosed.
        EXPECT_EQ(s.socket.GetState(), CPacketSocket::kClosed);
    }
}

TEST(PacketSocketLoopback, TheSenderRefusesWhatTheReceiverWould) {
    // A blob packet's sealed body is 16 + 4 + the blob; a receiver takes bodies of up to 65531 bytes.
    Session s(FrameScript().Expect().Send(TextFrame(1, u"got it")).AwaitClose());
    auto* tooLong = new qpeer::TestBlobPacket;
    // With a limit of 65531 the blob is 65512 bytes and its body 20 more, 65532, one too many. The
    // blob further down is one byte shorter and fills the limit exactly.
    tooLong->data.assign(kMaxFrameBody - 20 + 1, 0x11);
    EXPECT_FALSE(s.socket.SendPacket(tooLong));  // at once: nothing waits for a reply that cannot come
    EXPECT_FALSE(tooLong->IsFramed());
    tooLong->Release();
    // The refusal does not harm the connection: the next packet goes out on the same one.
    EXPECT_EQ(s.socket.GetState(), CPacketSocket::kConnected);

    auto* longest = new qpeer::TestBlobPacket;
    longest->data.assign(kMaxFrameBody - 20, 0x22);
    ASSERT_TRUE(s.socket.SendPacket(longest));
    longest->Release();
    auto* reply = dynamic_cast<TestTextPacket*>(s.socket.PeekPacket());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->text, u"got it");
    s.socket.Close();
    ASSERT_TRUE(s.peer.Finish()) << s.peer.Failure();
    const auto frames = s.peer.Frames();
    // Just one frame arrived, so nothing of the refused packet reached the wire.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body.size(), kMaxFrameBody);
}

TEST(PacketSocketLoopback, ReplyFollowedByCloseGivesTheReplyThenTheCloseAtOnce) {
    const uint32_t timeout = 60000;
    // The close may already have arrived when the socket first reads, and must not displace the
    // reply before it.
    Session s(FrameScript().Send(TextFrame(3, u"last words")).Close(), timeout);
    auto* reply = dynamic_cast<TestTextPacket*>(s.socket.PeekPacket());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->text, u"last words");
    // The reply has to leave the queue first, or PeekPacket would find it again instead of meeting
    // the close.
    EXPECT_EQ(s.socket.PopPacket(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.socket.PeekPacket(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout / 2));
    EXPECT_EQ(s.socket.GetState(), CPacketSocket::kClosing);
}

TEST(PacketSocketLoopback, SilentPeerEndsTheWaitAtTheTimeOut) {
    Session s(FrameScript().AwaitClose(), 100);
    // Null is the answer for a time-out as well as for a broken connection; only the state checked
    // next tells them apart.
    EXPECT_EQ(s.socket.PeekPacket(), nullptr);
    EXPECT_EQ(s.socket.GetState(), CPacketSocket::kConnected);  // quiet is not broken
    s.socket.Close();
    EXPECT_TRUE(s.peer.Finish()) << s.peer.Failure();
}

TEST(PacketSocketLoopback, LargeSendsThatBlockKeepGoingUntilTheyAreWritten) {
    constexpr int kCount = 100;
    // The peer reads nothing at first, so the socket's buffers fill and sends have to wait for room.
    Session s(FrameScript().Pause(200).Expect(kCount).Send(TextFrame(9, u"done")).AwaitClose());
    // 100 blobs of 60000 bytes make 6,000,000 bytes, while each body, at 60020, stays within the
    // limit for one frame.
    for (int i = 0; i < kCount; ++i) {
        auto* p = new qpeer::TestBlobPacket;
        // Each blob is filled with its own number, so a lost, repeated or swapped frame shows up
        // in the comparison at the end.
        p->data.assign(60000, uint8_t(i));
        ASSERT_TRUE(s.socket.SendPacket(p)) << i;
        p->Release();
    }
    // The peer replies only after it has taken all the frames, so this wait also covers the last
    // of the sending.
    auto* reply = dynamic_cast<TestTextPacket*>(s.socket.PeekPacket());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->text, u"done");
    s.socket.Close();
    ASSERT_TRUE(s.peer.Finish()) << s.peer.Failure();
    const auto frames = s.peer.Frames();
    ASSERT_EQ(frames.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        CISmartStream in;
        ASSERT_TRUE(in.Open(frames[i].body.data(), frames[i].body.size()));
        qpeer::TestBlobPacket seen;
        ASSERT_TRUE(seen.Deserialize(in));
        ASSERT_EQ(seen.data, std::vector<uint8_t>(60000, uint8_t(i)));
    }
}

}  // namespace
