// What every program of the system shares on its command line: --help and --version, numbers
// checked for form and range, and one form for failures ("<program>: <what>" on the error output,
// with the OS's own words for a file or port that failed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Exit codes the programs share: a failure at run time, and a command line they refuse.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// "<program> <major>.<minor>.<patch>.<tweak>" from the version note of the running program's file
// ("unknown version" when the file carries none).
std::string ProgramVersionLine(std::string_view program);

// When an argument is exactly "--help" or "--version": prints `help` or the version line on the
// standard output and gives the exit code 0. Nothing for any other command line.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view help);

// "<program>: <text>" as one line on the error output; returns `exitCode`, so a caller can end with
// `return ProgramFailure(...)`.
int ProgramFailure(std::string_view program, std::string_view text, int exitCode = kExitFailure);

// A whole number within [least, most]: decimal digits, or with `hexToo` also hexadecimal digits
// after "0x"; nothing for anything else (signs, blanks, an empty text, a value out of range).
std::optional<uint64_t> ParseBoundedNumber(std::string_view text, uint64_t least, uint64_t most, bool hexToo = false);

// The OS's message for the error code, in UTF-8 ("No such file or directory"); "error <code>" for
// a code it has no message for.
std::string SystemErrorMessage(int code);

// ReadWholeFile, with a failure said in `why`: the path and the OS's words for what went wrong.
bool ReadWholeFileSaying(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes, std::string* why);

}  // namespace plat
