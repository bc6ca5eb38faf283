/*
 * Turns the local error and the server's code into the numbers the host is given. ToLoginResult
 * and ToGameTokenResult look at the server code alone, so a caller has to check the local error
 * first: without a reply the code can still be its initial 0, which reads as success.
 * ToClosedReason does the reverse and lets certain local errors decide before the server code is
 * looked at.
 */
#include "client/auth/auth_result.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodeRange {
    uint32_t low, high;
};

// Both ends belong to the range, so a single code is written as {20018, 20018}.
bool InRanges(uint32_t code, const CodeRange* begin, const CodeRange* end) {
    return std::any_of(begin, end, [code](const CodeRange& r) { return r.low <= code && code <= r.high; });
}

// Login refusals passed to the host as they are.
constexpr CodeRange kLoginCodesKept[] = {
    {20002, 20003}, {20007, 20010}, {20013, 20015}, {20018, 20018}, {20021, 20021}, {20024, 20028},
    {20030, 20033}, {20035, 20036}, {20044, 20059}, {20061, 20061}, {20063, 20066}, {20068, 20069},
    {20072, 20074}, {20076, 20078}, {20100, 20100},
};
constexpr CodeRange kGameTokenCodesKept[] = {{20012, 20016}, {20038, 20042}};
constexpr uint32_t kRetryCodes[] = {20000, 20001, 20002, 20004, 20005, 20011, 20016,
                                    20020, 20023, 20043, 20067, 20070, 20071};

}  // namespace

bool AuthResult::IsRetryCode(uint32_t code) {
    return std::find(std::begin(kRetryCodes), std::end(kRetryCodes), code) != std::end(kRetryCodes);
}

uint32_t AuthResult::ToLoginResult() const {
    if (serverCode == 0 || serverCode == 20019) return 0;
    // 20012 is told as 20006. Neither is in the kept ranges, so without this line both would come
    // out as 20000.
    if (serverCode == 20006 || serverCode == 20012) return 20006;
    if (InRanges(serverCode, std::begin(kLoginCodesKept), std::end(kLoginCodesKept))) return serverCode;
    return kAuthResultFailure;
}

uint32_t AuthResult::ToGameTokenResult() const {
    if (serverCode == 0) return 0;
    if (InRanges(serverCode, std::begin(kGameTokenCodesKept), std::end(kGameTokenCodesKept))) return serverCode;
    return kAuthResultFailure;
}

uint32_t AuthResult::ToClosedReason() const {
    switch (localError) {
    case kNoServer:
    case kNoReply: return 2;
    case kUnexpectedReply:
    case 4: return 1;
    default: break;
    }
    switch (serverCode) {
    case 20012:
    case 20015: return 20015;
    case 20014: return 20014;
    case 20018: return 20018;
    default: return 1;
    }
}
