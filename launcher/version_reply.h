// The version service's reply: a JSON object of which four members count (others are ignored):
//   "service_code"      text, must be "hv_vesped" (missing or null: empty)
//   "maintenance_flag"  true or a non-zero number (missing or null: the flag is left as it is)
//   "Result"            integer; 1 asks for a patch (missing, null or anything else: start)
//   "patch_url"         the patch address, percent-encoded (missing or null: empty)
// A member whose value cannot be read as its type makes the whole reply unreadable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr char kVersionServiceCode[] = "hv_vesped";
inline constexpr char kClientVersion[] = "1905.05";
// Replies are a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t kMaxVersionReplyBytes = 64 * 1024;

// The form body of the request: "service_code=hv_vesped&client_version=1905.05".
std::string VersionCheckRequestBody();

enum class VersionVerdict {
    Unreadable,        // not JSON, not an object, or a member of the wrong type
    WrongServiceCode,  // the service code is missing or differs
    UpToDate,          // start normally
    PatchRequired,     // hand the patch address to the game manager
    UnsafePatchUrl,    // a patch is asked for at an address that is not a plain http(s) URL
};

struct VersionReply {
    VersionVerdict verdict = VersionVerdict::Unreadable;
    std::optional<bool> maintenance;  // set when the service code matched and the member is there
    std::string patchUrl;             // decoded; set with PatchRequired
};

// Reads exactly `body` (it ends at its size); never throws.
VersionReply ReadVersionReply(std::string_view body);

// Decodes %XX escapes of two hexadecimal digits (either case) into their byte; every other
// character, "+" included, stays as it is, and so does a "%" not followed by two hex digits.
std::string DecodePercentEscapes(std::string_view text);

// True for an address the game manager may be handed: empty (no address given), or an absolute
// http or https URL without quotes, blanks or control characters.
bool IsAcceptablePatchUrl(std::string_view url);
