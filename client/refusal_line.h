// The line on standard error that tells a host why the library refused one of its calls, in the
// form of the library's other lines for a host ("quorlink: ..."): the call's code and the cause.
// A cause never quotes what the host passed in (a passport, a password).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorlink {

// "0x<value>" in upper-case hexadecimal, as the lines write codes.
std::string Hex(uint32_t value);
// "quorlink: call 0x<code> refused: <why>".
void TellRefusedCall(uint32_t code, std::string_view why);
// The same, once per code in the process's life: for the refusals a host that polls repeats.
void TellRefusedCallOnce(uint32_t code, std::string_view why);
// "quorlink: the messenger login failed (result <result>): <cause>", the cause that the reply
// event's code (0x1001) names.
void TellFailedLogin(int32_t result);

}  // namespace quorlink
