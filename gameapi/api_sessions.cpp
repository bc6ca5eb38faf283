// Wrappers of the user, report and custom-notification calls, the calls that open sessions and chat
// rooms, the character-link and game-log calls, and the operations that make no call.
#include "calls/character_link.h"
#include "calls/game_log.h"
#include "calls/rooms.h"
#include "calls/session_requests.h"
#include "calls/user_info.h"
#include "gameapi/call_helpers.h"
#include "gameapi/client_object.h"

using namespace gameapi;

namespace {

// Builds one 64-bit key from two halves, low half first in the argument list. The cast must come
// before the shift, because shifting a 32-bit value by 32 is undefined. Low 2 and high 1 give
// 0x100000002, which is 4294967298.
uint64_t Join(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }

}  // namespace

int CZTCOClientObject::GetUserInfo(const char* loginId, uint32_t gameCode) {
    // Only the call result comes back; nothing from the call object is copied out to the caller.
    return Run([&] { return CZTGetUserInfoFunc(Wide(loginId, 64).get(), gameCode); }, kResult);
}

int CZTCOClientObject::SendNoteExMsg(uint32_t value, const char* text) {
    return Run([&] { return CZTSendNoteExMsgFunc(value, Wide(text, 2048).get()); }, kResult);
}

int CZTCOClientObject::SendReportMsg(uint32_t reportKind, uint32_t reasonCode, const char* firstText,
                                     const char* explanation, const char* longText, uint32_t value1, uint32_t value2,
                                     const char* reportedUser) {
    return Run(
        [&] {
            // The kind and reason arrive unsigned but the call takes them signed, so 0xFFFFFFFF
            // becomes -1. The four texts have different bounds: 64 for the first text and the
            // reported user, 4000 for the explanation and 20000 for the long text.
            return CZTSendReportMsgFunc(int32_t(reportKind), int32_t(reasonCode), Wide(firstText, 64).get(),
                                        Wide(explanation, 4000).get(), Wide(longText, 20000).get(), value1, value2,
                                        Wide(reportedUser, 64).get());
        },
        kResult);
}

int CZTCOClientObject::CustomNotify(const CZTCustomNotifyData& notification) {
    return Run([&] { return CZTCustomNotifyFunc(notification); }, kResult);
}

// Builds the same call as CustomNotify from three loose values, for callers that have no
// notification structure; the text is bounded at 256.
int CZTCOClientObject::CustomNotifyText(uint32_t notifyType, const char* text, uint32_t finalValue) {
    return Run([&] { return CZTCustomNotifyFunc(notifyType, Wide(text, 256).get(), finalValue); }, kResult);
}

// ---- sessions and chat rooms; the process id stays 0 for the client library to fill in ----

int CZTCOClientObject::RequestChatSession(CZTPeerKey peer) {
    return Run([&] { return CZTRequestChatSessionFunc(peer, 0); }, kResult);
}

int CZTCOClientObject::RequestMultiChatSession(const std::vector<CZTPeerKey>& invitees, uint32_t gameCode,
                                               uint32_t virtualIdCode) {
    // The call takes the game code and virtual id before the invitees, the reverse of this
    // wrapper's own order. An empty invitee list is not refused here.
    return Run([&] { return CZTRequestMultiChatSessionFunc(gameCode, virtualIdCode, invitees, 0); }, kResult);
}

int CZTCOClientObject::RequestFileUploadSession(CZTPeerKey peer, std::vector<CZTFilePath> files) {
    return Run([&] { return CZTRequestFileUploadSessionFunc(peer, 0, files); }, kResult);
}

int CZTCOClientObject::RequestSessionToOther(const char* requestId, uint32_t gameCode, uint32_t virtualIdCode) {
    return Run(
        [&] {
            // The session type and target are fixed here, so callers choose only who is asked and
            // on whose behalf. The cast makes the last argument a uint32_t, in the place where
            // RequestSessionToOtherEx passes its file list.
            return CZTRequestSessionToOtherFunc(kSessionTypeChat, kSessionToGuildMember, gameCode, virtualIdCode,
                                                Wide(requestId, 64).get(), 0, uint32_t(0));
        },
        kResult);
}

int CZTCOClientObject::RequestSessionToOtherEx(const char* requestId, const std::vector<CZTFilePath>& files,
                                               uint32_t gameCode, uint32_t virtualIdCode) {
    return Run(
        [&] {
            // Same target as RequestSessionToOther, but with the upload session type and the files
            // as last argument. The two belong together: a change of type must also change what
            // the last argument carries.
            return CZTRequestSessionToOtherFunc(kSessionTypeFileUpload, kSessionToGuildMember, gameCode,
                                                virtualIdCode, Wide(requestId, 64).get(), 0, files);
        },
        kResult);
}

