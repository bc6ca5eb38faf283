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

std::string MissingConnectConfigNote(const std::string& configPath, std::string_view defaultHost) {
    return "Missing: " + configPath + ", so the version service was looked for at the default host " +
           std::string(defaultHost);
}

std::string GameNotStartedText(const std::string& gamePath) {
    if (!plat::FileExists(gamePath)) return "The game did not start. Missing: the game's program " + gamePath;
    return "The game did not start: " + gamePath + " is there but could not be started";
}

std::string UrlNotOpenedText(std::string_view url) {
    return "Could not open " + std::string(url) + ". Missing: the program " + kUrlOpenerProgram +
           ", which opens web addresses in the browser";
}
