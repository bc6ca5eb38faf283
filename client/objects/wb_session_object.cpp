/*
 * Handles a whiteboard's message, acknowledgement and established notifications itself and leaves
 * the other events to the base class. Established events are caught before the base dispatch, so
 * the base's OnEstablished is not used. The associated serial key is fetched from the service on
 * demand and then kept under the object's lock.
 */
#include "client/objects/wb_session_object.h"

#include "calls/session_kinds.h"
#include "client/objects/object_host.h"
#include "serial/events/session_events.h"

namespace {

constexpr uint32_t kWhiteboardsWanted = 0x4;
constexpr uint32_t kPlugHostGameCode = 0x00010001;

}  // namespace

void CZTWBSessionObject::OnEvent(CZTEvent* event) {
    if (auto* e = As<CZTGSSessionEstablishedEvent>(event)) {
        OnWBEstablished(*e);
    } else if (As<CZTWSWhiteBoardMsgReceivedEvent>(event) || As<CZTWSWhiteBoardAckReceivedEvent>(event)) {
        Relay(*event);
    } else {
        return CZTSessionObject::OnEvent(event);
    }
    event->handled = 1;
}

void CZTWBSessionObject::OnWBEstablished(CZTGSSessionEstablishedEvent& event) {
    // The record alone; the members stay as they were.
    KeepRecord(event.session);
    // Only the plug host presents whiteboards.
    if ((host_.NotificationFlags() & kWhiteboardsWanted) == 0 || !Unserved() || host_.GameCode() != kPlugHostGameCode)
        return;
    // Must precede the relay, which without a window or a pending announcement would be dropped.
    Announce(0);
    Relay(event);
    event.SetReturnValue(1);
}

int CZTWBSessionObject::OnFunc(CZTFunc* call) {
    auto* request = As<CZTWSGetAssocSerialKeyFunc>(call);
    if (!request) return CZTSessionObject::OnFunc(call);
    uint32_t known;
    {
        const auto hold = delivery_.Hold();
        known = assocSerialKey_;
    }
    // Zero stands for not known, so a zero answer is asked for again.
    if (known != 0) {
        request->assocSerialKey = known;
    } else if (host_.SendFuncToService(*request, kObjectCallSliceMs) != 0) {
        const auto hold = delivery_.Hold();
        assocSerialKey_ = request->assocSerialKey;
    } else {
        // Nothing kept, so the next request asks again.
        request->assocSerialKey = 0;
    }
    // Also 1 when the service call failed; the caller then sees key 0.
    request->replyResult = 1;
    request->handled = 1;
    return 1;
}

uint32_t CZTWBSessionObject::assocSerialKey() const {
    const auto hold = delivery_.Hold();
    return assocSerialKey_;
}