int CZTCOClientObject::CreateChatRoomEx(uint32_t roomType, uint32_t guildKeyLow, uint32_t guildKeyHigh,
                                        const char* guildName, const char* roomName, uint32_t levelLimit,
                                        uint32_t capacity, uint32_t roomFlags, const char* password, const char* host,
                                        uint16_t port, uint32_t virtualIdCode) {
    return Run(
        [&] {
            // The guild key arrives as two 32-bit halves and is joined before it is sent. The room
            // flags stand before the password here but after the port in JoinToChatRoomEx. As
            // neighbouring integers convert silently, swapped arguments would not be caught by the
            // compiler.
            return CZTCreateChatRoomExFunc(roomType, Join(guildKeyLow, guildKeyHigh), Wide(guildName, 64).get(),
                                           Wide(roomName, 1024).get(), levelLimit, capacity, roomFlags,
                                           Wide(password, 64).get(), Wide(host, 32).get(), port, virtualIdCode);
        },
        kResult);
}

int CZTCOClientObject::JoinToChatRoomEx(uint32_t guildKeyLow, uint32_t guildKeyHigh, uint32_t roomSerial,
                                        const char* password, const char* host, uint16_t port, uint32_t roomFlags,
                                        uint32_t virtualIdCode) {
    return Run(
        [&] {
            // The room is named by the joined guild key and its serial; unlike creation, no room
            // type, names or limits are sent. The password and host keep the bounds used at
            // creation, 64 and 32, and should change together with them.
            return CZTJoinToChatRoomExFunc(Join(guildKeyLow, guildKeyHigh), roomSerial, Wide(password, 64).get(),
                                           Wide(host, 32).get(), port, roomFlags, virtualIdCode);
        },
        kResult);
}

int CZTCOClientObject::RequestChatSessionEx(CZTVirtualFriendKey peer, uint32_t* serialKey) {
    return Run([&] { return CZTRequestChatSessionExFunc(peer, 0); },
               [&](CZTRequestChatSessionExFunc& c, int result) {
                   // The key is stored only after a non-zero result, so on failure *serialKey
                   // keeps what it held. A null serialKey is allowed and merely drops the key; the
                   // result is returned unchanged in both cases.
                   if (result != 0 && serialKey) *serialKey = c.keys.Key();
                   return result;
               });
}

int CZTCOClientObject::RequestMultiChatSessionEx(const std::vector<CZTVirtualFriendKey>& invitees, uint32_t gameCode,
                                                 uint32_t virtualIdCode) {
    // Same argument swap as in RequestMultiChatSession, with virtual friend keys in place of peer
    // keys.
    return Run([&] { return CZTRequestMultiChatSessionExFunc(gameCode, virtualIdCode, invitees, 0); }, kResult);
}

int CZTCOClientObject::RequestFileUploadSessionEx(CZTVirtualFriendKey peer, std::vector<CZTFilePath> files) {
    return Run([&] { return CZTRequestFileUploadSessionExFunc(peer, 0, files); }, kResult);
}

// ---- character links and the web game log ----

int CZTCOClientObject::CharacterLogin(const char* name, uint32_t characterNumber, uint32_t serverCode) {
    // The character number is 32 bits wide here; CharacterLogin64 is the form for numbers that
    // need two halves.
    return Run([&] { return CZTCharacterLoginFunc(Wide(name, 64).get(), characterNumber, serverCode); }, kResult);
}

int CZTCOClientObject::CharacterLogout(const char* name, uint32_t characterNumber, uint32_t serverCode) {
    return Run([&] { return CZTCharacterLogoutFunc(Wide(name, 64).get(), characterNumber, serverCode); }, kResult);
}

int CZTCOClientObject::CharacterRemove(const CZTCharacterKey* key, const char* name, uint32_t serverCode) {
    // Only the key is checked, because its fields are read while the call is built. A null name is
    // not refused here, while CharacterChangeName does refuse one.
    if (!key) return 0;
    return Run(
        [&] { return CZTCharacterRemoveFunc(key->keyWord, key->characterNumber, Wide(name, 32).get(), serverCode); },
        kResult);
}

int CZTCOClientObject::CharacterRemove2(const char* name, uint32_t characterNumber, uint32_t serverCode) {
    // For callers that hold just a character number: the key is completed with 0. It is a local
    // object, which is enough because CharacterRemove reads its fields before returning. Its
    // address is never null, so the null check there cannot stop a call made from here.
    const CZTCharacterKey key{0, characterNumber};
    return CharacterRemove(&key, name, serverCode);
}

int CZTCOClientObject::CharacterChangeName(const CZTCharacterKey* key, const char* newName, uint32_t serverCode) {
    // Both pointers are required: the key is dereferenced and a rename needs a new name. Either
    // one null gives 0 with no call made, the same value a failed call may give.
    if (!key || !newName) return 0;
    return Run(
        [&] {
            return CZTCharacterChangeNameFunc(key->keyWord, key->characterNumber, Wide(newName, 32).get(), serverCode);
        },
        kResult);
}

