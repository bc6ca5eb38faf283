// CZTCOClientObject: the game-side API. Every messenger function is one static operation that builds
// its call, runs it through the transport (CZTManager) and copies the reply out; the instance holds
// only a cache of the user's own record and of guild presence, kept up to date by CZTEventHandler.
//
// Conventions of every operation:
// - Texts are zero-terminated narrow strings in the transport's code page (SetCodePage; 0 the
//   system ANSI code page). A text argument is cut to its capacity - 1 chars (the capacity in
//   brackets below, else the call field's) at a character boundary; a null text is sent empty.
// - An output text buffer has the capacity given beside it; a copy is cut to capacity - 1 chars at a
//   character boundary and always terminated. Vectors are replaced; records are assigned.
// - "1/0" returns 1 when the transport returned non-zero; "result" returns the transport's result
//   (the call's reply result, or 0 when the call did not go through).
// - A required pointer that is null returns 0 (or null) without a call.
// Records and lists are the UTF-16 records of serial/records.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/session_keys.h"
#include "gameapi/singleton.h"
#include <mutex>
#include "platform/host_callback.h"
#include "serial/records/category.h"
#include "serial/records/file.h"
#include "serial/records/friend.h"
#include "serial/records/game_info.h"
#include "serial/records/guild.h"
#include "serial/records/message_data.h"
#include "serial/records/note.h"
#include "serial/records/user.h"
#include "serial/server_info.h"

// A watched guild's 12-byte key: the game code its presence travels under (the presence record's
// trailing value) and the two halves of its 64-bit guild key, high first. Both the watch request and
// the cache lookups turn it into the same 64-bit key, high << 32 | low, as the service keys its map.
struct CZTGuildOnlineKey {
    uint32_t uGameCode = 0;
    uint32_t guildKeyHigh = 0;
    int32_t guildKeyLow = 0;

    uint64_t GuildKey() const { return uint64_t(guildKeyHigh) << 32 | uint32_t(guildKeyLow); }
};
static_assert(sizeof(CZTGuildOnlineKey) == 12);

// A character of the 32-bit character-link family: its key word and number.
struct CZTCharacterKey {
    uint32_t keyWord = 0;
    uint32_t characterNumber = 0;
};

class CZTCOClientObject : public CZTSingleton<CZTCOClientObject> {
public:
    CZTCOClientObject() = default;
    CZTCOClientObject(const CZTCOClientObject&) = delete;
    CZTCOClientObject& operator=(const CZTCOClientObject&) = delete;

    // ---- transport set-up (0x2104, 0x2109) ----
    int SetPatchOption(uint32_t option);
    // The bridge's locale first (its failure returns 0 with the bridge's error outputs), then call
    // 0x2104; a failed call stores 3001 and 0 through the error pointers that are not null.
    int SetLocaleAndRegion(uint32_t locale, uint32_t region, int* error, int* error2);
    int SetLocale(uint32_t locale);
    int SetCodePage(uint32_t codePage);

    // ---- the cache ----
    // Call 0x2001; on success the reply's record replaces the cached one. A copy of the cached record.
    CZTRealUserInfo GetMyInfo();
    void ClearGuildOnlineInfoList();
    void ResetCache();
    // The guild presence record of the key (game code and guild key), or of the guild key alone.
    int FindGuildOnlineInfo(const CZTGuildOnlineKey& key, CZTGuildOnlineInfoEx& out);
    int FindGuildOnlineInfoByGuildKey(uint64_t guildKey, CZTGuildOnlineInfoEx& out);
    // 0x1012: the record of its guild key is replaced, or the record appended.
    void UpdateGuildOnlineInfo(const CZTGuildOnlineInfoEx& record);
    // Fields of the cached own record, read under the lock.
    uint64_t GetMyUserKey();
    uint32_t GetMyStatus();
    char* GetMyName(char* out, uint32_t capacity);  // the record's 64-char name text
    CZTRealUserInfo GetCachedMyInfo();
    size_t GetGuildOnlineInfoCount();

