/*
 * Turns session operations into call objects that carry the handle's serial key, and passes them
 * to Run with a rule that reads the return value from the reply. The four getters from GetGameCode
 * to GetSessionLastValue refresh session_ and then read it, so after a failed refresh they give
 * older values. The display-name methods use session_ as last read, so RefreshSessionInfo has to
 * run earlier for the right game code and status. Both return displayText_, so a later call to
 * either can overwrite the text behind a pointer already handed out.
 */
#include "gameapi/general_session.h"

#include <string>

#include "calls/game.h"
#include "calls/general_session.h"
#include "calls/session_kinds.h"
#include "calls/virtual_user.h"
#include "gameapi/call_helpers.h"
#include "gameapi/client_object.h"

using namespace gameapi;

namespace {

// The peer's name when a session does not have exactly two members ("none").
constexpr char16_t kNoPeer[] = u"\uC5C6\uC74C";
// The status of a session whose own side takes part as a virtual user.
constexpr uint32_t kVirtualUserSession = 3;

// A narrow text into a handle's buffer, cut at a character boundary.
template <size_t N>
void CopyNarrow(char (&out)[N], const std::string& text) {
    // The terminator goes to out[kept.size()], so the cut text may be at most N - 1 bytes long.
    const std::string_view kept = CutNarrow(CodePage(), text.c_str(), N);
    kept.copy(out, kept.size());
    out[kept.size()] = 0;
}

}  // namespace

CZTGSGeneralSession::CZTGSGeneralSession(uint32_t sessionType) { session_.sessionType = sessionType; }

int CZTGSGeneralSession::RegisterCallback(uint32_t windowHandle, uint32_t messageId) {
    return Run([&] { return CZTGSRegisterCallbackFunc(serialKey_, windowHandle, messageId); }, kResult);
}

int CZTGSGeneralSession::WantClose() {
    return Run([&] { return CZTGSWantCloseFunc(serialKey_, 0); }, kResult);
}

int CZTGSGeneralSession::RefreshSessionInfo() {
    if (serialKey_ == 0) {
        // The whole record is replaced, including the type the constructor set: a chat handle then
        // reports type 0 instead of 1.
        session_ = CZTSessionInfo();
        return 1;
    }
    return Run([&] { return CZTGSGetSessionInfoFunc(serialKey_); },
               CopiedOnSuccess([&](CZTGSGetSessionInfoFunc& c) { session_ = c.session; }));
}

CZTVirtualUserKey CZTGSGeneralSession::GetGameCode() {
    RefreshSessionInfo();
    return {session_.uGameCode, session_.uVirtualIDcode};
}

uint8_t CZTGSGeneralSession::GetSessionFlag() {
    RefreshSessionInfo();
    return uint8_t(session_.mode);
}

CZTPeerKey CZTGSGeneralSession::GetSessionKeys() {
    RefreshSessionInfo();
    return {session_.wideValue2, session_.value3, session_.value4};
}

uint32_t CZTGSGeneralSession::GetSessionLastValue() {
    RefreshSessionInfo();
    return session_.processId;
}

int CZTGSGeneralSession::GetMemberList(std::vector<CZTSessionMemberInfo>& out) {
    // The list is moved out of the call object, so it replaces what the caller's vector held
    // instead of adding to it.
    return Run([&] { return CZTGSGetMemberListFunc(serialKey_); },
               CopiedOnSuccess([&](CZTGSGetMemberListFunc& c) { out = std::move(c.items); }));
}

int CZTGSGeneralSession::InviteUser(CZTPeerKey user) {
    return Run([&] { return CZTGSInviteUserFunc(serialKey_, user.oidFriend, user.uGameCode, user.uVirtualIDcode); },
               kResult);
}

