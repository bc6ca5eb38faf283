/*
 * Turns a chosen reply kind into a JSON or HTML body and scripts it on an HTTP peer under the
 * version check's path. Answer builds the body through ReplyBody, while AnswerBody takes one
 * ready-made; both end in the same Script call.
 */
#include "testpeers/version_service.h"

namespace qpeer {

std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned for the shift below to give an index from 0 to 15: '/' is 0x2F, so
    // it becomes "%2F", and 0xE9 becomes "%E9".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Scripts a reply at once, so a request that comes before any call to Answer still finds one.
VersionService::VersionService(std::string serviceCode) : serviceCode_(std::move(serviceCode)) {
    Answer(VersionServiceReply::UpToDate);
}

std::string VersionService::Host() const { return peer_.HostPort(); }
std::string VersionService::Url() const { return peer_.Url(kVersionServicePath); }

std::string VersionService::ReplyBody(VersionServiceReply reply, const std::string& patchUrl) const {
    const std::string code = "\"service_code\":\"" + serviceCode_ + "\"";
    switch (reply) {
    case VersionServiceReply::UpToDate:
    // A stalled reply carries the up-to-date body, which is what the client receives once it is
    // released.
    case VersionServiceReply::Stall: return "{" + code + ",\"maintenance_flag\":false,\"Result\":0}";
    case VersionServiceReply::PatchNeeded:
        // Only this row uses patchUrl. Encoding also turns quotes and backslashes into "%22" and
        // "%5C", so the address cannot break the JSON string.
        return "{" + code + ",\"maintenance_flag\":false,\"Result\":1,\"patch_url\":\"" + PercentEncode(patchUrl) + "\"}";
    case VersionServiceReply::Maintenance: return "{" + code + ",\"maintenance_flag\":true,\"Result\":0}";
    case VersionServiceReply::WrongServiceCode: return R"({"service_code":"other_game","Result":0})";
    case VersionServiceReply::MalformedJson: return "<html><body><h1>502 Bad Gateway</h1></body></html>";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

void VersionService::Answer(VersionServiceReply reply, const std::string& patchUrl) {
    HttpReply r;
    r.body = ReplyBody(reply, patchUrl);
    r.contentType = reply == VersionServiceReply::MalformedJson ? "text/html" : "application/json";
    // Zero body bytes go out before the hold, so the client sees headers alone.
    if (reply == VersionServiceReply::Stall) r.stallAfterBytes = 0;
    peer_.Script(kVersionServicePath, std::move(r));
}

// The body is labelled JSON whatever it holds, which lets a test send broken JSON under the right
// content type.
void VersionService::AnswerBody(std::string body, int status) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "application/json";
    peer_.Script(kVersionServicePath, std::move(r));
}

void VersionService::AnswerUpToDateAfterRelease() { Answer(VersionServiceReply::Stall); }

}  // namespace qpeer
