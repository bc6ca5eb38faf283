// CZTWBSession: a shared whiteboard between two users (session type 4), tied to their chat session by that session's
// key. It carries opaque whiteboard messages of at most kMaxData bytes (packet 61, compressed on the wire when large)
// and their acknowledgements (62). Without a client process that can show a whiteboard, or when the partner declines,
// it tells the chat session and closes.
#pragma once

#include <vector>

#include "service/net/session/session.h"

struct CZTWSSendWBMessageFunc;
struct CZTWSGetAssocSerialKeyFunc;

class CZTWBSession : public CZTSession {
public:
    static constexpr uint32_t kMaxData = 0x8000;

    // Posts 0xA403 when the associated session is registered.
    CZTWBSession(SessionHost& host, uint32_t serialKey, uint64_t associatedKey, uint32_t invited,
                 uint32_t servingProcessId, uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey,
                 uint32_t peerGameCode, uint32_t peerVirtualIDcode);

    uint32_t OnFunc(CZTFunc& call) override;
    // Sends only while established one to one, with 1 to kMaxData bytes.
    void SendWBMessage(uint32_t value, const std::vector<uint8_t>& data);
    uint64_t AssociatedSessionKey() const override { return associatedKey_; }
    void OnInviteRejected(std::u16string_view firstText, std::u16string_view secondText, uint32_t reason) override;

protected:
    uint32_t OnPacket(CSPacket& packet) override;
    void OnSessionEstablish() override;
    // The service deletes the session: nothing to tell the clients.
    void OnSessionFail() override;

private:
    // A "_NOTICE_" line in the associated chat session, when that is a live one.
    void NoticeInChat(std::u16string_view text);
    uint32_t AssociatedSerialKey();

    uint64_t associatedKey_;
};
