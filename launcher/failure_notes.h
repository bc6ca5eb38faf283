// What the launcher adds after a failure's own text so the user can mend it: the file that is
// missing with its full path, or the program that could not be started. The failure texts the
// launcher has always shown come first, unchanged; a note follows on a line of its own.
#pragma once

#include <string>
#include <string_view>

// The program that opens web addresses in the desktop's browser.
inline constexpr char kUrlOpenerProgram[] = "xdg-open";
// The game manager's program, looked for by the client library (in the "TPV" folder of the shared
// folder, then beside the launcher).
inline constexpr char kGameManagerProgram[] = "TPV";

// `text`, then `note` on the next line.
std::string WithNote(std::string_view text, std::string_view note);

// The game manager is not installed: the path beside the launcher (in `programFolder`) and the
// shared folder's place it was looked for in.
std::string MissingGameManagerNote(const std::string& programFolder);

// The "Error Code" of a version check that asked no one, for want of the version service's address.
inline constexpr char kNoVersionServiceErrorText[] = "no version service address is set";

// Why no version service is known: "Connect.cfg" is not at `configPath`, or its [Settings]
// VersionServiceHost is empty or, as `value`, not a host with an optional port.
std::string NoVersionServiceNote(const std::string& configPath, bool configExists, std::string_view value);

// The language list is not at `listPath`: the language box offers nothing, the banner stays blank and
// the game starts in English.
std::string MissingLanguageListNote(const std::string& listPath);

// The language list at `listPath` is there but offers no code: the same consequences.
std::string EmptyLanguageListNote(const std::string& listPath);

// Why the launcher has no windows: no display is named (`x11` and `wayland` null or empty), or the
// one named could not be opened; and what it does without them.
std::string NoDisplayNote(const char* x11, const char* wayland);

// The address a version check that could not connect tried.
std::string TriedAddressNote(std::string_view url);

// The start button's game did not start: its program is missing at `gamePath`, or is there and
// could not be started.
std::string GameNotStartedText(const std::string& gamePath);

// A link button's address could not be handed to the opener.
std::string UrlNotOpenedText(std::string_view url);
