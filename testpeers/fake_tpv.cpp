/*
 * Holds both ends of one record: the program body that writes how it was started, and the reader
 * that a test calls afterwards. They share only the file and its field order, so a change to one
 * needs the same change in the other.
 */
#include "testpeers/fake_tpv.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/file_io.h"

namespace qpeer {

FakeTpvRecord ReadFakeTpvRecord(const std::string& path) {
    FakeTpvRecord record;
    std::ifstream in(path, std::ios::binary);
    if (!in) return record;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Only a NUL closes a field, so bytes after the last one are dropped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (fields.size() < 2) return record;
    const std::size_t count = std::strtoul(fields[1].c_str(), nullptr, 10);
    // The count decides where arguments end: with fields "0", "1", "TPV", "QUOR_ROOT=/x" it is 1,
    // so fields[2] is the argument and the rest is environment. A count larger than the fields
    // present leaves the record not found.
    if (fields.size() < 2 + count) return record;
    record.found = true;
    record.exitCode = std::atoi(fields[0].c_str());
    record.arguments.assign(fields.begin() + 2, fields.begin() + 2 + static_cast<std::ptrdiff_t>(count));
    record.environment.assign(fields.begin() + 2 + static_cast<std::ptrdiff_t>(count), fields.end());
    return record;
}

int RunFakeTpv(int argc, char** argv) {
    const char* path = std::getenv(kFakeTpvRecordVariable);
    if (!path || !*path) return 3;
    const char* scripted = std::getenv(kFakeTpvExitVariable);
    const int exitCode = scripted ? std::atoi(scripted) : 0;
    std::string text = std::to_string(exitCode);
    text += '\0';
    text += std::to_string(argc);
    text += '\0';
    for (int i = 0; i < argc; ++i) {
        text += argv[i];
        text += '\0';
    }
    for (const char* name : kFakeTpvEnvironment) {
        if (const char* value = std::getenv(name)) {
            text += std::string(name) + "=" + value;
            text += '\0';
        }
    }
    if (!plat::WriteFileAtomic(path, text.data(), text.size())) return 4;
    return exitCode;
}

}  // namespace qpeer
