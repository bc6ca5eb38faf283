/*
 * Builds the version request's form body and turns the reply's bytes into a verdict.
 * ReadVersionReply checks size, JSON form and service code in that order, then maintenance, and
 * decodes and checks the patch address only when a patch is asked for. Conversion errors inside
 * jsoncpp arrive as exceptions and end in the one catch, which gives up the whole reply.
 */
#include "launcher/version_reply.h"

#include <json/json.h>

#include <memory>

#include "platform/http.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseJson(std::string_view body, Json::Value& root) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(body.data(), body.data() + body.size(), &root, &errors);
}

// The member's text; null and missing read as empty.
std::string TextMember(const Json::Value& root, const char* name) {
    const Json::Value& v = root[name];
    // asString throws for an object or array but turns a number into text, so 7 becomes "7" and is
    // left for the address check to refuse.
    return v.isNull() ? std::string() : v.asString();
}

}  // namespace

std::string VersionCheckRequestBody() {
    return std::string("service_code=") + kVersionServiceCode + "&client_version=" + kClientVersion;
}

// A "%" without two hexadecimal digits after it stays as it stands: a byte made of any two other
// characters would only put noise into the address the version service meant.
std::string DecodePercentEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: for "%4" the test is 0 + 2 < 2, so the "%" is
        // copied as it stands.
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the slash.
            out += static_cast<char>(high * 16 + low);
            // Decoding is a single pass and its output is not scanned again: "%2541" becomes
            // "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsAcceptablePatchUrl(std::string_view url) {
    if (url.empty()) return true;
    for (char c : url) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\'' || c == ' ') return false;
    }
    plat::UrlParts parts;
    return plat::ParseUrl(url, parts);
}

VersionReply ReadVersionReply(std::string_view body) {
    VersionReply reply;
    if (body.size() > kMaxVersionReplyBytes) return reply;
    try {
        Json::Value parsed;
        if (!ParseJson(body, parsed) || !parsed.isObject()) return reply;
        const Json::Value& root = parsed;  // const: a lookup never adds a member
        if (TextMember(root, "service_code") != kVersionServiceCode) {
            reply.verdict = VersionVerdict::WrongServiceCode;
            return reply;
        }
        if (const Json::Value& m = root["maintenance_flag"]; !m.isNull()) reply.maintenance = m.asBool();
        const Json::Value& result = root["Result"];
        // asInt reads true as 1 and throws for text, so "1" in quotes makes the reply unreadable.
        if (result.isNull() || result.asInt() != 1) {
            reply.verdict = VersionVerdict::UpToDate;
            return reply;
        }
        reply.patchUrl = DecodePercentEscapes(TextMember(root, "patch_url"));
        // The check runs on the decoded text, because "%27" or "%00" would pass it while still
        // escaped.
        reply.verdict = IsAcceptablePatchUrl(reply.patchUrl) ? VersionVerdict::PatchRequired : VersionVerdict::UnsafePatchUrl;
        if (reply.verdict == VersionVerdict::UnsafePatchUrl) reply.patchUrl.clear();
        return reply;
    } catch (const Json::Exception&) {
        // A fresh reply, so a maintenance flag read before the failure is dropped too.
        return VersionReply{};
    }
}
