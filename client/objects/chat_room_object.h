// CZTChatRoomObject: the host's view of one chat room. It keeps the room's description, the own
// member record and the member list from the service's room notifications, answers the room calls
// it can answer from them, sends the others, makes up the lines that tell the room's window who
// came, went or changed what, and holds the room's notifications until the host registers a window.
#pragma once

#include <cstdint>
#include <vector>

#include "client/objects/held_delivery.h"
#include "serial/events/event_factory.h"
#include "serial/func.h"
#include "serial/records/chat_room.h"

class ObjectHost;
struct CZTCRChatRoomInfoExEvent;
struct CZTCRChatRoomMemberEvent;

class CZTChatRoomObject : public CZTEventReceiver {
public:
    CZTChatRoomObject(ObjectHost& host, uint32_t roomKey, const CZTChatRoomInfoEx& room,
                      const CZTChatRoomMemberInfo& ownMember);
    ~CZTChatRoomObject() override;
    CZTChatRoomObject(const CZTChatRoomObject&) = delete;
    CZTChatRoomObject& operator=(const CZTChatRoomObject&) = delete;

    // A notification of this room (event thread); the event stays the caller's.
    void OnEvent(CZTEvent* event) override;
    // A room call addressed to this room (a host thread): 1 when answered here, else 0 and the
    // call goes to the service.
    virtual int OnFunc(CZTFunc* call);

    // Waits for the host to register a window and announces the room to the host's first window
    // (a created-room event in both forms); nothing while registered, nor with restart 0 while
    // waiting already.
    void BeginWaitForCallback(int restart);
    // Forgets the window and tells the service the host closed the room; the send's result.
    uint32_t Close();

    uint32_t roomKey() const { return roomKey_; }
    CZTChatRoomInfoEx description() const;
    CZTChatRoomMemberInfo ownMember() const;
    std::vector<CZTChatRoomMemberInfo> memberList() const;
    bool registered() const { return delivery_.registered(); }
    bool waiting() const { return delivery_.waiting(); }

private:
    void TakeState(const CZTChatRoomInfoEx& room, const CZTChatRoomMemberInfo& ownMember);
    void OnMemberEvent(const CZTCRChatRoomMemberEvent& event);
    void OnDescriptionChange(const CZTCRChatRoomInfoExEvent& event);

    ObjectHost& host_;
    const uint32_t roomKey_;
    HeldDelivery delivery_;
    CZTChatRoomInfoEx room_;
    CZTChatRoomMemberInfo ownMember_;
    std::vector<CZTChatRoomMemberInfo> members_;
};
