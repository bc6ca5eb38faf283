/*
 * Passes a program's start between processes through a file: the writer ends the folder and each
 * argument with a NUL, and the reader splits at those NULs, so empty arguments survive.
 */
#include "testpeers/fake_program.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/find_files.h"

namespace qpeer {

// A file that cannot be opened or holds no NUL leaves found false; text after the last NUL is
// dropped.
FakeProgramRecord ReadFakeProgramRecord(const std::string& dir, const std::string& name) {
    FakeProgramRecord record;
    std::ifstream in(dir + "/" + name + ".record", std::ios::binary);
    if (!in) return record;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (fields.empty()) return record;
    record.found = true;
    record.workingFolder = fields[0];
    record.arguments.assign(fields.begin() + 1, fields.end());
    return record;
}

// Returns 3 when the variable is unset or empty, 4 when a write or the rename fails.
int RecordFakeProgramStart(const std::string& name, int argc, char** argv) {
    const char* dir = std::getenv(kFakeRecordDirVariable);
    if (!dir || !*dir) return 3;
    std::string text = plat::CurrentFolder();
    text += '\0';
    for (int i = 0; i < argc; ++i) {
        text += argv[i];
        text += '\0';
    }
    const std::string base = std::string(dir) + "/" + name;
    const std::string temp = base + ".record.tmp";
    {
        // The stream closes with this block, flushing its buffer before the rename.
        std::ofstream out(temp, std::ios::binary);
        out << text;
        if (!out) return 4;
    }
    // Whole or absent: a test that sees the record sees all of it.
    if (std::rename(temp.c_str(), (base + ".record").c_str()) != 0) return 4;
    // Appended after the rename, so a name listed here already has its record in place.
    std::ofstream order(std::string(dir) + "/order", std::ios::app);
    order << name << '\n';
    return order ? 0 : 4;
}

}  // namespace qpeer
