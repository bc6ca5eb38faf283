// CZTCRChatRoom: a game's handle of one chat room. It holds the room key (from the notifications of
// the room the game created or joined) and sends every operation with that key as request key.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/records/chat_message.h"
#include "serial/records/chat_room.h"

class CZTCRChatRoom {
public:
    static constexpr uint32_t kRecipientCount = 10;

    CZTCRChatRoom() = default;
    virtual ~CZTCRChatRoom() = default;

    uint32_t GetRoomKey() const { return roomKey_; }
    uint32_t SetRoomKey(uint32_t roomKey) { return roomKey_ = roomKey; }
    const CZTChatRoomInfoEx& GetRoomInfo() const { return room_; }  // as the last GetRoomInfoEx left it

    int RegisterCallback(uint32_t windowHandle, uint32_t messageId);
    int Close();
    // Changes what is given (not null): the name (1024) 0x1, level limit 0x2, capacity 0x4, flags 0x8,
    // the owner 0x10, the password (64) 0x20.
    int ChangeRoomInfo(const char* roomName, const uint32_t* levelLimit, const uint32_t* capacity,
                       const uint32_t* roomFlags, const char* password, const uint64_t* owner);
    int GetMemberList(std::vector<CZTChatRoomMemberInfo>& out);  // 1/0
    // Two texts, as the call carries them: whom to invite and what to tell them.
    int InviteUser(const char* invitees /*1024*/, const char* invitationText /*1024*/);
    int BanUser(uint32_t memberKeyLow, uint32_t memberKeyHigh);
    // `recipients`: kRecipientCount user keys (80 bytes), or null for none.
    int SendChatMessage(const uint64_t* recipients, const CZTChatMessage& message);
    int GetMemberInfo(CZTChatRoomMemberInfo& out);  // the own member record; 1/0
    // On success the reply's record is kept by the handle and assigned to `out`; 1/0.
    int GetRoomInfoEx(CZTChatRoomInfoEx& out);

private:
    uint32_t roomKey_ = 0;
    CZTChatRoomInfoEx room_;
};
