/*
 * Forwards each host call of the room, channel and session objects to the client object, and reads
 * the user key, flags and game code from it anew at every call, so no copy here can go stale.
 */
#include "client/client_object_host.h"

#include "client/client_object.h"

bool ClientObjectHost::PostToWindow(uint32_t window, uint32_t message, uint32_t code, const uint8_t* frame,
                                    uint32_t size) {
    return client_.PostToWindow(window, message, code, frame, size);
}

void ClientObjectHost::PostEvent(const CZTEvent& event, bool broadcast) { client_.ForwardEvent(event, broadcast); }

uint32_t ClientObjectHost::SendFuncToService(CZTFunc& call, int sliceMs) {
    return client_.SendFuncToService(call, sliceMs);
}

uint64_t ClientObjectHost::OwnUserKey() const { return client_.ownData().ownRecord().userKey; }

uint32_t ClientObjectHost::NotificationFlags() const { return client_.flags(); }

uint32_t ClientObjectHost::GameCode() const { return client_.gameCode(); }
