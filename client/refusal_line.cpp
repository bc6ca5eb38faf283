/*
 * Writes one-line diagnostics to standard error, for refused calls by call code and for failed
 * logins by a cause chosen from the result. The once-only form filters by code, then hands over to
 * the plain one.
 */
#include "client/refusal_line.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/output_file.h"
#include "serial/events/connection_events.h"

namespace quorlink {

std::string Hex(uint32_t value) {
    char text[16];
    // Pads to four digits, so 0x1A gives "0x001A"; a full 32-bit value takes ten characters and
    // still fits the buffer.
    std::snprintf(text, sizeof text, "0x%04X", unsigned(value));
    return text;
}

void TellRefusedCall(uint32_t code, std::string_view why) {
    plat::WriteStandardError("quorlink: call " + Hex(code) + " refused: " + std::string(why) + "\n");
}

void TellRefusedCallOnce(uint32_t code, std::string_view why) {
    static std::mutex mutex;
    static std::set<uint32_t> told;
    {
        const std::lock_guard hold(mutex);
        // The code alone is the key, so a later refusal of the same code is dropped even when its
        // cause differs. The lock ends with this block, before the write.
        if (!told.insert(code).second) return;
    }
    TellRefusedCall(code, why);
}

void TellFailedLogin(int32_t result) {
    std::string why;
    switch (result) {
        case CZTMessengerReplyEvent::kPlugHostTooOld: why = "the plug host is older than the installed plug-in"; break;
        case CZTMessengerReplyEvent::kOtherUser:
            why = "the passport is not the user's whom the service or the login server has";
            break;
        case CZTMessengerReplyEvent::kNotSignedIn: why = "no passport to log in with: sign in (0x110F) first"; break;
        case CZTMessengerReplyEvent::kNoConnection:
            why = "the service, or through it a login server, could not be reached (Quorhost's line names which)";
            break;
        // Takes any result without its own case, so pass only failed logins.
        default:
            // The server's own codes do not tell a wrong id, password or passport apart.
            why = "the login server refused it with its result code (a wrong login id, password or passport, or "
                  "a user it has online already)";
            break;
    }
    plat::WriteStandardError("quorlink: the messenger login failed (result " + std::to_string(result) + "): " + why +
                             "\n");
}

}  // namespace quorlink