    // ---- core, login and virtual users ----
    static int BringForwardStandAloneMsg(uint32_t ignored);
    static int RegisterCallback(uint32_t windowHandle, uint32_t messageId);
    static int ResetCallback(uint32_t windowHandle);
    static int LoginVirtual(const char* nickname /*64*/, uint32_t virtualIdCode, const char* position /*64*/);
    static int LogoutVirtual();
    static int GetMyVirtualUserList(std::vector<CZTVirtualUserInfo>& out, uint32_t gameCodeFilter);  // 1/0
    static int ChangeMyPosition(const char* position /*64*/);
    static int SendRefreshMessage(uint32_t kind);
    static int ChangeMyLevel(uint32_t level, uint32_t secondLevel);
    static int RemoveMyVirtualUser(const CZTVirtualUserKey* virtualUser);  // required
    // At most 4096 bytes of the passport block are sent.
    static int LoginPassport(const char* loginId /*64*/, const char* password /*64*/, const void* passport,
                             uint32_t passportLength, uint32_t flags, uint32_t region);
    static int LoginMessenger(uint32_t flags);
    static int LogoutMessenger();
    // The auth calls return the reply's auth result, 20000 when the call did not go through.
    static int LoginAuthPassport(const char* passport /*4096*/, uint32_t region);
    static int LoginAuth(const char* loginId /*256*/, const char* password /*128*/, uint32_t region,
                         const char* extraText /*512*/, uint32_t signInValue, uint32_t* resultDetail);
    static int LoginAuthSecondary(const char* loginId /*256*/, const char* password /*128*/);
    static int LogoutAuth();
    static int LogoutAuthPrimary();  // the same default call as LogoutAuth
    static int LogoutAuthSecondary();
    static int Initialize(uint32_t gameCode);
    static int LoginAuthSecurityCN(const char* firstText, const char* answerText);
    static int GetGameToken(const char* tokenText, uint32_t* tokenValue);  // the value on success only
    static int Finalize();
    static int PCBangLogin(const char* text);
    // The function travels as its id in this process's host-callback table.
    static int SetAuthClosedCallback(plat::HostCallback callback);

    // ---- own profile, settings, news, passport and machine ----
    // The flag of the mask bit when the call succeeded, else 0.
    static uint32_t GetConfigFlag1();
    static uint32_t GetConfigFlag2();
    static uint32_t GetConfigFlag3();
    static uint32_t GetConfigFlag4();
    // Selects a non-zero status, each text given and a mask info other than 0xFFFFFFFF.
    static int ChangeMyInfo(uint32_t status, const char* word /*64*/, const char* nickname /*64*/, uint32_t maskInfo);
    static int ChangeMyInfoNumber(uint32_t status);
    static int ChangeMyInfoText1(const char* word);
    static int ChangeMyInfoText2(const char* nickname);
    // A flag value of 0 sends an empty mask.
    static int ChangeConfigFlag1(uint32_t value);
    static int ChangeConfigFlag2(uint32_t value);
    static int ChangeConfigFlag3(uint32_t value);
    static int ChangeConfigFlag4(uint32_t value);
    static int GetLocalConfig(uint32_t key, char* out /*1024*/);  // 1/0
    static int ChangeLocalConfig(uint32_t key, const char* value);
    static uint32_t GetCount();  // the note count when the call succeeded, else 0
    static int ChangeNickname(uint32_t gameCode, uint32_t virtualIdCode, const char* nickname);  // required
    static int ChangeMetaData(uint32_t gameCode, uint32_t virtualIdCode, const char* metaData);  // required
    static int RequestNews();
    static int CheckNews(uint32_t value1, uint32_t value2, uint32_t value3);
    // The buffer on success; null, with the buffer emptied, on failure.
    static char* GetBrastelPassport(char* out /*1024*/);
    static char* GetBrastelPassport1(char* out /*1024*/);
    static char* GetSecurityQuestion(char* out /*1024*/);
    // The buffer (emptied on failure); no call for a null buffer.
    static char* GetBqHWID(char* out /*64*/);
    static uint32_t GetSecurityCodeCN();  // 0 when the call failed