int CZTCOClientObject::CharacterChangeName2(const char* newName, uint32_t characterNumber, uint32_t serverCode) {
    // Completes the key with 0 as CharacterRemove2 does. A null newName is left for
    // CharacterChangeName to refuse, so the check is not duplicated here.
    const CZTCharacterKey key{0, characterNumber};
    return CharacterChangeName(&key, newName, serverCode);
}

int CZTCOClientObject::CharacterLogin64(const char* name, uint32_t numberLow, uint32_t numberHigh,
                                        uint32_t serverCode) {
    // The number's low half comes first, as Join expects. Swapped halves would still compile and
    // name another character: 5 and 0 give 5, but 0 and 5 give 0x500000000.
    return Run([&] { return CZTCharacterLogin64Func(Wide(name, 64).get(), Join(numberLow, numberHigh), serverCode); },
               kResult);
}

int CZTCOClientObject::CharacterLogout64(const char* name, uint32_t numberLow, uint32_t numberHigh,
                                         uint32_t serverCode) {
    return Run([&] { return CZTCharacterLogout64Func(Wide(name, 64).get(), Join(numberLow, numberHigh), serverCode); },
               kResult);
}

int CZTCOClientObject::CharacterRemove64(const char* name, uint32_t numberLow, uint32_t numberHigh,
                                         uint32_t serverCode) {
    // Takes the number directly instead of a key structure, so there is no pointer to check. The
    // name bound is 64 here, against 32 in CharacterRemove.
    return Run([&] { return CZTCharacterRemove64Func(Wide(name, 64).get(), Join(numberLow, numberHigh), serverCode); },
               kResult);
}

int CZTCOClientObject::CharacterChangeName64(const char* newName, uint32_t numberLow, uint32_t numberHigh,
                                             uint32_t serverCode) {
    // The name is the only pointer here and the only input that can be refused before the call.
    // Its bound below is 64, while the key-based CharacterChangeName uses 32.
    if (!newName) return 0;
    return Run(
        [&] { return CZTCharacterChangeName64Func(Wide(newName, 64).get(), Join(numberLow, numberHigh), serverCode); },
        kResult);
}

int CZTCOClientObject::CharacterSync(const char* name, uint32_t characterNumber, uint32_t serverCode) {
    // The last constructor argument is fixed at 0 and cannot be set through this wrapper;
    // CharacterSync64 does the same.
    return Run([&] { return CZTCharacterSyncFunc(Wide(name, 64).get(), characterNumber, serverCode, 0); }, kResult);
}

int CZTCOClientObject::CharacterSync64(const char* name, uint32_t numberLow, uint32_t numberHigh,
                                       uint32_t serverCode) {
    return Run(
        [&] { return CZTCharacterSync64Func(Wide(name, 64).get(), Join(numberLow, numberHigh), serverCode, 0); },
        kResult);
}

int CZTCOClientObject::GameLogInitialize(const char* applicationName, const char* logAddress, const char* sessionId) {
    return Run(
        [&] {
            // The session id is bounded at 32, the same size GameLogGetSessionID uses when it
            // copies one out, so the two should stay equal. The application name also has 32, the
            // log address 256.
            return CZTGameLogInitializeFunc(Wide(applicationName, 32).get(), Wide(logAddress, 256).get(),
                                            Wide(sessionId, 32).get());
        },
        kResult);
}

int CZTCOClientObject::GameLogFinalize() {
    return Run([] { return CZTGameLogFinalizeFunc(); }, kResult);
}

int CZTCOClientObject::GameLogWriteStageLog(uint32_t stage, const char* comment) {
    // The stage and error writers have the same shape, a number and a comment bounded at 256, but
    // build different calls.
    return Run([&] { return CZTGameLogWriteStageLogFunc(stage, Wide(comment, 256).get()); }, kResult);
}

int CZTCOClientObject::GameLogWriteErrorLog(uint32_t error, const char* comment) {
    return Run([&] { return CZTGameLogWriteErrorLogFunc(error, Wide(comment, 256).get()); }, kResult);
}

char* CZTCOClientObject::GameLogGetSessionID(char* out) {
    return Run([] { return CZTGameLogGetSessionIDFunc(); },
               [&](CZTGameLogGetSessionIDFunc& c, int result) {
                   if (result == 0) {
                       Empty(out);
                       // Failure gives back the emptied buffer rather than null, so the caller
                       // recognises it by the empty text and not by the pointer.
                       return out;
                   }
                   // The caller's buffer needs room for 32 chars.
                   return CopyOut(c.sessionId, out, 32);
               });
}

// ---- operations that make no call ----

int CZTCOClientObject::ReservedCheck(uint32_t) { return 0; }

// This answer is a constant: no call object is built and Run is not used, so it says nothing about
// whether the service can be reached.
uint64_t CZTCOClientObject::ReservedValue1() { return 0x1; }

uint64_t CZTCOClientObject::ReservedValue2() { return 0x1; }

// Does nothing and reports nothing, so a caller may use it at any time, even before Initialize.
void CZTCOClientObject::ReservedNotice1() {}

void CZTCOClientObject::ReservedNotice2() {}
