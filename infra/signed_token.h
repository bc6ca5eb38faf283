// Signed tokens: four texts joined by ":" (id, version 0 or 1, number, and a key or signature), the
// signature an HMAC-SHA256 value as 64 uppercase hexadecimal characters. A server hands out a token
// with a per-token key; signing a message with it gives
//   signature = HEX(HMAC(key part, HEX(HMAC(token signing key, message))))
// where every text enters the HMAC as its bytes in the system ANSI code page, without a terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The token signing key setting: the inner HMAC's key. It starts as the default of the infra constants;
// the client library installs its configuration's value (config/token_signing_key.h) at each sign-in.
std::u16string GetTokenSigningKey();
void SetTokenSigningKey(std::u16string_view key);

// HMAC-SHA256 of `message` under `key` as 64 uppercase hexadecimal characters; false when the
// library fails.
bool HmacSha256Hex(std::string_view key, std::string_view message, std::string& hex);

// One token split into its parts. A parse or signing that fails leaves everything empty (version and
// number 0), so callers see the failure as an empty signed token text.
class SignedTokenRecord {
public:
    SignedTokenRecord() = default;
    // Parses `tokenText` as id:version:number:key and signs `message` with the token signing key setting.
    SignedTokenRecord(std::u16string_view message, std::u16string_view tokenText);
    // Parses a signed token text as id:version:number:signature; nothing is computed.
    explicit SignedTokenRecord(std::u16string_view signedToken);
    // Writes the unsigned token text "id:1:number:secondNumber".
    SignedTokenRecord(std::u16string_view id, uint64_t number, uint64_t secondNumber);

    bool FormatUnsigned(std::u16string_view id, uint64_t number, uint64_t secondNumber);
    // True when the signature is HEX(HMAC(decimal secondNumber, message)), case significant.
    bool Verify(std::u16string_view message, uint64_t secondNumber) const;

    std::u16string GetSignedToken() const { return signedToken_; }
    const std::u16string& GetUnsignedToken() const { return unsignedToken_; }
    const std::u16string& GetId() const { return id_; }
    uint8_t GetVersion() const { return version_; }
    uint64_t GetNumber() const { return number_; }
    const std::u16string& GetKey() const { return key_; }
    const std::u16string& GetSignature() const { return signature_; }

private:
    // Splits the text into the first three parts and returns the fourth; false when a part is missing
    // or the version is above 1.
    bool Parse(std::u16string_view text, std::u16string& fourth);
    void Clear();

    std::u16string id_;
    uint8_t version_ = 0;
    uint64_t number_ = 0;
    std::u16string key_;
    std::u16string signature_;
    std::u16string unsignedToken_;
    std::u16string signedToken_;
};
