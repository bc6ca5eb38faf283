/*
 * Turns each operation on a chat room into one call that carries the stored room key, and runs it
 * through the shared helpers. Operations without output return the transport's result; those with
 * output return 1 or 0 and write to the caller's object only on success. The key must be set
 * before use, since a new handle sends 0.
 */
#include "gameapi/chat_room.h"

#include "calls/chat_room.h"
#include "gameapi/call_helpers.h"

using namespace gameapi;

int CZTCRChatRoom::RegisterCallback(uint32_t windowHandle, uint32_t messageId) {
    return Run([&] { return CZTCRRegisterCallbackFunc(roomKey_, windowHandle, messageId); }, kResult);
}

int CZTCRChatRoom::Close() {
    return Run([&] { return CZTCRCloseFunc(roomKey_); }, kResult);
}

int CZTCRChatRoom::ChangeRoomInfo(const char* roomName, const uint32_t* levelLimit, const uint32_t* capacity,
                                  const uint32_t* roomFlags, const char* password, const uint64_t* owner) {
    return Run(
        [&] {
            // The converted texts are temporaries that live until the call's constructor has
            // returned.
            return CZTCRChangeRoomInfoFunc(roomKey_, Wide(roomName, 1024).get(), levelLimit, capacity, roomFlags,
                                           Wide(password, 64).get(), owner);
        },
        kResult);
}

int CZTCRChatRoom::GetMemberList(std::vector<CZTChatRoomMemberInfo>& out) {
    return Run([&] { return CZTCRGetMemberListFunc(roomKey_); },
               CopiedOnSuccess([&](CZTCRGetMemberListFunc& c) { out = std::move(c.items); }));
}

int CZTCRChatRoom::InviteUser(const char* invitees, const char* invitationText) {
    return Run(
        [&] { return CZTCRInviteUserFunc(roomKey_, Wide(invitees, 1024).get(), Wide(invitationText, 1024).get()); },
        kResult);
}

int CZTCRChatRoom::BanUser(uint32_t memberKeyLow, uint32_t memberKeyHigh) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 2 and low 1 give 0x0000000200000001.
    return Run([&] { return CZTCRBanUserFunc(roomKey_, uint64_t(memberKeyHigh) << 32 | memberKeyLow); }, kResult);
}

int CZTCRChatRoom::SendChatMessage(const uint64_t* recipients, const CZTChatMessage& message) {
    static_assert(kRecipientCount == CZTCRSendChatMessageFunc::kRecipientCount);
    using Keys = const uint64_t(*)[CZTCRSendChatMessageFunc::kRecipientCount];
    // The cast changes only the pointer's type, and null stays null. Otherwise the caller must
    // supply all ten keys.
    return Run([&] { return CZTCRSendChatMessageFunc(roomKey_, reinterpret_cast<Keys>(recipients), message); },
               kResult);
}

int CZTCRChatRoom::GetMemberInfo(CZTChatRoomMemberInfo& out) {
    return Run([&] { return CZTCRGetMemberInfoFunc(roomKey_, kRoomMemberSelf); },
               CopiedOnSuccess([&](CZTCRGetMemberInfoFunc& c) { out = c.member; }));
}

int CZTCRChatRoom::GetRoomInfoEx(CZTChatRoomInfoEx& out) {
    return Run([&] { return CZTCRGetRoomInfoExFunc(roomKey_); },
               CopiedOnSuccess([&](CZTCRGetRoomInfoExFunc& c) {
                   // On failure neither the kept record nor the output changes.
                   room_ = c.room;
                   out = c.room;
               }));
}
