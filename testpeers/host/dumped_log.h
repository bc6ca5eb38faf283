// The log a user's service dumps at its end into the region folder's "ExData" folder under `root`
// (its QUOR_ROOT): one UTF-16LE file of log 1 without a byte-order mark, read back as UTF-8.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace qtest {

struct DumpedLog {
    std::vector<std::string> files;  // every dumped log of region 0
    std::string lines;               // the last file's
};

inline DumpedLog ReadDumpedLog(const std::string& root) {
    DumpedLog log;
    const std::regex name("BQL_1_0_[0-9A-F]{16}_[0-9A-F]{8}\\.log");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/ProgramData/Brastel/Common/ExData", error))
        if (std::regex_match(entry.path().filename().string(), name)) log.files.push_back(entry.path().string());
    if (log.files.empty()) return log;
    const std::string bytes = ReadFile(log.files.back());
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    log.lines = plat::Narrow(text);
    return log;
}

}  // namespace qtest