    // ---- friends, categories, block list and notes ----
    static int GetFriendList(std::vector<CZTCateFriendInfo>& categories, std::vector<CZTFriendInfo>& friends,
                             bool all);  // 1/0
    static int GetFriendListEx(std::vector<CZTCateFriendInfo>& categories, std::vector<CZTFriendInfo>& friends,
                               uint32_t gameCode, uint32_t virtualIdCode);  // 1/0
    static int GetFriendInfo(CZTVirtualFriendKey key, CZTFriendInfo& out);  // 1/0
    // The requestee's login id (64 bytes) and the message (256 bytes) are read no further than their
    // blocks; a goes into the requestee's and the requester's game code, b the requester's virtual
    // id, c and d the identity's game code and virtual id.
    static int RequestNewFriend(const char* loginIdBlock, const char* messageBlock, uint32_t unused, uint32_t a,
                                uint32_t b, uint32_t c, uint32_t d);
    static int ConfirmNewFriend(uint32_t requestValue, uint32_t answer);
    static int BlockFriend(CZTVirtualFriendKey key, uint32_t blockFlag);
    static int AddFriendToCategory(CZTVirtualFriendKey key, uint32_t category, uint32_t flag);
    static int DeleteFriendFromCategory(CZTVirtualFriendKey key, uint32_t category, uint32_t flag);
    static int MoveFriendCategory(CZTVirtualFriendKey key, uint32_t source, uint32_t target, uint32_t flag);
    static int ChangeFriendMemoEx(CZTVirtualFriendKey key, const char* memo);
    static int AddCategory(uint32_t gameCode, uint32_t virtualIdCode, const char* name /*32*/, uint32_t property,
                           uint32_t allowType);
    static int DeleteCategory(uint32_t category, uint32_t flag);
    static int ChangeCategoryName(uint32_t category, const char* name, uint32_t flag);
    static int ChangeCategoryProperty(uint32_t category, uint32_t property, uint32_t flag);
    static int ChangeCategoryAllowType(uint32_t category, uint32_t allowType, uint32_t flag);
    static int GetRejectedUserList(std::vector<CZTRejectedUser>& out);  // 1/0
    static int AppendRejectedUser(const CZTRejectedUser& user);
    static int RemoveRejectedUser(const CZTRejectedUser& user);
    // The reply's notes, whatever the transport returned.
    static std::vector<CZTNoteInfo> GetNoteBox(uint32_t box, uint32_t noteNumber);
    // On success the vector is emptied and the reply's notes appended.
    static int GetNoteBox2(uint32_t box, uint32_t noteNumber, std::vector<CZTNoteInfo2>& out);
    // A non-zero senderGameCode sends the long form with the sender's game code and character number.
    static int SendNoteMsg(uint32_t type, uint32_t subType, uint32_t sendFlag, const char* recipients /*1024*/,
                           const char* message /*2048*/, const char* argument /*256*/, const char* thirdText,
                           uint32_t senderGameCode, uint32_t senderCharacterNumber);
    static int ProcessNote0(uint32_t noteNumber);  // read
    static int ProcessNote1(uint32_t noteNumber);  // keep
    static int ProcessNote2(uint32_t noteNumber);  // remove
    static int SendAccuseNoteMsg(uint32_t reasonCode, const char* explanation /*4000*/, uint32_t noteNumber);

    // ---- guild presence ----
    static CZTGuildListExInfo GetMyGuildListEx();  // the reply's list, whatever the transport returned
    static int MonitorGuildOnlineInfoEx(uint32_t guildKey, uint32_t monitorFlag, uint32_t watcherTag);
    static int MonitorGuildOnlineInfoExKey(const CZTGuildOnlineKey* key, uint32_t virtualIdCode,
                                           uint32_t monitorFlag);  // key required

