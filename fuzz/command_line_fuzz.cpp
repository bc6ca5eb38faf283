// Command lines split into arguments: any input splits without reading past its end, and quoting the
// arguments again the standard way splits back into the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace {

std::u16string Quote(const std::u16string& arg) {
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
    std::u16string out = u"\"";
    std::size_t slashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        out.append(c == u'"' ? 2 * slashes + 1 : slashes, u'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, u'\\');
    return out + u"\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line(size / 2, u'\0');
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const auto args = plat::SplitCommandLine(line);
    if (args.empty()) std::abort();
    std::size_t units = 0;
    for (const auto& a : args) units += a.size();
    if (units > line.size()) std::abort();

    // The program is quoted without escapes: a quoted one never holds a quote, a bare one no blank.
    const std::u16string& program = args[0];
    std::u16string again = program.empty() || program.find_first_of(u" \t") != std::u16string::npos
                               ? u"\"" + program + u"\""
                               : program;
    for (std::size_t i = 1; i < args.size(); ++i) again += u" " + Quote(args[i]);
    if (plat::SplitCommandLine(again) != args) std::abort();
    return 0;
}
