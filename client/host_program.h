// The host program as the messenger login sees it: the maker's plug host, known by its program
// name, logs in with its own file version and game code; any other host counts as version 1.0.0.0.
#pragma once

#include <cstdint>
#include <string_view>

struct HostProgram {
    uint64_t version = 0;  // 0 when the program cannot be named
    bool plugHost = false;
};

// A file name that begins with "BrastelPlug" in any case.
bool IsPlugHostName(std::u16string_view fileName);

HostProgram ReadHostProgram();
