// The system's error codes (errno values here) and their message texts.
#pragma once

#include <string>

namespace plat {

// The calling thread's last error code.
int LastSystemError();
// The system's message for `code` in the language the environment's locale selects (the C
// library's own English where it has no translation); empty for a code it has no message for.
std::u16string SystemErrorText(int code);

}  // namespace plat
