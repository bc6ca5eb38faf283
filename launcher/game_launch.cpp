#include "launcher/game_launch.h"

#include <strings.h>

#include "platform/command_line.h"
#include "platform/find_files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kPassportPrefix = "/BrastelPP:";
constexpr std::string_view kServerPrefix = "/Server:";

struct LanguageOption {
    const char* code;
    const char* option;
};
constexpr LanguageOption kLanguageOptions[] = {
    {"ENG", " --lc=EN"}, {"TUR", " --lc=TR"}, {"DEU", " --lc=DE"}, {"ITA", " --lc=IT"},
    {"POL", " --lc=PL"}, {"KOR", " --lc=KR"}, {"CHN", " --lc=CN"}, {"JPN", " --lc=JP"},
};

plat::StartResult Start(const std::vector<std::string>& args, bool detached) {
    std::vector<std::u16string> wide;
    for (const auto& a : args) wide.push_back(plat::Widen(a));
    const auto line = plat::JoinCommandLine(wide);
    if (!line) return {};
    return plat::StartProcess(*line, detached);
}

}  // namespace

std::string GameLanguageOption(const std::string* code) {
    if (code) {
        for (const auto& l : kLanguageOptions)
            if (code->size() == 3 && strncasecmp(code->c_str(), l.code, 3) == 0) return l.option;
    }
    return kLanguageOptions[0].option;
}

std::vector<std::string> BuildPassportOptions(std::string_view commandLine, bool bqlFlag) {
    std::vector<std::string> options;
    if (bqlFlag) options.emplace_back("-bql");
    for (std::string_view token : CommandLineTokens(commandLine)) {
        if (token.starts_with(kPassportPrefix)) {
            token.remove_prefix(kPassportPrefix.size());
            options.emplace_back("-Passport");
            options.emplace_back(token);
        }
        if (token.starts_with(kServerPrefix)) {
            options.emplace_back("-ServerCode");
            options.emplace_back(token.substr(kServerPrefix.size()));
        }
    }
    return options;
}

std::vector<std::string> BuildGameArguments(const CUpgradeApp& app, const std::string* languageCode) {
    std::vector<std::string> args = {app.gamePath, "-windowtitle", "Halvorn", "-rez", "Engine.REZ", "-rez", "Game"};
    args.push_back(GameLanguageOption(languageCode).substr(1));  // the option without its leading blank
    for (std::string& a : app.LauncherArguments()) args.push_back(std::move(a));
    for (std::string& o : BuildPassportOptions(app.NarrowCommandLine(), app.bqlFlag != 0)) args.push_back(std::move(o));
    return args;
}

bool CGameLauncher::Launch(const std::vector<std::string>& gameArguments, const std::string& installFolder) {
    // The game finds its archives in its current folder; the launcher ends right after this.
    plat::SetCurrentFolder(installFolder);
    // Its own session: the game outlives the launcher and is never left as its zombie.
    return Start(gameArguments, true).process.valid();
}

bool RunGame(const CUpgradeApp& app, const std::string* languageCode, const GameLaunchOptions& options) {
    if (app.installFolder.empty()) return false;
    plat::SetCurrentFolder(app.installFolder);
    plat::StartResult registration = Start({PathInFolder(app.installFolder, kRegisterProgramName)}, false);
    if (registration.process.valid()) registration.process.WaitForExit(options.registerWaitMs);
    return CGameLauncher().Launch(BuildGameArguments(app, languageCode), app.installFolder);
}
