#include "infra/signed_token.h"

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "infra/constants.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace {

std::mutex& SigningKeyLock() {
    static std::mutex lock;
    return lock;
}
std::u16string& SigningKey() {
    static std::u16string key = quor::constants::kDefaultTokenSigningKey;
    return key;
}

// A text's bytes in the system ANSI code page, as every HMAC step takes them.
std::optional<std::string> AnsiBytes(std::u16string_view text) { return plat::Utf16ToCodePage(plat::kCpAcp, text); }

bool HmacOfTexts(std::u16string_view key, std::u16string_view message, std::string& hex) {
    const auto keyBytes = AnsiBytes(key);
    const auto messageBytes = AnsiBytes(message);
    return keyBytes && messageBytes && HmacSha256Hex(*keyBytes, *messageBytes, hex);
}

std::u16string Decimal(uint64_t value) { return plat::Widen(std::to_string(value)); }

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// A decimal integer as the C runtime reads one: leading white space, an optional sign, the digits up
// to the first other character (none give 0), clamped to [min, max] when out of range.
int64_t ReadDecimal(std::u16string_view text, int64_t min, int64_t max) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const uint64_t limit = negative ? 0 - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const unsigned digit = text[i] - u'0';
        if (magnitude > (limit - digit) / 10) return negative ? min : max;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Equal length and equal units, in time that does not depend on where they differ.
bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    char16_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

}  // namespace

std::u16string GetTokenSigningKey() {
    std::lock_guard<std::mutex> hold(SigningKeyLock());
    return SigningKey();
}

void SetTokenSigningKey(std::u16string_view key) {
    std::lock_guard<std::mutex> hold(SigningKeyLock());
    SigningKey() = key;
}

bool HmacSha256Hex(std::string_view key, std::string_view message, std::string& hex) {
    hex.clear();
    uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
    try {
        CryptoPP::HMAC<CryptoPP::SHA256> mac(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
        mac.Update(reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size());
        mac.Final(digest);
    } catch (const std::exception&) {
        return false;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex.resize(2 * sizeof digest);
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return true;
}

SignedTokenRecord::SignedTokenRecord(std::u16string_view message, std::u16string_view tokenText) {
    if (!Parse(tokenText, key_)) return;
    std::string inner, outer;
    // inner is 64 ASCII characters, the same bytes in every code page.
    if (!HmacOfTexts(GetTokenSigningKey(), message, inner) || !HmacOfTexts(key_, plat::Widen(inner), outer)) {
        Clear();
        return;
    }
    signature_ = plat::Widen(outer);
    signedToken_ = id_ + u':' + Decimal(version_) + u':' + Decimal(number_) + u':' + signature_;
}

SignedTokenRecord::SignedTokenRecord(std::u16string_view signedToken) { Parse(signedToken, signature_); }

SignedTokenRecord::SignedTokenRecord(std::u16string_view id, uint64_t number, uint64_t secondNumber) {
    FormatUnsigned(id, number, secondNumber);
}

bool SignedTokenRecord::FormatUnsigned(std::u16string_view id, uint64_t number, uint64_t secondNumber) {
    unsignedToken_ = std::u16string(id) + u":1:" + Decimal(number) + u':' + Decimal(secondNumber);
    return true;
}

bool SignedTokenRecord::Verify(std::u16string_view message, uint64_t secondNumber) const {
    if (signature_.empty()) return false;
    std::string value;
    if (!HmacOfTexts(Decimal(secondNumber), message, value)) return false;
    return SameText(signature_, plat::Widen(value));
}

bool SignedTokenRecord::Parse(std::u16string_view text, std::u16string& fourth) {
    std::u16string_view parts[4];
    std::size_t at = 0;
    for (auto& part : parts) {
        while (at < text.size() && text[at] == u':') ++at;
        const std::size_t end = std::min(text.find(u':', at), text.size());
        if (end == at) {
            Clear();
            return false;
        }
        part = text.substr(at, end - at);
        at = end;
    }
    version_ = static_cast<uint8_t>(ReadDecimal(parts[1], std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
    if (version_ > 1) {
        Clear();
        return false;
    }
    id_ = parts[0];
    number_ = static_cast<uint64_t>(
        ReadDecimal(parts[2], std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    fourth = parts[3];
    return true;
}

void SignedTokenRecord::Clear() {
    id_.clear();
    version_ = 0;
    number_ = 0;
    key_.clear();
    signature_.clear();
    signedToken_.clear();
}
