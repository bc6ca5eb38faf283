/*
 * Words the launcher's notes and messages about things that are missing or failed, naming the
 * file, setting or address concerned. Most functions only join what the caller found out, so the
 * caller must pick the one that fits the failure. GameNotStartedText is different and looks at the
 * disk itself.
 */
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

// Doesn't judge the value: call it only once the host is known to be unusable. The cases go from
// the outside in, so a missing file hides whatever `value` holds, an empty value counts as a
// missing setting, and anything else is quoted as malformed.
std::string NoVersionServiceNote(const std::string& configPath, bool configExists, std::string_view value) {
    constexpr char kSetting[] = "[Settings] VersionServiceHost";
    constexpr char kNothingSent[] = ", which names the version service: no check was sent";
    if (!configExists)
        return "Missing: " + configPath + ", whose " + kSetting + " names the version service: no check was sent";
    if (value.empty()) return std::string("Missing: ") + kSetting + " in " + configPath + kNothingSent;
    return std::string("Not a host[:port]: ") + kSetting + "=" + std::string(value) + " in " + configPath +
           kNothingSent;
}

namespace {
// Shared by the two notes below, since a missing list and an empty one have the same effect.
constexpr char kNoLanguageConsequence[] =
    ", so the language box offers no language (no banner; the game starts in English); the launcher runs on";
}  // namespace

std::string MissingLanguageListNote(const std::string& listPath) {
    return "Missing: " + listPath + kNoLanguageConsequence;
}

std::string EmptyLanguageListNote(const std::string& listPath) {
    return listPath + " holds no language list ([LanguageList] LanguageCode0, LanguageCode1, ... of three letters "
                      "each)" + kNoLanguageConsequence;
}

// A null and an empty variable both count as not set. With :0 and wayland-0 the note names
// "DISPLAY=:0 WAYLAND_DISPLAY=wayland-0".
std::string NoDisplayNote(const char* x11, const char* wayland) {
    std::string named;
    if (x11 && *x11) named = std::string("DISPLAY=") + x11;
    // The space is added only when DISPLAY was named before it.
    if (wayland && *wayland) named += (named.empty() ? "WAYLAND_DISPLAY=" : " WAYLAND_DISPLAY=") + std::string(wayland);
    const std::string why = named.empty() ? "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
                                          : "the display " + named + " could not be opened";
    return why + ": only the start-up's checks run (the install, the bridge, the game manager); no version check, "
                 "window or game follows, and the launcher ends with 4";
}

std::string TriedAddressNote(std::string_view url) { return "Tried: " + std::string(url); }

std::string GameNotStartedText(const std::string& gamePath) {
    // Looks when the text is made, after the failed start, to tell a missing program from one that
    // is there but would not run.
    if (!plat::FileExists(gamePath)) return "The game did not start. Missing: the game's program " + gamePath;
    return "The game did not start: " + gamePath + " is there but could not be started";
}

// Blames the opener without checking for it, so it fits only the case where that program was not
// found.
std::string UrlNotOpenedText(std::string_view url) {
    return "Could not open " + std::string(url) + ". Missing: the program " + kUrlOpenerProgram +
           ", which opens web addresses in the browser";
}
