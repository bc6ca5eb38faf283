// Wrappers of the utility calls: processes of the game manager, folders, web addresses, downloads and
// uploads, game information, settings and the filtered-word test.
#include "calls/game.h"
#include "calls/process.h"
#include "calls/settings.h"
#include "calls/url.h"
#include "gameapi/call_helpers.h"
#include "gameapi/client_object.h"

using namespace gameapi;

namespace {

// Size that every url buffer handed to the GetUrlEx methods must have. Their signatures carry no
// capacity, so a smaller buffer cannot be detected here.
constexpr uint32_t kUrlCapacity = 1024;

// Shared body of the GetPathKind methods. The out buffer must hold 260 characters, and null is
// returned when the call fails, so callers can test the pointer instead of a result code.
char* PathOfKind(uint32_t kind, char* out) {
    return Run([&] { return CZTGetPathFunc(kind); },
               [&](CZTGetPathFunc& c, int result) -> char* {
                   // The return type is spelled out on this handler because a bare nullptr and a
                   // char pointer would not deduce to one type. The buffer is emptied on failure
                   // so that no stale path stays in it.
                   if (result == 0) {
                       Empty(out);
                       return nullptr;
                   }
                   return CopyOut(c.path, out, 260);
               });
}

// A web-page address request of one kind; `select` fills the kind's field.
template <class Select>
int Url(uint32_t kind, Select select, char* url, uint32_t userId, const char* userName, uint32_t autoLogin,
        uint32_t flag1, uint32_t flag2, uint32_t loginGameCode) {
    // Without a buffer there is nowhere to put the address, so no call is made.
    if (!url) return 0;
    return Run(
        [&] {
            CZTGetUrlExFunc call;
            call.urlKind = kind;
            // Runs after the kind is set but before the common fields. A select that wrote userId,
            // autoLogin or another common field would be overwritten below, so it should set only
            // the field of its own kind.
            select(call);
            call.userId = userId;
            // Three of the four GetUrlEx methods pass a null user name, so Wide has to accept null
            // here.
            call.userName = Wide(userName, 256).get();
            call.autoLogin = autoLogin;
            call.reservedFlag1 = flag1;
            call.reservedFlag2 = flag2;
            call.loginGameCode = loginGameCode;
            return call;
        },
        CopiedOnSuccess([&](CZTGetUrlExFunc& c) { CopyOut(c.url, url, kUrlCapacity); }));
}

// Shared by the three game-name getters. Call must be copyable, since the lambda returns a copy of
// the parameter, and must expose its text as name. The out buffer must hold 128 characters.
template <class Call>
int GameName(Call call, char* out) {
    return Run([&] { return call; }, CopiedOnSuccess([&](Call& c) { CopyOut(c.name, out, 128); }));
}

}  // namespace

// The limits are 256 for the addresses, 256 for the folder and 2000 for the command line.
// ExecuteTPVPatcher uses different ones, so the two are not interchangeable for long input.
int CZTCOClientObject::ExecutePatcher(const char* urls, const char* folder, const char* command,
                                      uint32_t passProcessId, uint32_t reserved, uint32_t service) {
    return Run(
        [&] {
            return CZTExecutePatcherFunc(Wide(urls, 256).get(), Wide(folder, 256).get(), Wide(command, 2000).get(),
                                         passProcessId, reserved, service);
        },
        kResult);
}

int CZTCOClientObject::ExecuteLauncher(uint32_t gameCode, uint32_t reserved, const char* arguments,
                                       uint32_t passProcessId, uint32_t service) {
    return Run(
        [&] { return CZTExecuteLauncherFunc(gameCode, reserved, Wide(arguments, 2000).get(), passProcessId, service); },
        kResult);
}

// The digit in the method name is the kind passed to the call. Both methods need a 260-character
// buffer and return null on failure.
char* CZTCOClientObject::GetPathKind0(char* out) { return PathOfKind(0, out); }
char* CZTCOClientObject::GetPathKind2(char* out) { return PathOfKind(2, out); }

