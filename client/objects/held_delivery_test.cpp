/*
 * Checks when HeldDelivery posts, queues or drops an event and what survives a change of window. A
 * recording host keeps the posted frames, which the tests decode again, so they see what a host
 * window would read. The events are chat room errors, whose error number tells one from the next.
 */
#include "client/objects/held_delivery.h"

#include <gtest/gtest.h>

#include "client/objects/object_host_testing.h"
#include "serial/events/chat_room_events.h"

namespace {

std::unique_ptr<CZTEvent> Error(uint32_t key, uint32_t error) {
    return std::make_unique<CZTCRChatRoomErrorEvent>(key, error);
}

struct HeldDeliveryTest : ::testing::Test {
    qtest::RecordingObjectHost host;
    // Declared after host, which it refers to, so it is built later and destroyed earlier.
    HeldDelivery delivery{host};
};

TEST_F(HeldDeliveryTest, TheStateDecidesBetweenPostingQueueingAndDropping) {
    enum class State { kRegistered, kWaiting, kIdle };
    struct Case {
        State state;
        bool force;
        int result;
        std::size_t posted, queued;
    } const cases[] = {
        {State::kRegistered, false, 1, 1, 0}, {State::kRegistered, true, 1, 1, 0},
        {State::kWaiting, false, 1, 0, 1},    {State::kWaiting, true, 1, 0, 1},
        {State::kIdle, false, 0, 0, 0},       {State::kIdle, true, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // A new host and delivery for each case keep its counts free of earlier ones.
        qtest::RecordingObjectHost fresh;
        HeldDelivery d(fresh);
        if (c.state == State::kRegistered) d.Register(7, 0x400);
        if (c.state == State::kWaiting) d.SetWaiting(true);
        // Force changes the outcome only when idle: without it the event is dropped (0), with it
        // queued (1).
        EXPECT_EQ(d.PostOrQueue(Error(5, 3), c.force), c.result);
        EXPECT_EQ(fresh.windowPosts().size(), c.posted);
        EXPECT_EQ(d.queued(), c.queued);
    }
}

TEST_F(HeldDeliveryTest, RegisteringPostsTheQueueInArrivalOrderBeforeLaterEvents) {
    delivery.SetWaiting(true);
    // Errors 1 to 3 wait in the queue and 4 comes after registration, so post i must carry error i
    // + 1.
    for (uint32_t error = 1; error <= 3; ++error) delivery.PostOrQueue(Error(5, error), false);
    delivery.Register(9, 0x500);
    delivery.PostOrQueue(Error(5, 4), false);
    EXPECT_FALSE(delivery.waiting());
    const auto posts = host.windowPosts();
    ASSERT_EQ(posts.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(posts[i].window, 9u);
        EXPECT_EQ(posts[i].message, 0x500u);
        const auto event = posts[i].As<CZTCRChatRoomErrorEvent>();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->error, i + 1);
    }
}

TEST_F(HeldDeliveryTest, ForgettingTheWindowKeepsTheWaitAndTheQueue) {
    delivery.SetWaiting(true);
    delivery.PostOrQueue(Error(5, 1), false);
    delivery.Forget();
    EXPECT_TRUE(delivery.waiting());
    EXPECT_EQ(delivery.queued(), 1u);
    // Registering posts the one queued event and ends the wait, so forgetting the window
    // afterwards leaves the object idle.
    delivery.Register(3, 1);
    delivery.Forget();
    EXPECT_EQ(delivery.PostOrQueue(Error(5, 2), false), 0);  // idle now
    EXPECT_EQ(host.windowPosts().size(), 1u);
}

TEST_F(HeldDeliveryTest, ACopyIsMadeOnlyWhenItCanBeDeliveredAndKeepsTheFields) {
    CZTCRChatRoomErrorEvent received(12, 6);
    received.handled = 1;
    received.callerValue = 3;
    EXPECT_EQ(delivery.PostCopy(received), 0);  // idle: no copy
    delivery.SetWaiting(true);
    EXPECT_EQ(delivery.PostCopy(received), 1);
    delivery.Register(4, 2);
    const auto posts = host.windowPosts();
    ASSERT_EQ(posts.size(), 1u);
    const auto copy = posts[0].As<CZTCRChatRoomErrorEvent>();
    ASSERT_TRUE(copy);
    // Read from the posted frame, so key and error came through both the copying and the encoding.
    EXPECT_EQ(copy->uSerialKey, 12u);
    EXPECT_EQ(copy->error, 6u);
}

}  // namespace
