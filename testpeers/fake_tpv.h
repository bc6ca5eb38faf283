// A stand-in for the game manager (TPV): it records how it was started and exits with a scripted
// code. The test names the record file in QUOR_FAKE_TPV_RECORD and may set the exit code in
// QUOR_FAKE_TPV_EXIT (0 without). The record, written whole or not at all, is a list of fields each
// ended by a NUL: the exit code, the number of arguments, the arguments (program first), then
// "NAME=value" for each variable of interest that is set.
#pragma once

#include <string>
#include <vector>

namespace qpeer {

inline constexpr char kFakeTpvRecordVariable[] = "QUOR_FAKE_TPV_RECORD";
inline constexpr char kFakeTpvExitVariable[] = "QUOR_FAKE_TPV_EXIT";
// What the game manager could be handed through its environment by the library or the test.
inline constexpr const char* kFakeTpvEnvironment[] = {"QUOR_ROOT", "QUOR_NAMESPACE", "QUOR_FAKE_TPV_EXIT"};

struct FakeTpvRecord {
    bool found = false;
    int exitCode = -1;
    std::vector<std::string> arguments;   // program first
    std::vector<std::string> environment;  // "NAME=value"
};

FakeTpvRecord ReadFakeTpvRecord(const std::string& path);

// The program's body; returns its exit code.
int RunFakeTpv(int argc, char** argv);

}  // namespace qpeer
