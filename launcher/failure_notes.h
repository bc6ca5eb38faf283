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

// "Connect.cfg" is not at `configPath`, so the version service's host is the built-in default.
std::string MissingConnectConfigNote(const std::string& configPath, std::string_view defaultHost);

// The start button's game did not start: its program is missing at `gamePath`, or is there and
// could not be started.
std::string GameNotStartedText(const std::string& gamePath);

// A link button's address could not be handed to the opener.
std::string UrlNotOpenedText(std::string_view url);