    // ---- utilities, game information, processes and web ----
    static int ExecutePatcher(const char* urls /*256*/, const char* folder /*256*/, const char* command /*2000*/,
                              uint32_t passProcessId, uint32_t reserved, uint32_t service);
    static int ExecuteLauncher(uint32_t gameCode, uint32_t reserved, const char* arguments /*2000*/,
                               uint32_t passProcessId, uint32_t service);
    // The buffer with the folder; null, with the buffer emptied, on failure.
    static char* GetPathKind0(char* out /*260*/);
    static char* GetPathKind2(char* out /*260*/);
    static int SetSessionValue(const char* key /*32*/, const char* value /*256*/, uint32_t flag);
    static int GetSessionValue(const char* key /*32*/, char* out /*256*/);  // 1/0
    static int GetGameList(CZTGameListData* out);                           // required; 1/0
    // The web-page address of a kind into `url` (1024, required); 1/0.
    static int GetUrlEx1(uint32_t pageNumber, char* url, uint32_t userId, const char* userName /*256*/,
                         uint32_t autoLogin, uint32_t flag1, uint32_t flag2, uint32_t loginGameCode);
    static int GetUrlEx2(uint32_t gameCode, char* url, uint32_t autoLogin, uint32_t flag1, uint32_t flag2,
                         uint32_t loginGameCode);
    static int GetUrlEx3(uint32_t guildKeyLow, uint32_t guildKeyHigh, char* url, uint32_t autoLogin, uint32_t flag1,
                         uint32_t flag2, uint32_t loginGameCode);
    static int GetUrlEx4(const char* text /*512, required*/, char* url, uint32_t flag1, uint32_t flag2,
                         uint32_t loginGameCode);
    static int DownloadFile(const char* url /*256*/, const char* path /*256*/);
    // The server's answer into `response` (1024), emptied on failure; 1/0.
    static int UploadFile(const char* url /*1024*/, const char* path /*256*/, const char* field /*256*/,
                          char* response, uint32_t sendPassport);
    static int GetSupportGameList(std::vector<CZTGameCode>& out);                        // 1/0
    static int GetGameServerList(uint32_t gameCode, std::vector<CZTGameServerCode>& out);  // 1/0
    static int GetGameFullName(uint32_t gameCode, char* out /*128*/);                      // 1/0
    static int GetGameShortName(uint32_t gameCode, char* out /*128*/);                     // 1/0
    static int GetGameFriendTitle(uint32_t gameCode, char* out /*128*/);                   // 1/0
    static int GetGameServerName(uint32_t gameCode, uint32_t serverCode, char* out /*128*/);  // 1/0
    static int SetConnConfig(const CZTConnConfig& settings);
    static int ExecuteTPVPatcher(uint32_t gameCode, const char* patchUrl /*32767*/, const char* folder /*260*/,
                                 const char* command /*1024*/, uint32_t passProcessId, uint32_t smallPatch,
                                 uint32_t loadFromLocal, const char* sid /*32*/, uint32_t patchMode,
                                 const char* position /*128*/, uint32_t service);
    static int ExecuteTPVLauncher(uint32_t gameCode, uint32_t reserved, const char* arguments /*1024*/,
                                  uint32_t passProcessId, const char* token /*1024*/, uint32_t loadFromLocal,
                                  const char* reservedText /*8*/, const char* position /*128*/, uint32_t service);
    static uint32_t IsTPVInstalled();  // the installed flag when the call succeeded, else 0
    // The reply's count of restricted words found when the call succeeded, else 0; text required.
    static uint32_t CheckRestrictedWords(const char* text);
    // When words were found the masked text replaces `text` (a buffer of `capacity` chars) and 1
    // is returned; else 0 and the text stays.
    static int FilterRestrictedWords(char* text, uint32_t capacity);
    static int MinimizeAll(uint32_t minimize);
    static int LogReportSync(uint16_t logId);
    static int SetServerInfo(const std::vector<ServerInfo>& entries);
    static int DownloadGuildMarkFile(uint32_t reserved, uint32_t guildKeyLow, uint32_t guildKeyHigh,
                                     const char* folder /*256*/);
    static int WriteToWiselog(const char* url /*1024*/);
    static int ExecuteTPVInstaller(uint32_t gameCode, uint32_t passProcessId, uint32_t runAfterInstall,
                                   const char* arguments /*1024*/, const char* token /*1024*/, const char* sid /*32*/,
                                   const char* position /*128*/, uint32_t service);
    static int OpenGameSummary();

    // ---- users, reports and custom notifications ----
    static int GetUserInfo(const char* loginId /*64*/, uint32_t gameCode);
    static int SendNoteExMsg(uint32_t value, const char* text /*2048*/);
    static int SendReportMsg(uint32_t reportKind, uint32_t reasonCode, const char* firstText /*64*/,
                             const char* explanation /*4000*/, const char* longText /*20000*/, uint32_t value1,
                             uint32_t value2, const char* reportedUser /*64*/);
    static int CustomNotify(const CZTCustomNotifyData& notification);
    static int CustomNotifyText(uint32_t notifyType, const char* text /*256*/, uint32_t finalValue);

