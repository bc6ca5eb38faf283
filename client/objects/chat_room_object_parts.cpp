/*
 * Holds the two steps that need the delivery's lock and work on any room key: starting the wait
 * for a window, and replying to calls from a view of the caller's state. The view holds
 * references, so the caller's records must outlive the call.
 */
#include "client/objects/chat_room_object_parts.h"

#include "calls/chat_room.h"

void BeginRoomWait(HeldDelivery& delivery, ObjectHost& host, uint32_t key, int restart) {
    {
        // Test and set share one hold, so two threads cannot both find the room idle and announce
        // it twice.
        const auto hold = delivery.Hold();
        if (delivery.registered()) return;
        if (delivery.waiting() && restart == 0) return;
        delivery.SetWaiting(true);
        delivery.StampWaitStart();
    }
    // Only the key: the host reads the room through its calls and gets its notifications once it
    // has registered a window.
    host.PostEvent(CZTCRChatRoomCreatedExEvent(key), false);
    host.PostEvent(CZTCRChatRoomCreatedEvent(key), false);
}

bool AnswerFromRoomView(CZTFunc& call, HeldDelivery& delivery, const RoomView& view) {
    const auto hold = delivery.Hold();
    switch (CallCode(call.code)) {
    case CZTCRRegisterCallbackFunc::kCode:
        if (auto* c = dynamic_cast<CZTCRRegisterCallbackFunc*>(&call)) {
            delivery.Register(c->windowHandle, c->messageId);
            return AnswerHere(call, 1);
        }
        break;
    case CZTCRGetMemberListFunc::kCode:
        if (auto* c = dynamic_cast<CZTCRGetMemberListFunc*>(&call)) {
            c->items = view.members;
            return AnswerHere(call, 1);
        }
        break;
    case CZTCRGetMemberInfoFunc::kCode:
        if (auto* c = dynamic_cast<CZTCRGetMemberInfoFunc*>(&call)) {
            // Another selector is still answered here, with result 0, so the call does not go on
            // to the service.
            if (c->selector != kRoomMemberSelf) return AnswerHere(call, 0);
            c->member = view.ownMember;
            return AnswerHere(call, 1);
        }
        break;
    case CZTCRGetRoomInfoExFunc::kCode:
        if (auto* c = dynamic_cast<CZTCRGetRoomInfoExFunc*>(&call)) {
            c->room = view.room;
            return AnswerHere(call, 1);
        }
        break;
    default:
        break;
    }
    return false;
}
