/*
 * Builds a command line that splits back into the same arguments: the program is checked and
 * quoted by a rule of its own, the rest go through QuoteCommandLineArgument.
 */
#include "platform/command_line.h"

namespace plat {

std::u16string QuoteCommandLineArgument(const std::u16string& arg) {
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
    std::u16string out = u"\"";
    std::size_t slashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        // Two backslashes before a quote become 2 * 2 + 1 = 5, the last one escaping the quote;
        // before other characters they stay two.
        out.append(c == u'"' ? 2 * slashes + 1 : slashes, u'\\');
        slashes = 0;
        out += c;
    }
    // Doubled because the closing quote follows, which a single trailing backslash would escape.
    out.append(2 * slashes, u'\\');
    return out + u"\"";
}

std::optional<std::u16string> JoinCommandLine(const std::vector<std::u16string>& args) {
    if (args.empty() || args[0].empty()) return std::nullopt;
    for (const auto& a : args)
        if (a.find(u'\0') != std::u16string::npos) return std::nullopt;
    // The program is read without escapes: bare up to the first blank, or between two quotes.
    const std::u16string& program = args[0];
    const bool blanks = program.find_first_of(u" \t") != std::u16string::npos;
    const bool quotes = program.find(u'"') != std::u16string::npos;
    if (blanks ? quotes : program[0] == u'"') return std::nullopt;
    std::u16string line = blanks ? u"\"" + program + u"\"" : program;
    for (std::size_t i = 1; i < args.size(); ++i) line += u" " + QuoteCommandLineArgument(args[i]);
    return line;
}

}  // namespace plat