    // ---- sessions and chat rooms ----
    static int RequestChatSession(CZTPeerKey peer);
    static int RequestMultiChatSession(const std::vector<CZTPeerKey>& invitees, uint32_t gameCode,
                                       uint32_t virtualIdCode);
    static int RequestFileUploadSession(CZTPeerKey peer, std::vector<CZTFilePath> files);
    // The request id is a nickname, compared with the nicknames of 32 units: what the call carries
    // of it is its first 31 characters.
    static int RequestSessionToOther(const char* requestId /*31*/, uint32_t gameCode, uint32_t virtualIdCode);
    static int RequestSessionToOtherEx(const char* requestId /*31*/, const std::vector<CZTFilePath>& files,
                                       uint32_t gameCode, uint32_t virtualIdCode);
    static int CreateChatRoomEx(uint32_t roomType, uint32_t guildKeyLow, uint32_t guildKeyHigh,
                                const char* guildName /*64*/, const char* roomName /*1024*/, uint32_t levelLimit,
                                uint32_t capacity, uint32_t roomFlags, const char* password /*64*/,
                                const char* host /*32*/, uint16_t port, uint32_t virtualIdCode);
    static int JoinToChatRoomEx(uint32_t guildKeyLow, uint32_t guildKeyHigh, uint32_t roomSerial,
                                const char* password /*64*/, const char* host /*32*/, uint16_t port,
                                uint32_t roomFlags, uint32_t virtualIdCode);
    // On success `serialKey` (when not null) receives the new session's key, else the existing one's.
    static int RequestChatSessionEx(CZTVirtualFriendKey peer, uint32_t* serialKey);
    // The client library does not know this call and answers 0.
    static int RequestMultiChatSessionEx(const std::vector<CZTVirtualFriendKey>& invitees, uint32_t gameCode,
                                         uint32_t virtualIdCode);
    static int RequestFileUploadSessionEx(CZTVirtualFriendKey peer, std::vector<CZTFilePath> files);

    // ---- character links and the web game log ----
    static int CharacterLogin(const char* name /*64*/, uint32_t characterNumber, uint32_t serverCode);
    static int CharacterLogout(const char* name /*64*/, uint32_t characterNumber, uint32_t serverCode);
    static int CharacterRemove(const CZTCharacterKey* key, const char* name, uint32_t serverCode);  // key required
    static int CharacterRemove2(const char* name, uint32_t characterNumber, uint32_t serverCode);
    static int CharacterChangeName(const CZTCharacterKey* key, const char* newName, uint32_t serverCode);  // both required
    static int CharacterChangeName2(const char* newName, uint32_t characterNumber, uint32_t serverCode);  // required
    static int CharacterLogin64(const char* name /*64*/, uint32_t numberLow, uint32_t numberHigh, uint32_t serverCode);
    static int CharacterLogout64(const char* name /*64*/, uint32_t numberLow, uint32_t numberHigh, uint32_t serverCode);
    static int CharacterRemove64(const char* name /*64*/, uint32_t numberLow, uint32_t numberHigh, uint32_t serverCode);
    static int CharacterChangeName64(const char* newName /*64, required*/, uint32_t numberLow, uint32_t numberHigh,
                                     uint32_t serverCode);
    static int CharacterSync(const char* name /*64*/, uint32_t characterNumber, uint32_t serverCode);
    static int CharacterSync64(const char* name /*64*/, uint32_t numberLow, uint32_t numberHigh, uint32_t serverCode);
    // The third argument is the session id the call carries (empty or "%SID%": one is made up).
    static int GameLogInitialize(const char* applicationName /*32*/, const char* logAddress /*256*/,
                                 const char* sessionId /*32*/);
    static int GameLogFinalize();
    static int GameLogWriteStageLog(uint32_t stage, const char* comment /*256*/);
    static int GameLogWriteErrorLog(uint32_t error, const char* comment /*256*/);
    // The buffer with the session id; emptied (when not null) on failure.
    static char* GameLogGetSessionID(char* out /*32*/);

    // ---- operations that make no call ----
    // Kept so that a game built against the whole API links and runs; none reaches the bridge.
    static int ReservedCheck(uint32_t value);  // 0, whatever the value
    static uint64_t ReservedValue1();          // 0x1
    static uint64_t ReservedValue2();          // 0x1
    static void ReservedNotice1();             // nothing
    static void ReservedNotice2();             // nothing

private:
    std::recursive_mutex lock_;  // the cache only; never held across a call
    CZTRealUserInfo myInfo_;
    std::vector<CZTGuildOnlineInfoEx> guilds_;
};