int CZTGSGeneralSession::GetInviteCandidateList(std::vector<CZTFriendInfo>& out) {
    return Run([&] { return CZTGSGetInviteCandidateListFunc(serialKey_); },
               CopiedOnSuccess([&](CZTGSGetInviteCandidateListFunc& c) { out = std::move(c.items); }));
}

int CZTGSGeneralSession::InviteUserEx(CZTVirtualFriendKey user) {
    return Run(
        [&] {
            // The owner's pair goes before the virtual user's pair. Both use the same field names,
            // so take care to keep this order.
            return CZTGSInviteUserExFunc(serialKey_, user.oidFriend, user.keyOwner.uGameCode,
                                         user.keyOwner.uVirtualIDcode, user.keyVirtual.uGameCode,
                                         user.keyVirtual.uVirtualIDcode);
        },
        kResult);
}

int CZTGSGeneralSession::GetFileEvent(std::vector<CZTFileEvent>& out) {
    // Upload and download handles share this one call; each republishes the protected method as
    // its own public one.
    return Run([&] { return CZTFUDSGetFileEventFunc(serialKey_); },
               CopiedOnSuccess([&](CZTFUDSGetFileEventFunc& c) { out = std::move(c.items); }));
}

// Leaves peer untouched when it returns false, which is why GetOtherMember can ignore the result
// and return its default record.
bool CZTGSGeneralSession::PeerOf(const std::vector<CZTSessionMemberInfo>& members, CZTSessionMemberInfo& peer) {
    if (members.size() != 2) return false;
    CZTCOClientObject* client = CZTCOClientObject::GetInstance();
    uint64_t me = client ? client->GetMyUserKey() : 0;
    // A cache that never heard of the user would make the user the peer of every session.
    if (client && me == 0) me = client->GetMyInfo().userKey;
    // Only the first entry is compared. With the own key 0x100 and members 0x200, 0x100 the first
    // is not the user and becomes the peer; it is also taken when neither entry is the user.
    peer = members[0].userKey == me ? members[1] : members[0];
    return true;
}

CZTSessionMemberInfo CZTGSGeneralSession::GetOtherMember() {
    CZTSessionMemberInfo peer;
    std::vector<CZTSessionMemberInfo> members;
    if (GetMemberList(members)) PeerOf(members, peer);
    return peer;
}

void CZTGSGeneralSession::ShowWithGameName(const char* name) {
    char gameName[128] = {};
    // Returns before displayText_ is touched, so a failed lookup keeps the earlier text. On
    // success "pal" and "Game" give "pal@Game". The longest parts are 63 and 127 bytes, which with
    // the "@" make 191 and fit the 256-byte buffer uncut.
    if (!CZTCOClientObject::GetGameShortName(session_.uGameCode, gameName)) return;
    CopyNarrow(displayText_, std::string(name) + "@" + gameName);
}

const char* CZTGSGeneralSession::GetPeerDisplayName(bool withGame) {
    std::vector<CZTSessionMemberInfo> members;
    CZTSessionMemberInfo peer;
    const bool two = GetMemberList(members) && PeerOf(members, peer);
    CopyNarrowOut(CodePage(), two ? peer.Word.view() : std::u16string_view(kNoPeer), peerName_, sizeof peerName_);
    // The "none" text never gets a game name, even when withGame is set.
    if (two && withGame) {
        ShowWithGameName(peerName_);
    } else {
        CopyNarrow(displayText_, peerName_);
    }
    return displayText_;
}

