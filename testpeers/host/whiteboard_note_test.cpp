// A whiteboard and a note between two users through their hosts, their Quorhost processes and the
// loopback servers: a whiteboard in the chat session of the two carries drawings up to the largest
// that arrive identical, and not one a byte longer; a side whose host shows no whiteboards refuses
// it, which the chat session tells it; a note from one reaches the other's window.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "link/link_testing.h"
#include "platform/testing/temp_root.h"
#include "testpeers/host/messenger_users_fixture.h"

namespace {

// Bob's host either shows whiteboards (its flags ask for them) or does not.
struct BobsHost {
    const char* flags;
    bool showsWhiteboards;
    friend void PrintTo(const BobsHost& host, std::ostream* out) { *out << "bob's flags " << host.flags; }
};

class WhiteboardTest : public qtest::MessengerUsersTest, public ::testing::WithParamInterface<BobsHost> {};

TEST_P(WhiteboardTest, ADrawingArrivesIdenticalOrTheSideWithoutWhiteboardsIsToldInTheChat) {
    const BobsHost bobs = GetParam();
    // A drawing of the largest size, from a file.
    const std::string drawing = root() + "/drawing.bin";
    std::string bytes(32768, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + (i >> 9));
    ASSERT_TRUE(qtest::WriteFile(drawing, bytes));
    // The chat session first: the whiteboard belongs to it (1001 on both sides, the whiteboard 1002).
    // Bob's presence can reach alice after his flag: her chat waits for it.
    const std::vector<std::string> chat = {Touch("alice-in"), WaitFile("bob-in"), "wait=friend-online=bob=20000",
                                           "chat=bob", "watch",
                                           "wait=session=3=20000", WaitFile("bob-chat"), "whiteboard=bob",
                                           "watch"};
    std::vector<std::string> alice = chat, bob = {Touch("bob-in"), WaitFile("alice-in"), "session=1001",
                                                 "wait=session=3=20000", "watch", Touch("bob-chat")};
    if (bobs.showsWhiteboards) {
        // One byte past the largest is not sent at all (drawing 3); the one after it is.
        alice.insert(alice.end(), {"wait=session=3=20000", WaitFile("bob-board"), "draw=5000=7",
                                   "draw-file=" + drawing, "draw=32769=9", "draw=100=3", "wait=drawing-arrived=4=20000",
                                   WaitFile("done")});
        bob.insert(bob.end(), {"session=1002", "wait=session=3=20000", "watch", Touch("bob-board"),
                               "wait=drawn=5000=20000", "wait=drawn=32768=20000", "wait=drawn=100=20000",
                               Touch("done")});
    } else {
        alice.insert(alice.end(), {"wait=said-by=_NOTICE_=20000", WaitFile("done")});
        bob.insert(bob.end(), {"wait=said-by=_NOTICE_=20000", Touch("done")});
    }
    // Alice stays until what her side is told has come: bob's acknowledgement or refusal can come
    // after his last step.
    alice.insert(alice.end(), {WaitFile("told"), "logout"});
    bob.push_back("logout");
    auto& aliceHost = UserHost(0, "7", alice);
    auto& bobHost = UserHost(1, bobs.flags, bob);
    EXPECT_TRUE(qtest::Says(aliceHost,
                            bobs.showsWhiteboards ? "session 1002: drawing 2 arrived (event 0xa402)"
                                                  : "session 1002: the invitation was refused, reason 5 (event 0xa00a)",
                            kLongMs))
        << aliceHost.Output() << bobHost.Output();
    Raise("told");
    ExpectDone(bobHost, aliceHost.Output());
    ExpectDone(aliceHost, bobHost.Output());
    const std::string a = aliceHost.Output(), b = bobHost.Output();
    EXPECT_TRUE(Says(a, "request a whiteboard with bob in session 1001 (0xA004): result 1")) << a;
    if (bobs.showsWhiteboards) {
        for (const char* size : {"5000", "32768"}) {
            const std::string sent =
                Found(a, "draw " + std::string(size) + R"( bytes, SHA-256 ([0-9a-f]{64}), in session 1002 \(0xC401\): result 1)");
            ASSERT_FALSE(sent.empty()) << a;
            EXPECT_TRUE(Says(b, "session 1002: drawn data of " + std::string(size) + " bytes, SHA-256 " + sent +
                                    " (event 0xa401)"))
                << b;
        }
        EXPECT_TRUE(Says(a, "session 1002: drawing 1 arrived (event 0xa402)")) << a;
        EXPECT_TRUE(Says(a, "session 1002: drawing 2 arrived (event 0xa402)")) << a;
        EXPECT_TRUE(Says(a, "session 1002: drawing 4 arrived (event 0xa402)")) << a;
        EXPECT_FALSE(Says(a, "session 1002: drawing 3 arrived")) << a;
        // Neither whole nor cut to the limit.
        EXPECT_FALSE(Says(b, "drawn data of 32769 bytes")) << b;
        EXPECT_EQ(b.find("drawn data of 32768 bytes"), b.rfind("drawn data of 32768 bytes")) << b;
    } else {
        // Bob's service refuses the whiteboard; alice's says so in their chat.
        // Alice's host hears of the refusal itself (0xA00A) only when it watched the whiteboard before
        // the refusal came, which the test cannot order; the notice in the chat reaches both.
        EXPECT_TRUE(Says(a, "session 1001: _NOTICE_ says \"Bob")) << a;
        EXPECT_TRUE(Says(b, "session 1001: _NOTICE_ says \"Bob")) << b;
        EXPECT_FALSE(Says(b, "session 1002")) << b;
    }
}

INSTANTIATE_TEST_SUITE_P(BobsHost, WhiteboardTest,
                         ::testing::Values(BobsHost{"7", true}, BobsHost{"3", false}),
                         [](const auto& info) { return info.param.showsWhiteboards ? "Shows" : "ShowsNone"; });

class NoteTest : public qtest::MessengerUsersTest {};

TEST_F(NoteTest, ANoteFromOneReachesTheOthersWindow) {
    // Flag 0x40: the hosts show notes of game characters.
    auto& alice = UserHost(0, "0x47", {WaitFile("bob-in"), "note=bob=see-you-at-eight", WaitFile("done"), "logout"});
    auto& bob = UserHost(1, "0x47", {Touch("bob-in"), "wait=note=see-you-at-eight=20000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_TRUE(Says(a, "send a note to bob (0x6004): result 1")) << a;
    // Signed by the server with the sender's login, whatever the note said.
    EXPECT_TRUE(Says(b, "note from alice: \"see-you-at-eight\" (event 0x1008)")) << b;
    EXPECT_TRUE(Says(b, "note from alice: \"see-you-at-eight\" (event 0x1016)")) << b;
}

}  // namespace
