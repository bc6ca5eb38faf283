// Building a command line from arguments, the inverse of SplitCommandLine (platform/process.h):
// StartProcess(JoinCommandLine(args)) hands the program exactly `args`, whatever characters they hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat {

// One argument after the program, quoted the standard way when it is empty or holds a blank, tab or
// quote (backslashes doubled only where they stand before a quote).
std::u16string QuoteCommandLineArgument(const std::u16string& arg);

// The program, quoted when it holds a blank or tab, then the quoted arguments, blank-separated.
// Nothing when there is no program, it is empty, a NUL is anywhere, or the program is one the
// splitter cannot give back (it reads the program without escapes): one with a blank and a quote,
// or one that begins with a quote.
std::optional<std::u16string> JoinCommandLine(const std::vector<std::u16string>& args);

}  // namespace plat
