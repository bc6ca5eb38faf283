// For helper programs that run the steps of their command line and print one line per step: the
// printing, the splitting of a step's arguments, the number forms they share and the check of a
// step's values against its form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/program_options.h"

namespace qtest {

// One line on stdout, flushed at once: a test reads it while the program runs (or after it is killed).
inline void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

inline std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t next = text.find(at, from);
        parts.push_back(text.substr(from, next - from));
        if (next == std::string::npos) return parts;
        from = next + 1;
    }
}

// Decimal, or hexadecimal with 0x.
inline uint32_t Number(const std::string& text) { return uint32_t(std::strtoul(text.c_str(), nullptr, 0)); }

// A step's value that must be a number: decimal, or hexadecimal with 0x, within 32 bits.
inline bool IsStepNumber(const std::string& text) {
    return plat::ParseBoundedNumber(text, 0, 0xFFFFFFFFu, true).has_value();
}
// A value IsStepNumber (or CheckStepForm) found to be a number; 0 for anything else.
inline uint32_t StepNumber(const std::string& text) {
    return uint32_t(plat::ParseBoundedNumber(text, 0, 0xFFFFFFFFu, true).value_or(0));
}

// A step's values after the verb: how many, and which are numbers (bit i for value i).
struct StepForm {
    const char* verb;
    std::size_t least, most;
    unsigned numbers;
};

// What is wrong with the count of a step's values (`p`: the step split at "=", the verb first), or
// with one that should be a number; "" when neither is.
inline std::string CheckStepForm(const std::string& step, const std::vector<std::string>& p, const StepForm& form) {
    const std::size_t values = p.size() - 1;
    if (values < form.least || values > form.most)
        return "step " + step + ": " + p[0] + " takes " + std::to_string(form.least) +
               (form.most != form.least ? " to " + std::to_string(form.most) : "") + " value" +
               (form.most == 1 ? "" : "s") + " (see --help)";
    for (std::size_t i = 0; i < values; ++i)
        if ((form.numbers >> i & 1) && !IsStepNumber(p[i + 1]))
            return "step " + step + ": " + p[i + 1] + " is not a number from 0 to 4294967295";
    return "";
}

// What is wrong with a step's list of servers "KIND:HOST:PORT[,...]"; "" when nothing is.
inline std::string CheckServerList(const std::string& step, const std::string& list) {
    for (const std::string& entry : Split(list, ',')) {
        const std::vector<std::string> f = Split(entry, ':');
        if (f.size() != 3 || !IsStepNumber(f[0]) || f[1].empty() || !plat::ParseBoundedNumber(f[2], 1, 65535))
            return "step " + step + ": " + entry + " is not KIND:HOST:PORT with a port from 1 to 65535";
    }
    return "";
}

inline std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Bytes as lower-case hexadecimal digits, two a byte, and back; a text that is not such digits (or
// of odd length) gives nothing.
inline std::string HexOfBytes(const uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

inline std::vector<uint8_t> BytesOfHex(const std::string& text) {
    const auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes;
    if (text.size() % 2 != 0) return bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return bytes;
}

}  // namespace qtest
