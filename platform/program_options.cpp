/*
 * Answers the arguments common to all programs, reports failures and checks numbers and files for
 * them. ProgramVersionLine feeds the version answer, and SystemErrorMessage supplies the wording
 * for files that cannot be read. Nothing here ends the process: a caller gets an exit code or an
 * empty optional back and decides itself whether to stop.
 */
#include "platform/program_options.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/version_note.h"

namespace plat {

std::string ProgramVersionLine(std::string_view program) {
    const uint64_t v = ReadVersionNote(ExecutablePath());
    std::string line(program);
    if (v == 0) return line + " unknown version";
    for (int shift = 48; shift >= 0; shift -= 16) {
        line += shift == 48 ? ' ' : '.';
        line += std::to_string((v >> shift) & 0xFFFF);
    }
    return line;
}

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view help) {
    // The first match wins, so "--version --help" prints the version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg != "--help" && arg != "--version") continue;
        const std::string text = arg == "--help" ? std::string(help) : ProgramVersionLine(program) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

int ProgramFailure(std::string_view program, std::string_view text, int exitCode) {
    const std::string line = std::string(program) + ": " + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return exitCode;
}

std::optional<uint64_t> ParseBoundedNumber(std::string_view text, uint64_t least, uint64_t most, bool hexToo) {
    int base = 10;
    // A bare "0x" keeps base 10 and is refused below, where parsing stops at the "x".
    if (hexToo && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars takes no sign or blank for an unsigned type, but would take a "-" for none.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing text: "1o" parses as 1 but stops before the "o".
    if (error != std::errc() || end != text.data() + text.size() || value < least || value > most) return std::nullopt;
    return value;
}

std::string SystemErrorMessage(int code) {
    const std::u16string text = SystemErrorText(code);
    return text.empty() ? "error " + std::to_string(code) : Narrow(text);
}

bool ReadWholeFileSaying(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes, std::string* why) {
    // Cleared so that a failure which sets no errno is not explained by an older one.
    errno = 0;
    const FileResult result = ReadWholeFile(path, out, maxBytes);
    // Saved at once, because building the message below may change errno.
    const int error = errno;
    if (result == FileResult::Ok) return true;
    if (!why) return false;
    if (result == FileResult::TooLarge) {
        *why = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    } else if (error != 0) {
        *why = "cannot read " + path + ": " + SystemErrorMessage(error);
    } else {
        *why = "cannot read " + path + ": not a regular file";
    }
    return false;
}

}  // namespace plat
