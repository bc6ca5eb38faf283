// Starting the game: the registration program runs once and is waited for, then the game starts from
// the install folder (which becomes the current folder) with
//   -windowtitle Halvorn -rez Engine.REZ -rez Game --lc=<language> <launcher arguments...> [-bql]
//   then -Passport <p> for each "/BrastelPP:<p>" token and -ServerCode <s> for each "/Server:<s>"
//   (also the rest of a passport token) of the launcher's command line, in token order.
// Both programs start by their full path with an argument list and no shell: every text taken from
// the command line stays one argument, whatever it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/upgrade_app.h"

// The game's language option for a code, compared without regard to case (" --lc=EN" unknown).
std::string GameLanguageOption(const std::string* code);

// The options that follow the launcher's arguments: "-bql" when the flag is set, then the passport
// and server options found in `commandLine` (program path included).
std::vector<std::string> BuildPassportOptions(std::string_view commandLine, bool bqlFlag);

// The game's whole argument list, program (`gamePath`) first.
std::vector<std::string> BuildGameArguments(const CUpgradeApp& app, const std::string* languageCode);

// How long the registration program may run before the launch goes on without it.
inline constexpr int kRegisterWaitMs = 120000;

class CGameLauncher {
public:
    // Starts the game in the install folder; true when it started.
    bool Launch(const std::vector<std::string>& gameArguments, const std::string& installFolder);
};

struct GameLaunchOptions {
    int registerWaitMs = kRegisterWaitMs;
};

// The start button's sequence (the main window ends itself afterwards, whatever the result): the
// registration program, then the game with the language of `languageCode`. True when the game
// started.
bool RunGame(const CUpgradeApp& app, const std::string* languageCode, const GameLaunchOptions& options = {});
