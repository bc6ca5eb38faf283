// For tests against a loopback note service: its replies are name/value trees carried between the
// quotes of a script, with the result in ErrorInfo/n4ErrorCode.
#pragma once

#include <string>

namespace qtest {

inline std::string NoteItem(const std::string& name, const std::string& value) {
    return "<i name=\"" + name + "\" value=\"" + value + "\"/>";
}
inline std::string NoteGroup(const std::string& name, const std::string& inner) {
    return "<i name=\"" + name + "\">" + inner + "</i>";
}
inline std::string NoteReply(int code, const std::string& inner = "") {
    return "var r = '<r>" +
           NoteGroup("ErrorInfo", NoteItem("n4ErrorCode", std::to_string(code)) + NoteItem("strErrorMessage", "")) +
           inner + "</r>';";
}

}  // namespace qtest