const char* CZTGSGeneralSession::GetMyDisplayName(bool withGame) {
    if (nameResolved_ == 0) {
        // The cached own name is written first and stays as the fallback if no virtual user
        // matches below.
        if (CZTCOClientObject* client = CZTCOClientObject::GetInstance()) client->GetMyName(myName_, sizeof myName_);
        if (session_.status == kVirtualUserSession) {
            std::vector<CZTVirtualUserInfo> virtualUsers;
            CZTCOClientObject::GetMyVirtualUserList(virtualUsers, session_.uGameCode);
            for (const CZTVirtualUserInfo& user : virtualUsers) {
                // The list is requested by game code alone and may hold several of the user's
                // identities in that game, so the virtual id has to match as well.
                if (user.uGameCode == session_.uGameCode && user.uVirtualIDcode == session_.uVirtualIDcode) {
                    CopyNarrowOut(CodePage(), user.szNickName.view(), myName_, sizeof myName_);
                    // Set only on a match. Until then every call copies the cached name again and,
                    // in a virtual-user session, asks for the list again.
                    nameResolved_ = 1;
                    break;
                }
            }
        }
    }
    if (!withGame) {
        CopyNarrow(displayText_, myName_);
    } else {
        ShowWithGameName(myName_);
    }
    return displayText_;
}

int CZTCSChatSession::SendChatMessage(const CZTChatMessage& message) {
    return Run([&] { return CZTCSSendChatMessageFunc(SerialKey(), message); }, kResult);
}

namespace {

template <class Control>
int TransferControl(uint32_t serialKey, uint32_t kind, uint32_t fileId) {
    // Upload and download have separate control call types with the same constructor arguments, so
    // the type is the template parameter and the kind is sent as a plain number.
    return Run([&] { return Control(serialKey, kind, fileId); }, kResult);
}

}  // namespace

int CZTFUSFileUploadSession::SendFile(const char* path) {
    // The temporary made by Wide is destroyed when this return statement ends, so its pointer is
    // valid only while the call object is being constructed.
    return Run([&] { return CZTFUSSendFileFunc(SerialKey(), Wide(path, 260).get()); }, kResult);
}

int CZTFUSFileUploadSession::Control1(uint32_t fileId) { return TransferControl<CZTFUSControlFunc>(SerialKey(), 1, fileId); }
int CZTFUSFileUploadSession::Control2(uint32_t fileId) { return TransferControl<CZTFUSControlFunc>(SerialKey(), 2, fileId); }
int CZTFUSFileUploadSession::Control3(uint32_t fileId) { return TransferControl<CZTFUSControlFunc>(SerialKey(), 3, fileId); }
int CZTFDSFileDownloadSession::Control1(uint32_t fileId) { return TransferControl<CZTFDSControlFunc>(SerialKey(), 1, fileId); }
int CZTFDSFileDownloadSession::Control2(uint32_t fileId) { return TransferControl<CZTFDSControlFunc>(SerialKey(), 2, fileId); }
int CZTFDSFileDownloadSession::Control3(uint32_t fileId) { return TransferControl<CZTFDSControlFunc>(SerialKey(), 3, fileId); }

int CZTFDSFileDownloadSession::GetDownloadDir(char* out) {
    // The limit of 260 is fixed here and out is a bare pointer, so the caller must provide room
    // for 260 chars.
    return Run([&] { return CZTFDSGetDownloadDirFunc(SerialKey()); },
               CopiedOnSuccess([&](CZTFDSGetDownloadDirFunc& c) { CopyOut(c.downloadDir, out, 260); }));
}

int CZTFDSFileDownloadSession::SetDownloadDir(const char* folder) {
    return Run([&] { return CZTFDSSetDownloadDirFunc(SerialKey(), Wide(folder, 260).get()); }, kResult);
}

int CZTWSWBSession::SendWBMessage(uint32_t value, const void* data, uint32_t length) {
    return Run([&] { return CZTWSSendWBMessageFunc(SerialKey(), value, data, length); }, kResult);
}

uint32_t CZTWSWBSession::GetAssocSerialKey() {
    // Returns a field of the reply instead of the result. The result is tested first, so a failed
    // call gives 0 whatever the field holds.
    return Run([&] { return CZTWSGetAssocSerialKeyFunc(SerialKey()); },
               [](CZTWSGetAssocSerialKeyFunc& c, int result) { return result != 0 ? c.assocSerialKey : 0u; });
}
