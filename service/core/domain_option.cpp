/*
 * Turns program arguments into one UTF-16 line and reads the domain out of such a line.
 */
#include "service/core/domain_option.h"

#include "platform/text.h"

std::u16string ParseDomainOption(std::u16string_view commandLine) {
    // Cutting before the search also cuts a domain that crosses the limit; a shorter line is kept
    // whole.
    const std::u16string_view searched = commandLine.substr(0, kCommandLineSearchUnits);
    constexpr std::u16string_view kOption = u"-domain:";
    const std::size_t at = searched.find(kOption);
    if (at == std::u16string_view::npos) return u"default";
    const std::u16string_view rest = searched.substr(at + kOption.size());
    // With no blank, find gives npos and substr takes the whole rest.
    return std::u16string(rest.substr(0, rest.find(u' ')));
}

std::u16string JoinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return plat::Utf8ToUtf16(line);
}