int CZTCOClientObject::SetSessionValue(const char* key, const char* value, uint32_t flag) {
    return Run([&] { return CZTSetSessionValueFunc(Wide(key, 32).get(), Wide(value, 256).get(), flag); }, kResult);
}

// Reads the key with the same limit, 32, as SetSessionValue; if the limits differed, a long key
// could be stored under one name and looked up under another. The out buffer must hold 256
// characters, matching the setter's limit for a value.
int CZTCOClientObject::GetSessionValue(const char* key, char* out) {
    return Run([&] { return CZTGetSessionValueFunc(Wide(key, 32).get()); },
               CopiedOnSuccess([&](CZTGetSessionValueFunc& c) { CopyOut(c.value, out, 256); }));
}

// The whole structure is assigned to the caller's object, so null is refused before the call is
// made.
int CZTCOClientObject::GetGameList(CZTGameListData* out) {
    if (!out) return 0;
    return Run([] { return CZTGetGameListFunc(); },
               CopiedOnSuccess([&](CZTGetGameListFunc& c) { *out = c.gameList; }));
}

// The only one of the four address methods that lets the caller give a user ID and name; the
// others pass 0 and null.
int CZTCOClientObject::GetUrlEx1(uint32_t pageNumber, char* url, uint32_t userId, const char* userName,
                                 uint32_t autoLogin, uint32_t flag1, uint32_t flag2, uint32_t loginGameCode) {
    return Url(kUrlKindPage, [&](CZTGetUrlExFunc& c) { c.pageNumber = pageNumber; }, url, userId, userName, autoLogin,
               flag1, flag2, loginGameCode);
}

int CZTCOClientObject::GetUrlEx2(uint32_t gameCode, char* url, uint32_t autoLogin, uint32_t flag1, uint32_t flag2,
                                 uint32_t loginGameCode) {
    return Url(kUrlKindGame, [&](CZTGetUrlExFunc& c) { c.uGameCode = gameCode; }, url, 0, nullptr, autoLogin, flag1,
               flag2, loginGameCode);
}

int CZTCOClientObject::GetUrlEx3(uint32_t guildKeyLow, uint32_t guildKeyHigh, char* url, uint32_t autoLogin,
                                 uint32_t flag1, uint32_t flag2, uint32_t loginGameCode) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. With high = 1 and low = 2 the key is 0x100000002, or 4294967298.
    return Url(
        kUrlKindGuild, [&](CZTGetUrlExFunc& c) { c.guildKey = uint64_t(guildKeyHigh) << 32 | guildKeyLow; }, url, 0,
        nullptr, autoLogin, flag1, flag2, loginGameCode);
}

// There is no autoLogin parameter: this kind always passes 1. A null text returns 0 before Url
// runs, leaving the buffer untouched, and the text is read up to 512.
int CZTCOClientObject::GetUrlEx4(const char* text, char* url, uint32_t flag1, uint32_t flag2, uint32_t loginGameCode) {
    if (!text) return 0;
    return Url(kUrlKindText, [&](CZTGetUrlExFunc& c) { c.urlText = Wide(text, 512).get(); }, url, 0, nullptr, 1,
               flag1, flag2, loginGameCode);
}

// The address limit is 256 here but 1024 in UploadFile, so an address that fits an upload may be
// too long for a download.
int CZTCOClientObject::DownloadFile(const char* url, const char* path) {
    return Run([&] { return CZTDownloadFileFunc(Wide(url, 256).get(), Wide(path, 256).get()); }, kResult);
}

