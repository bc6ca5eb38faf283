// CZTChatRoom: the service's side of one chat room on a session server. It owns the room's
// connection (identity = room key), asks to create or join the room (63), keeps the room record and
// the member list from the server's packets (64 to 67), sends the user's messages and control
// requests, keeps the connection alive, and tells the clients every change with the chat-room events
// (0x9003 to 0x9009). A guild room whose session server is not known yet waits for it through the
// guild presence (CZTChatRoomDelegate), asking every 2 s, five times at most.
//
// Statuses (the room record's word): 4 not connected, 0 connecting, 1 request sent, 2 established,
// 3 closed. A closed room is deleted by the next reaping; its destruction posts 0x9003 reason 2.
//
// Service thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/func.h"
#include "serial/records/chat_room.h"
#include "service/net/room/room_host.h"
#include "service/net/session/object_maps.h"

class CPacketConnection;
class CSPacket;
class CReplyChatRoomPacket;
class CChatRoomMemberPacket;
class CChatRoomControlPacket;
class CChatRoomMessagePacket;

class CZTChatRoom final : public ServiceChatRoom {
public:
    static constexpr uint32_t kHelloIntervalMs = 30000;
    static constexpr uint32_t kRetryIntervalMs = 2000;
    static constexpr uint32_t kMostRetries = 5;
    // A room that asked to leave waits this long for the server's close, then closes itself.
    static constexpr uint32_t kLeaveWaitMs = 30000;
    static constexpr std::size_t kMaxHostUnits = 255;
    static constexpr std::size_t kRoomTextUnits = 64;
    // Reasons of 0x9003.
    enum ErrorReason : uint32_t { kErrorConnection = 1, kErrorDeleted = 2 };

    // Posts 0x9007. The creator registers the room and connects it.
    CZTChatRoom(RoomHost& host, uint32_t roomKey, const CZTChatRoomInfoEx& room, const CZTChatRoomMemberInfo& own);
    ~CZTChatRoom() override;  // posts 0x9003 reason 2
    CZTChatRoom(const CZTChatRoom&) = delete;
    CZTChatRoom& operator=(const CZTChatRoom&) = delete;

    // True when the connect started; else the room is not connected and 0x9003 reason 1 went out.
    bool ConnectToSessionServer(std::u16string_view host, uint16_t port);
    // A guild room without an address: asks the guild presence for it until it comes or the tries
    // run out (then 0x9003 reason 1 and the room closes).
    void WaitForGuildServer();

    // ---- ServiceChatRoom ----
    uint32_t RoomKey() const override { return key_; }
    bool IsAlive() const override { return alive_; }
    void OnTick() override;
    void HandleNetworkEvent(int32_t kind, int32_t error) override;
    void NotifyRoomInfo() override;
    void Close() override;
    uint32_t OnFunc(CZTFunc& call) override;
    uint32_t OwnerProcess() const override { return room_.ownerProcess; }
    uint32_t RoomSerial() const override { return room_.roomSerial; }

    const CZTChatRoomInfoEx& room() const { return room_; }
    const CZTChatRoomMemberInfo& myMember() const { return myMember_; }
    const std::vector<CZTChatRoomMemberInfo>& members() const { return members_; }
    // The member list being collected from the server's chunks.
    const std::vector<CZTChatRoomMemberInfo>& pendingMembers() const { return pending_; }
    uint32_t status() const { return room_.status; }
    uint32_t retryCount() const { return retryCount_; }
    bool waitingForServer() const { return delegate_ != nullptr; }
    CPacketConnection* connection() const { return connection_; }

private:
    uint32_t OnPacket(CSPacket& packet);
    void OnReply(const CReplyChatRoomPacket& reply);
    void OnMembers(const CChatRoomMemberPacket& chunk);
    void OnControl(const CChatRoomControlPacket& control);
    void OnMessage(const CChatRoomMessagePacket& message);
    uint32_t OnChangeRoomInfo(const struct CZTCRChangeRoomInfoFunc& call);
    uint32_t OnBan(uint64_t memberKey);
    uint32_t OnSendMessage(struct CZTCRSendChatMessageFunc& call);
    // Takes the room down at once: members gone, closed, no connection, dead.
    void CloseNow();
    void Lost();  // the connection failed: not connected, members gone, 0x9003 reason 1
    void Send(CSPacket* packet);
    void DeleteConnection();
    void Post(std::unique_ptr<class CZTEvent> event);
    uint64_t OwnUserKey() const;

    RoomHost& host_;
    const uint32_t key_;
    CZTChatRoomInfoEx room_;
    CZTChatRoomMemberInfo myMember_;
    std::u16string hostName_;
    uint16_t port_ = 0;
    CPacketConnection* connection_ = nullptr;
    uint32_t messageGameCode_ = 0;
    std::vector<CZTChatRoomMemberInfo> members_;
    std::vector<CZTChatRoomMemberInfo> pending_;
    bool alive_ = true;
    uint32_t helloTick_ = 0;
    uint32_t retryTick_ = 0;
    uint32_t retryCount_ = 0;
    CZTChatRoomDelegate* delegate_ = nullptr;
    bool leaving_ = false;
    uint32_t leaveTick_ = 0;
};
