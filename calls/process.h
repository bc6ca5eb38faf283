// Calls of the process area: starting the game manager to patch, launch or install a game, the
// older patcher and launcher, whether the game manager is installed, and minimising all windows.
// Where a member names a game-manager option, its value goes to the game manager's command line
// under that option. A non-zero passProcessId passes the caller's process id ("-procid").
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"

// The game manager in patch mode with patch addresses, folder and command, without a game code.
struct CZTExecutePatcherFunc : Call<CZTExecutePatcherFunc, CallCode(0x8001)> {
    CZTFixedString<256> patchUrls;  // "-patchurl", addresses separated by ";"
    CZTFixedString<256> patchFolder;  // "-patchdir"
    CZTFixedString<2000> patchCommand;  // "-patchcmd"
    uint32_t passProcessId = 1;
    uint32_t reserved = 0;
    uint32_t service = 0;  // "-service"

    CZTExecutePatcherFunc() = default;
    CZTExecutePatcherFunc(const char16_t* urls, const char16_t* folder, const char16_t* command, uint32_t passPid,
                          uint32_t reservedValue, uint32_t serviceNumber)
        : patchUrls(urls), patchFolder(folder), patchCommand(command), passProcessId(passPid),
          reserved(reservedValue), service(serviceNumber) {}

    using S = CZTExecutePatcherFunc;
    static constexpr auto request = wire::fields(&S::patchUrls, &S::patchFolder, &S::patchCommand, &S::passProcessId,
                                                 &S::reserved, &S::service);
    static constexpr auto reply = wire::fields();
};

// The game manager in launch mode for a game.
struct CZTExecuteLauncherFunc : Call<CZTExecuteLauncherFunc, CallCode(0x8002)> {
    uint32_t uGameCode = 0;  // "-game"
    uint32_t reserved = 0;
    CZTFixedString<2000> passArguments;  // "-passarg"
    uint32_t passProcessId = 1;
    uint32_t service = 0;

    CZTExecuteLauncherFunc() = default;
    CZTExecuteLauncherFunc(uint32_t gameCode, uint32_t reservedValue, const char16_t* arguments, uint32_t passPid,
                           uint32_t serviceNumber)
        : uGameCode(gameCode), reserved(reservedValue), passArguments(arguments), passProcessId(passPid),
          service(serviceNumber) {}

    using S = CZTExecuteLauncherFunc;
    static constexpr auto request =
        wire::fields(&S::uGameCode, &S::reserved, &S::passArguments, &S::passProcessId, &S::service);
    static constexpr auto reply = wire::fields();
};

// A generic command; answered with result 0 and nothing done.
struct CZTExecuteCommonFunc : Call<CZTExecuteCommonFunc, CallCode(0x8003)> {
    uint32_t commandNumber = 0;
    CZTFixedString<1024> commandText;

    CZTExecuteCommonFunc() = default;
    CZTExecuteCommonFunc(uint32_t number, const char16_t* text) : commandNumber(number), commandText(text) {}

    using S = CZTExecuteCommonFunc;
    static constexpr auto request = wire::fields(&S::commandNumber, &S::commandText);
    static constexpr auto reply = wire::fields();
};

// The game manager in patch mode for a game.
struct CZTExecuteTPVPatcherFunc : Call<CZTExecuteTPVPatcherFunc, CallCode(0x8015)> {
    uint32_t uGameCode = 0;
    CZTFixedString<32767> patchUrls;  // 64 KiB: held on the heap by the fixed string
    CZTFixedString<260> patchFolder;
    CZTFixedString<1024> patchCommand;
    uint32_t passProcessId = 1;
    uint32_t smallPatch = 0;     // "smallpatch" instead of "patch" while patchMode is 0
    uint32_t loadFromLocal = 0;  // adds "-load_from_local"
    CZTFixedString<32> sid;      // "-sid"
    uint32_t patchMode = 0;      // 0 "patch" or "smallpatch", 1 "fullpatch", else "patch"
    CZTFixedString<128> position;  // "-position"; empty gives "GAME|" and the game code
    uint32_t service = 0;

    CZTExecuteTPVPatcherFunc() = default;
    CZTExecuteTPVPatcherFunc(uint32_t gameCode, const char16_t* urls, const char16_t* folder, const char16_t* command,
                             uint32_t passPid, uint32_t small, uint32_t fromLocal, const char16_t* sidText,
                             uint32_t mode, const char16_t* positionText, uint32_t serviceNumber)
        : uGameCode(gameCode), patchUrls(urls), patchFolder(folder), patchCommand(command), passProcessId(passPid),
          smallPatch(small), loadFromLocal(fromLocal), sid(sidText), patchMode(mode), position(positionText),
          service(serviceNumber) {}