// The response buffer must hold 1024 characters. Unlike the wrappers that hand back the call's
// result, this one reduces it to 0 or 1.
int CZTCOClientObject::UploadFile(const char* url, const char* path, const char* field, char* response,
                                  uint32_t sendPassport) {
    return Run(
        [&] {
            return CZTUploadFileFunc(Wide(url, 1024).get(), Wide(path, 256).get(), Wide(field, 256).get(),
                                     sendPassport);
        },
        [&](CZTUploadFileFunc& c, int result) {
            // Emptying the response on failure keeps a caller that reuses one buffer from reading
            // the previous upload's answer.
            if (result == 0) {
                Empty(response);
                return 0;
            }
            CopyOut(c.response, response, 1024);
            return 1;
        });
}

int CZTCOClientObject::GetSupportGameList(std::vector<CZTGameCode>& out) {
    return Run([] { return CZTGetSupportGameListFunc(0); },
               CopiedOnSuccess([&](CZTGetSupportGameListFunc& c) { out = std::move(c.gameCodes); }));
}

// The vector is replaced by the call's list, not extended, so lists for several games need
// separate vectors or merging by the caller.
int CZTCOClientObject::GetGameServerList(uint32_t gameCode, std::vector<CZTGameServerCode>& out) {
    return Run([&] { return CZTGetGameServerListFunc(gameCode); },
               CopiedOnSuccess([&](CZTGetGameServerListFunc& c) { out = std::move(c.serverCodes); }));
}

int CZTCOClientObject::GetGameFullName(uint32_t gameCode, char* out) {
    return GameName(CZTGetGameFullNameFunc(gameCode), out);
}

int CZTCOClientObject::GetGameShortName(uint32_t gameCode, char* out) {
    return GameName(CZTGetGameShortNameFunc(gameCode), out);
}

int CZTCOClientObject::GetGameFriendTitle(uint32_t gameCode, char* out) {
    return GameName(CZTGetGameFriendTitleFunc(gameCode), out);
}

// Does not go through GameName because this call keeps its text in serverName instead of name. The
// buffer size is the same, 128.
int CZTCOClientObject::GetGameServerName(uint32_t gameCode, uint32_t serverCode, char* out) {
    return Run([&] { return CZTGetGameServerNameFunc(gameCode, serverCode); },
               CopiedOnSuccess([&](CZTGetGameServerNameFunc& c) { CopyOut(c.serverName, out, 128); }));
}

int CZTCOClientObject::SetConnConfig(const CZTConnConfig& settings) {
    return Run([&] { return CZTSetConnConfigFunc(settings); }, kResult);
}

// Each text has its own limit: 32767 for the patch address, 260 for the folder, 1024 for the
// command, 32 for sid and 128 for position. Several neighbouring parameters are uint32_t, so a
// wrong order would compile.
int CZTCOClientObject::ExecuteTPVPatcher(uint32_t gameCode, const char* patchUrl, const char* folder,
                                         const char* command, uint32_t passProcessId, uint32_t smallPatch,
                                         uint32_t loadFromLocal, const char* sid, uint32_t patchMode,
                                         const char* position, uint32_t service) {
    return Run(
        [&] {
            return CZTExecuteTPVPatcherFunc(gameCode, Wide(patchUrl, 32767).get(), Wide(folder, 260).get(),
                                            Wide(command, 1024).get(), passProcessId, smallPatch, loadFromLocal,
                                            Wide(sid, 32).get(), patchMode, Wide(position, 128).get(), service);
        },
        kResult);
}

// The argument limit is 1024, against 2000 in ExecuteLauncher. The reserved text is passed on too,
// but read only up to 8.
int CZTCOClientObject::ExecuteTPVLauncher(uint32_t gameCode, uint32_t reserved, const char* arguments,
                                          uint32_t passProcessId, const char* token, uint32_t loadFromLocal,
                                          const char* reservedText, const char* position, uint32_t service) {
    return Run(
        [&] {
            return CZTExecuteTPVLauncherFunc(gameCode, reserved, Wide(arguments, 1024).get(), passProcessId,
                                             Wide(token, 1024).get(), loadFromLocal, Wide(reservedText, 8).get(),
                                             Wide(position, 128).get(), service);
        },
        kResult);
}

