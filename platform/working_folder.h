// The process's working folder and the sink of the messages the original platform shows in a box
// with no owner window: a program without a desktop writes them as a line to its error output.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Makes `path` (UTF-8) the working folder; false when it cannot be entered.
bool SetWorkingFolder(const std::string& path);
std::string WorkingFolder();  // "" when it cannot be read

// "<caption>: <text>" as one line on the error output.
void ShowFatalMessage(std::u16string_view caption, std::u16string_view text);

}  // namespace plat
