// CZTChannelObject: a chat channel shown to the host as a chat room. It translates the room calls
// the host makes with the channel key into channel calls, and the channel's notifications into room
// notifications, keeping the channel record and the member list in both forms; it delivers to the
// host exactly as a room does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/objects/held_delivery.h"
#include "serial/events/event_factory.h"
#include "serial/func.h"
#include "serial/records/channel.h"
#include "serial/records/chat_room.h"

class ObjectHost;
struct CZTCRChatRoomEstablishedExEvent;
struct CZTCRSendChatMessageFunc;
struct CZTChannelMemberInfoListEvent;

class CZTChannelObject : public CZTEventReceiver {
public:
    CZTChannelObject(ObjectHost& host, uint32_t channelKey, const CZTClientChannelInfo& channel,
                     const CZTChannelMemberInfo& ownMember);
    ~CZTChannelObject() override;
    CZTChannelObject(const CZTChannelObject&) = delete;
    CZTChannelObject& operator=(const CZTChannelObject&) = delete;

    // A channel notification (event thread); the event stays the caller's.
    void OnEvent(CZTEvent* event) override;
    // A room call addressed to the channel key (a host thread): 1 when answered here, else 0 and
    // the call goes to the service unchanged.
    virtual int OnFunc(CZTFunc* call);

    // As the room's: waits for a window and announces the channel as a created room.
    void BeginWaitForCallback(int restart);
    // Forgets the window and sends the channel close; the send's result.
    uint32_t Close();

    uint32_t channelKey() const { return channelKey_; }
    CZTClientChannelInfo channel() const;
    CZTChatRoomInfoEx roomView() const;
    std::vector<CZTChatRoomMemberInfo> roomMembers() const;
    std::vector<CZTChannelMemberInfo> channelMembers() const;
    CZTChannelMemberInfo ownMember() const;
    CZTChatRoomMemberInfo ownRoomMember() const;
    bool registered() const { return delivery_.registered(); }
    bool waiting() const { return delivery_.waiting(); }

private:
    CZTChatRoomMemberInfo RoomForm(const CZTChannelMemberInfo& member) const;
    CZTCRChatRoomEstablishedExEvent EstablishedAsRoom() const;
    void StoreRecord(const CZTClientChannelInfo& channel, const CZTChannelMemberInfo& ownMember);
    // The index of the member in both lists; their size when absent. Under the lock.
    std::size_t FindMember(uint32_t memberId) const;
    void OnMemberEvent(uint32_t kind, const CZTChannelMemberInfo& member);
    void MemberJoined(const CZTChannelMemberInfo& member);
    void MemberLeft(const CZTChannelMemberInfo& member, uint32_t kind);
    void MemberChanged(const CZTChannelMemberInfo& member);
    void OnMemberList(const CZTChannelMemberInfoListEvent& event);
    uint32_t SendMessage(CZTCRSendChatMessageFunc& request);

    ObjectHost& host_;
    const uint32_t channelKey_;
    HeldDelivery delivery_;
    CZTClientChannelInfo channel_;
    CZTChatRoomInfoEx roomView_;
    CZTChannelMemberInfo ownMember_;
    CZTChatRoomMemberInfo ownRoomMember_;
    std::vector<CZTChannelMemberInfo> members_;
    std::vector<CZTChatRoomMemberInfo> roomMembers_;
};
