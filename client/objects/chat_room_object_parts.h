// What the chat-room object shares with the channel object, which shows a channel to the host as a
// room: the "_SYSTEM_" lines, the wait for the host's window with its announcement, and the room
// calls both answer from what they hold.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/objects/held_delivery.h"
#include "client/objects/made_up_line.h"
#include "client/objects/object_host.h"
#include "serial/events/chat_room_events.h"
#include "serial/func.h"
#include "serial/records/chat_room.h"

// A made-up line of the room `key` through the delivery: client string `id` formatted with `args`.
template <typename... Args>
int PostRoomLine(HeldDelivery& delivery, uint32_t key, bool force, uint32_t id, const Args&... args) {
    return delivery.PostOrQueue(
        std::make_unique<CZTCRChatRoomMessageReceivedEvent>(key, MadeUpLine(kSystemSender, id, args...), 0, 0),
        force);
}

// Starts (or, with `restart`, restarts) the wait for the host's window and announces the room `key`
// to the host's first window; nothing while a window is registered, nor without `restart` while
// waiting already. The announcement goes out after the lock is released.
void BeginRoomWait(HeldDelivery& delivery, ObjectHost& host, uint32_t key, int restart);

// Marks the call answered here with `result`; 1, the value OnFunc returns then.
inline int AnswerHere(CZTFunc& call, uint32_t result) {
    call.replyResult = result;
    call.handled = 1;
    return 1;
}

// What a room shows its host: its description, the own member record and the member list.
struct RoomView {
    const CZTChatRoomInfoEx& room;
    const CZTChatRoomMemberInfo& ownMember;
    const std::vector<CZTChatRoomMemberInfo>& members;
};

// Answers the window registration (0xB001), the member list (0xB006), the own member record
// (0xB00A, selector 2 only) and the extended description (0xB00B) from `view`, under the delivery's
// lock; false, with the call untouched, for any other code.
bool AnswerFromRoomView(CZTFunc& call, HeldDelivery& delivery, const RoomView& view);

// Forgets the window and sends the close call of the room or channel; the send's result.
template <class CloseCall>
uint32_t CloseRoom(HeldDelivery& delivery, ObjectHost& host, uint32_t key) {
    delivery.Forget();
    CloseCall close(key);
    return host.SendFuncToService(close, kObjectCallSliceMs);
}
