// The line on standard error that tells a host why the library refused one of its calls, in the
// form of the library's other lines for a host ("quorlink: ..."): the call's code and the cause.
// A cause never quotes what the host passed in (a passport, a password).
#pragma once

#include <cstdint>
#include <string_view>

namespace quorlink {

// "quorlink: call 0x<code> refused: <why>".
void TellRefusedCall(uint32_t code, std::string_view why);
// The same, once per code in the process's life: for the refusals a host that polls repeats.
void TellRefusedCallOnce(uint32_t code, std::string_view why);

}  // namespace quorlink
