// Command lines split into arguments: any input splits without reading past its end, and quoting the
// arguments again the standard way splits back into the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/command_line.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line(size / 2, u'\0');
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const auto args = plat::SplitCommandLine(line);
    if (args.empty()) std::abort();
    std::size_t units = 0;
    for (const auto& a : args) units += a.size();
    if (units > line.size()) std::abort();

    // The program is read without escapes, so whatever it splits into can be written again; an
    // empty program and a NUL are what no command line can carry.
    if (args[0].empty()) return 0;
    for (const auto& a : args)
        if (a.find(u'\0') != std::u16string::npos) return 0;
    const auto again = plat::JoinCommandLine(args);
    if (!again || plat::SplitCommandLine(*again) != args) std::abort();
    return 0;
}
