// What the fake game ("Engine") and the fake registration program ("DllRegister") record of their
// start, for the launcher's tests. Each writes <QUOR_FAKE_RECORD_DIR>/<its name>.record, its current
// folder then its arguments, each ended by a NUL, and appends its name and a line end to
// <QUOR_FAKE_RECORD_DIR>/order.
#pragma once

#include <string>
#include <vector>

namespace qpeer {

inline constexpr char kFakeRecordDirVariable[] = "QUOR_FAKE_RECORD_DIR";

struct FakeProgramRecord {
    bool found = false;
    std::string workingFolder;
    std::vector<std::string> arguments;  // program first
};

// Reads the record of `name` in `dir`.
FakeProgramRecord ReadFakeProgramRecord(const std::string& dir, const std::string& name);

// The recording itself, run by the fake programs; returns the exit code.
int RecordFakeProgramStart(const std::string& name, int argc, char** argv);

}  // namespace qpeer
