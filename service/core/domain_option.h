// The service's command line: `Quorhost -domain:<domain>`. Only the first 2000 characters are
// searched for "-domain:"; the domain runs from there to the first blank (quotes mean nothing) or
// the end, and is "default" when the option is absent.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::size_t kCommandLineSearchUnits = 2000;

std::u16string ParseDomainOption(std::u16string_view commandLine);

// The program's arguments after its name (UTF-8), joined with blanks into one UTF-16 line, as the
// original platform hands a program its command line.
std::u16string JoinArguments(int argc, const char* const* argv);
