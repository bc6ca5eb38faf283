// The hand-off to the game manager (TPV) for patching, launching and installing a game, and to the
// plug host (bringing the stand-alone messenger forward, its version test).
//
// The game manager gets its options as separate arguments, never through a shell:
//   <program> -dll:<module>:<crc> -mode:<mode> -game:... -locale:<country> -procid:<pid>
//   -<name>:'<text>' ... -service:<n>[...]
// Each option is one argument, so no text (the host's, the module document's) can end its option
// or add another one, whatever quotes, blanks or dashes it holds. The quotes around the texts are
// the game manager's own syntax and stay. The lengths and cuts below count the line as the game
// manager's original command line had it: the quoted program and one blank before each option.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr char16_t kPlugForwardEventName[] = u"_BRASTELPLUG_FORWARD_EVENT_";
inline constexpr std::size_t kPatchLineUnits = 32767;
inline constexpr std::size_t kPatchUrlLineUnits = 2048;  // the line with its patch address stays below this
inline constexpr std::size_t kLaunchLineUnits = 4095;
inline constexpr std::size_t kPositionUnits = 100;

// What the module document says (config/tpv_module_info.h); empty and 0 when it cannot be read.
struct TpvModule {
    std::u16string text;
    uint32_t checksum = 0;
    uint32_t gameChecksum = 0;
};

struct TpvPatchRequest {
    uint32_t gameCode = 0;
    std::u16string patchUrls;  // alternatives separated by ";"
    std::u16string patchFolder, patchCommand;
    bool passProcessId = true;
    bool smallPatch = false;
    bool fromProgramFolder = false;
    std::u16string sid;
    uint32_t modeSelector = 0;
    std::u16string position;
    uint32_t service = 0;
};

struct TpvLaunchRequest {
    uint32_t gameCode = 0;
    std::u16string passArgument;
    bool passProcessId = true;
    std::u16string token;  // empty: the signed-in user's passport
    bool fromProgramFolder = false;
    std::u16string position;
    uint32_t service = 0;
    // Run once a start was tried, whether it worked or not.
    std::function<void()> afterAttempt;
};

struct TpvInstallRequest {
    uint32_t gameCode = 0;
    bool passProcessId = true;
    bool run = false;
    std::u16string passArgument, token, sid, position;
    uint32_t service = 0;
};

// The signed-in user as the launch and install need it. The passport goes only into the game
// manager's "-token" argument.
struct TpvUser {
    bool signedIn = false;
    std::u16string passport;
    int32_t age = 0;
};

// The game manager's program: looked up in its folder (config/path_utils.h), and with
// `fromProgramFolder` also in the "TPV" folder beside the program. True when it exists.
bool FindTPVExe(bool fromProgramFolder, std::u16string& path);

// The position text: the caller's, cut to kPositionUnits, else "GAME|<game code>".
std::u16string TpvPosition(const std::u16string& position, uint32_t gameCode);
// "smallpatch", "patch" or "fullpatch" from the selector and the small-patch flag.
std::u16string TpvPatchMode(uint32_t selector, bool smallPatch);
// The units the arguments make as one command line (quoted program, a blank before each option).
std::size_t TpvLineUnits(const std::vector<std::u16string>& args);

// The argument lists; nothing when they do not fit their line or, for the patch, when no patch
// address fits below kPatchUrlLineUnits (alternatives are dropped from the end until one does).
std::optional<std::vector<std::u16string>> BuildPatcherArguments(const std::u16string& program, const TpvModule& module,
                                                                 const TpvPatchRequest& request,
                                                                 const std::u16string& country, uint32_t processId,
                                                                 bool lookedInProgramFolder);
std::optional<std::vector<std::u16string>> BuildLauncherArguments(const std::u16string& program, const TpvModule& module,
                                                                  const TpvLaunchRequest& request, const TpvUser& user,
                                                                  const std::u16string& country, uint32_t processId,
                                                                  bool lookedInProgramFolder);
std::optional<std::vector<std::u16string>> BuildInstallerArguments(const std::u16string& program, const TpvModule& module,
                                                                   const TpvInstallRequest& request, const TpvUser& user,
                                                                   const std::u16string& country, uint32_t processId);

// Starts the program with exactly these arguments, on its own (not our child); true when it started.
bool StartTPV(const std::vector<std::u16string>& args);

// 1 started, 0 not (no game manager, a line that does not fit, the start failed). The launch also
// needs a signed-in user.
int ExecuteTPVPatcher(const TpvPatchRequest& request);
int ExecuteTPVLauncher(const TpvLaunchRequest& request, const TpvUser& user);
int ExecuteTPVInstaller(const TpvInstallRequest& request, const TpvUser& user);

// 1 when the plug host's forward event exists (it is set then), else 0.
int BringStandAloneForward();
// 1 when this program's file version is at least the plug-in's.
int IsPlugHostVersionCurrent();
