// CZTGSGeneralSession: a game's handle of one session (chat, file upload, file download or
// whiteboard). It holds the serial key and the last session record it read, and sends every
// operation with the serial key as request key. The four derived handles add their kind's calls.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/session_keys.h"
#include "serial/records/chat_message.h"
#include "serial/records/file.h"
#include "serial/records/friend.h"
#include "serial/records/session.h"

class CZTGSGeneralSession {
public:
    explicit CZTGSGeneralSession(uint32_t sessionType = 0);
    virtual ~CZTGSGeneralSession() = default;

    uint32_t GetSerialKey() const { return serialKey_; }
    uint32_t SetSerialKey(uint32_t serialKey) { return serialKey_ = serialKey; }
    uint32_t GetSessionType() const { return session_.sessionType; }
    const CZTSessionInfo& GetSessionInfo() const { return session_; }

    int RegisterCallback(uint32_t windowHandle, uint32_t messageId);
    int WantClose();
    // With key 0 no call is made: the record becomes a default one (type 0) and 1 is returned.
    // Otherwise 1/0, the reply's record kept on success.
    int RefreshSessionInfo();
    // Each refreshes the record, then returns from it whether or not the refresh succeeded.
    CZTVirtualUserKey GetGameCode();   // the own game code and virtual id
    uint8_t GetSessionFlag();
    CZTPeerKey GetSessionKeys();       // the peer's user key, game code and virtual id
    uint32_t GetSessionLastValue();    // the serving process id

    int GetMemberList(std::vector<CZTSessionMemberInfo>& out);  // 1/0
    int InviteUser(CZTPeerKey user);
    int GetInviteCandidateList(std::vector<CZTFriendInfo>& out);  // 1/0
    int InviteUserEx(CZTVirtualFriendKey user);

    // In a session of exactly two members, the one that is not the user (as the cached own record
    // knows him, asked for first when it knows nobody); else a default record.
    CZTSessionMemberInfo GetOtherMember();
    // The peer's name ("없음" unless there are exactly two members), with "@" and the game's short
    // name when asked; a failed short-name call leaves the last display text. The handle's buffer.
    const char* GetPeerDisplayName(bool withGame);
    // The own name: the cached record's, or, in a session of status 3, the name of the own virtual
    // user of the session's game identity (looked up once).
    const char* GetMyDisplayName(bool withGame);

protected:
    uint32_t SerialKey() const { return serialKey_; }
    int GetFileEvent(std::vector<CZTFileEvent>& out);

private:
    bool PeerOf(const std::vector<CZTSessionMemberInfo>& members, CZTSessionMemberInfo& peer);
    void ShowWithGameName(const char* name);

    uint32_t nameResolved_ = 0;
    char displayText_[256] = {};
    char myName_[64] = {};
    char peerName_[64] = {};
    uint32_t serialKey_ = 0;
    CZTSessionInfo session_;
};

class CZTCSChatSession : public CZTGSGeneralSession {
public:
    CZTCSChatSession() : CZTGSGeneralSession(1) {}
    int SendChatMessage(const CZTChatMessage& message);
};

class CZTFUSFileUploadSession : public CZTGSGeneralSession {
public:
    CZTFUSFileUploadSession() : CZTGSGeneralSession(2) {}
    int GetFileEvent(std::vector<CZTFileEvent>& out) { return CZTGSGeneralSession::GetFileEvent(out); }  // 1/0
    int SendFile(const char* path /*260*/);  // whether the file was queued
    int Control1(uint32_t fileId);
    int Control2(uint32_t fileId);
    int Control3(uint32_t fileId);
};

class CZTFDSFileDownloadSession : public CZTGSGeneralSession {
public:
    CZTFDSFileDownloadSession() : CZTGSGeneralSession(3) {}
    int GetFileEvent(std::vector<CZTFileEvent>& out) { return CZTGSGeneralSession::GetFileEvent(out); }  // 1/0
    int Control1(uint32_t fileId);
    int Control2(uint32_t fileId);
    int Control3(uint32_t fileId);
    int GetDownloadDir(char* out /*260*/);  // 1/0
    int SetDownloadDir(const char* folder /*260*/);
};

class CZTWSWBSession : public CZTGSGeneralSession {
public:
    CZTWSWBSession() : CZTGSGeneralSession(4) {}
    // At most 32768 bytes of data travel, as the receiving side keeps no more.
    int SendWBMessage(uint32_t value, const void* data, uint32_t length);
    uint32_t GetAssocSerialKey();  // 0 when the call failed
};