    using S = CZTExecuteTPVPatcherFunc;
    static constexpr auto request =
        wire::fields(&S::uGameCode, &S::patchUrls, &S::patchFolder, &S::patchCommand, &S::passProcessId,
                     &S::smallPatch, &S::loadFromLocal, &S::sid, &S::patchMode, &S::position, &S::service);
    static constexpr auto reply = wire::fields();
};

// The game manager in launch mode for a game, with a token.
struct CZTExecuteTPVLauncherFunc : Call<CZTExecuteTPVLauncherFunc, CallCode(0x8016)> {
    uint32_t uGameCode = 0;
    uint32_t reserved = 0;
    CZTFixedString<1024> passArguments;
    uint32_t passProcessId = 1;
    CZTFixedString<1024> token;  // "-token"; empty: the client library supplies the user's current one
    uint32_t loadFromLocal = 0;
    CZTFixedString<8> reservedText;
    CZTFixedString<128> position;
    uint32_t service = 0;

    CZTExecuteTPVLauncherFunc() = default;
    CZTExecuteTPVLauncherFunc(uint32_t gameCode, uint32_t reservedValue, const char16_t* arguments, uint32_t passPid,
                              const char16_t* tokenText, uint32_t fromLocal, const char16_t* reservedTextValue,
                              const char16_t* positionText, uint32_t serviceNumber)
        : uGameCode(gameCode), reserved(reservedValue), passArguments(arguments), passProcessId(passPid),
          token(tokenText), loadFromLocal(fromLocal), reservedText(reservedTextValue), position(positionText),
          service(serviceNumber) {}

    using S = CZTExecuteTPVLauncherFunc;
    static constexpr auto request =
        wire::fields(&S::uGameCode, &S::reserved, &S::passArguments, &S::passProcessId, &S::token, &S::loadFromLocal,
                     &S::reservedText, &S::position, &S::service);
    static constexpr auto reply = wire::fields();
};

// Whether the game manager is installed; answered with result 1.
struct CZTIsTPVInstalledFunc : Call<CZTIsTPVInstalledFunc, CallCode(0x8017)> {
    uint32_t installed = 0;

    using S = CZTIsTPVInstalledFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::installed);
};

// Minimises all windows on the desktop (non-zero), or undoes the last minimise-all (0).
struct CZTMinimizeAllFunc : Call<CZTMinimizeAllFunc, CallCode(0x8019)> {
    uint32_t minimize = 0;

    CZTMinimizeAllFunc() = default;
    explicit CZTMinimizeAllFunc(uint32_t flag) : minimize(flag) {}

    using S = CZTMinimizeAllFunc;
    static constexpr auto request = wire::fields(wire::u8(&S::minimize));
    static constexpr auto reply = wire::fields();
};

// The game manager in install mode for a game.
struct CZTExecuteTPVInstallerFunc : Call<CZTExecuteTPVInstallerFunc, CallCode(0x8020)> {
    uint32_t uGameCode = 0;
    uint32_t passProcessId = 1;
    uint32_t runAfterInstall = 0;  // adds "-run"
    CZTFixedString<1024> passArguments;
    CZTFixedString<1024> token;
    CZTFixedString<32> sid;
    CZTFixedString<128> position;
    uint32_t service = 0;

    CZTExecuteTPVInstallerFunc() = default;
    CZTExecuteTPVInstallerFunc(uint32_t gameCode, uint32_t passPid, uint32_t run, const char16_t* arguments,
                               const char16_t* tokenText, const char16_t* sidText, const char16_t* positionText,
                               uint32_t serviceNumber)
        : uGameCode(gameCode), passProcessId(passPid), runAfterInstall(run), passArguments(arguments),
          token(tokenText), sid(sidText), position(positionText), service(serviceNumber) {}

    using S = CZTExecuteTPVInstallerFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::passProcessId, &S::runAfterInstall,
                                                 &S::passArguments, &S::token, &S::sid, &S::position, &S::service);
    static constexpr auto reply = wire::fields();
};

// No fields of its own; answered with result 1.
struct CZTOpenGameSummaryFunc : Call<CZTOpenGameSummaryFunc, CallCode(0x8021)> {
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTExecutePatcherFunc);
QUOR_CALL_INSTANCE(CZTExecuteLauncherFunc);
QUOR_CALL_INSTANCE(CZTExecuteCommonFunc);
QUOR_CALL_INSTANCE(CZTExecuteTPVPatcherFunc);
QUOR_CALL_INSTANCE(CZTExecuteTPVLauncherFunc);
QUOR_CALL_INSTANCE(CZTIsTPVInstalledFunc);
QUOR_CALL_INSTANCE(CZTMinimizeAllFunc);
QUOR_CALL_INSTANCE(CZTExecuteTPVInstallerFunc);
QUOR_CALL_INSTANCE(CZTOpenGameSummaryFunc);