// Returns the call's installed value, not its result. A 0 can mean either not installed or that
// the call failed.
uint32_t CZTCOClientObject::IsTPVInstalled() {
    return Run([] { return CZTIsTPVInstalledFunc(); },
               [](CZTIsTPVInstalledFunc& c, int result) { return result != 0 ? c.installed : 0u; });
}

// Returns the found value from a test of the text, which is read up to 1024; anything after that
// is not examined. Null text and a failed call also give 0, so 0 alone does not prove that the
// text was tested.
uint32_t CZTCOClientObject::CheckRestrictedWords(const char* text) {
    if (!text) return 0;
    return Run([&] { return CZTRestrictedWordsFunc(kRestrictedWordsTest, 0, Wide(text, 1024).get()); },
               [](CZTRestrictedWordsFunc& c, int result) { return result != 0 ? c.found : 0u; });
}

// Masks the text in place, so capacity is both the limit for reading it and the size for writing
// it back. It must be the real size of the buffer, not the length of the string.
int CZTCOClientObject::FilterRestrictedWords(char* text, uint32_t capacity) {
    if (!text) return 0;
    return Run([&] { return CZTRestrictedWordsFunc(kRestrictedWordsMask, 0, Wide(text, capacity).get()); },
               [&](CZTRestrictedWordsFunc& c, int result) {
                   // A return of 1 means the text was rewritten. With found = 0 or a failed call
                   // the buffer is left as it was and 0 is returned, so 0 does not separate those
                   // cases.
                   if (result == 0 || c.found == 0) return 0;
                   CopyOut(c.text, text, capacity);  // nothing for capacity 0
                   return 1;
               });
}

int CZTCOClientObject::MinimizeAll(uint32_t minimize) {
    return Run([&] { return CZTMinimizeAllFunc(minimize); }, kResult);
}

// The ID is 16 bits wide, so a larger value is reduced modulo 65536 on the way in: 65537 arrives
// as 1.
int CZTCOClientObject::LogReportSync(uint16_t logId) {
    return Run([&] { return CZTLogReportSyncFunc(logId); }, kResult);
}

int CZTCOClientObject::SetServerInfo(const std::vector<ServerInfo>& entries) {
    return Run([&] { return CZTSetServerInfoFunc(entries); }, kResult);
}

// The guild key travels as two halves, low first, and is not joined into one 64-bit value as in
// GetUrlEx3.
int CZTCOClientObject::DownloadGuildMarkFile(uint32_t reserved, uint32_t guildKeyLow, uint32_t guildKeyHigh,
                                             const char* folder) {
    return Run([&] { return CZTDownloadGuildMarkFileFunc(reserved, guildKeyLow, guildKeyHigh, Wide(folder, 256).get()); },
               kResult);
}

int CZTCOClientObject::WriteToWiselog(const char* url) {
    return Run([&] { return CZTWriteToWiselogFunc(Wide(url, 1024).get()); }, kResult);
}

// The argument, token, sid and position limits (1024, 1024, 32, 128) match those of the other TPV
// wrappers that take these texts. Keep them in step, so a value is not cut in one wrapper and
// whole in another.
int CZTCOClientObject::ExecuteTPVInstaller(uint32_t gameCode, uint32_t passProcessId, uint32_t runAfterInstall,
                                           const char* arguments, const char* token, const char* sid,
                                           const char* position, uint32_t service) {
    return Run(
        [&] {
            return CZTExecuteTPVInstallerFunc(gameCode, passProcessId, runAfterInstall, Wide(arguments, 1024).get(),
                                              Wide(token, 1024).get(), Wide(sid, 32).get(), Wide(position, 128).get(),
                                              service);
        },
        kResult);
}

int CZTCOClientObject::OpenGameSummary() {
    return Run([] { return CZTOpenGameSummaryFunc(); }, kResult);
}
