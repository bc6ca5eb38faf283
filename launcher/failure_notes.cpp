#include "launcher/failure_notes.h"

#include "launcher/upgrade_app.h"
#include "platform/file_io.h"

std::string WithNote(std::string_view text, std::string_view note) {
    return std::string(text) + "\n" + std::string(note);
}

std::string MissingGameManagerNote(const std::string& programFolder) {
    return std::string("Missing: the game manager's program ") + kGameManagerProgram + ", looked for at " +
           PathInFolder(programFolder, kGameManagerProgram) + " and in the \"TPV\" folder of the shared folder";
}

std::string NoVersionServiceNote(const std::string& configPath, bool configExists, std::string_view value) {
    constexpr char kSetting[] = "[Settings] VersionServiceHost";
    constexpr char kNothingSent[] = ", which names the version service: no check was sent";
    if (!configExists)
        return "Missing: " + configPath + ", whose " + kSetting + " names the version service: no check was sent";
    if (value.empty()) return std::string("Missing: ") + kSetting + " in " + configPath + kNothingSent;
    return std::string("Not a host[:port]: ") + kSetting + "=" + std::string(value) + " in " + configPath +
           kNothingSent;
}

std::string MissingLanguageListNote(const std::string& listPath) {
    return "Missing: " + listPath + ", so the language box offers no language (no banner; the game starts in "
           "English); the launcher runs on";
}

std::string TriedAddressNote(std::string_view url) { return "Tried: " + std::string(url); }

std::string GameNotStartedText(const std::string& gamePath) {
    if (!plat::FileExists(gamePath)) return "The game did not start. Missing: the game's program " + gamePath;
    return "The game did not start: " + gamePath + " is there but could not be started";
}

std::string UrlNotOpenedText(std::string_view url) {
    return "Could not open " + std::string(url) + ". Missing: the program " + kUrlOpenerProgram +
           ", which opens web addresses in the browser";
}
