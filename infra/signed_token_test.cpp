#include "infra/signed_token.h"

#include <gtest/gtest.h>

#include <cctype>

#include "infra/constants.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace {

// Signatures below were computed once, independently of this code, for these inputs.
constexpr char16_t kMessage[] = u"p\u00e4ssword";  // not ASCII, so the byte form matters
constexpr char16_t kSignedUnderDefault[] =
    u"u1:1:42:E466D8DFC5A01E97DE6C3ED191A1907EDE35BDC10F950830D2038E5D06E5D3AA";
constexpr char16_t kSignedUnderOtherKey[] =
    u"u1:1:42:2D40E206567F630608FB1DC4E1B6A88AE427286674BEDC34460D6BE000C8F3FC";
// The same, with the message's bytes in code page 1252.
constexpr char16_t kSignedUnder1252[] =
    u"u1:1:42:66A8D27247FD622B5829869672924AF3F81FF8CB8CB15A204D50DE11ADC6E1A4";
// HEX(HMAC(key "7", message "pw")).
constexpr char16_t kVerifyValue[] = u"E5472FAC98979BE61C4E1CCD5D343A5F120826672F45FEEEF446451AE5A9BDA4";

TEST(SignedToken, HmacSha256KnownVectors) {
    // RFC 4231, test cases 1 and 2.
    std::string hex;
    ASSERT_TRUE(HmacSha256Hex(std::string(20, '\x0b'), "Hi There", hex));
    EXPECT_EQ(hex, "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7");
    ASSERT_TRUE(HmacSha256Hex("Jefe", "what do ya want for nothing?", hex));
    EXPECT_EQ(hex, "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
}

TEST(SignedToken, ParseTable) {
    struct Case {
        const char16_t* text;
        bool ok;
        const char16_t* id;
        uint8_t version;
        uint64_t number;
        const char16_t* fourth;
    };
    const Case cases[] = {
        {u"u1:1:42:K", true, u"u1", 1, 42, u"K"},
        {u"::u1::1:42:::K", true, u"u1", 1, 42, u"K"},
        {u"u1:1:42:K:more", true, u"u1", 1, 42, u"K"},
        {u"u1:0:42:K:", true, u"u1", 0, 42, u"K"},
        {u"u1:257:42:K", true, u"u1", 1, 42, u"K"},
        {u"u1: +1x:42:K", true, u"u1", 1, 42, u"K"},
        {u"u1:1:abc:K", true, u"u1", 1, 0, u"K"},
        {u"u1:1:-1:K", true, u"u1", 1, 0xffffffffffffffffull, u"K"},
        {u"u1:1:99999999999999999999:K", true, u"u1", 1, 0x7fffffffffffffffull, u"K"},
        {u"u1:1:18446744073709551615:K", true, u"u1", 1, 0x7fffffffffffffffull, u"K"},
        {u"u1:1:42", false, u"", 0, 0, u""},
        {u"u1:1:42:", false, u"", 0, 0, u""},
        {u"u1:2:42:K", false, u"", 0, 0, u""},
        {u"u1:99999999999:42:K", false, u"", 0, 0, u""},  // clamps to 0x7fffffff, whose low byte is 0xff
        {u"", false, u"", 0, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::Narrow(c.text));
        const SignedTokenRecord parsed(std::u16string_view{c.text});
        const SignedTokenRecord signedOne(kMessage, c.text);
        for (const SignedTokenRecord* r : {&parsed, &signedOne}) {
            EXPECT_EQ(r->GetId(), c.ok ? c.id : u"");
            EXPECT_EQ(r->GetVersion(), c.ok ? c.version : 0);
            EXPECT_EQ(r->GetNumber(), c.ok ? c.number : 0);
        }
        EXPECT_EQ(parsed.GetSignature(), c.ok ? c.fourth : u"");
        EXPECT_EQ(parsed.GetSignedToken(), u"") << "parsing computes nothing";
        EXPECT_EQ(signedOne.GetKey(), c.ok ? c.fourth : u"");
        EXPECT_EQ(signedOne.GetSignedToken().empty(), !c.ok);
    }
}

TEST(SignedToken, SignsWithTheSigningKeySetting) {
    const plat::ScopedAnsiCodePage utf8(plat::kCpUtf8);
    ASSERT_EQ(GetTokenSigningKey(), quor::constants::kDefaultTokenSigningKey);
    EXPECT_EQ(std::u16string_view(quor::constants::kDefaultTokenSigningKey).size(), 9u);
    const SignedTokenRecord signedOne(kMessage, u"u1:1:42:K");
    EXPECT_EQ(signedOne.GetSignedToken(), kSignedUnderDefault);
    EXPECT_EQ(signedOne.GetSignature(), std::u16string_view(kSignedUnderDefault).substr(8));
    // The trailing part and repeated colons do not change what is signed.
    EXPECT_EQ(SignedTokenRecord(kMessage, u"::u1:1::42:K:x").GetSignedToken(), kSignedUnderDefault);

    SetTokenSigningKey(u"other-key");
    const SignedTokenRecord underOther(kMessage, u"u1:1:42:K");
    SetTokenSigningKey(quor::constants::kDefaultTokenSigningKey);
    EXPECT_EQ(underOther.GetSignedToken(), kSignedUnderOtherKey);

    // Texts enter the HMAC in the system ANSI code page.
    ASSERT_TRUE(plat::IsCodePageAvailable(1252));
    {
        const plat::ScopedAnsiCodePage latin(1252);
        EXPECT_EQ(SignedTokenRecord(kMessage, u"u1:1:42:K").GetSignedToken(), kSignedUnder1252);
    }

    // A version read as 257 is signed and written as 1.
    const SignedTokenRecord wrapped(kMessage, u"u1:257:42:K");
    EXPECT_EQ(wrapped.GetSignedToken(), kSignedUnderDefault);
}

TEST(SignedToken, Verify) {
    const std::u16string token = std::u16string(u"u1:1:42:") + kVerifyValue;
    const SignedTokenRecord good(token);
    EXPECT_TRUE(good.Verify(u"pw", 7));
    EXPECT_FALSE(good.Verify(u"pw", 8));
    EXPECT_FALSE(good.Verify(u"pW", 7));

    std::u16string lower = token;
    for (auto& c : lower) c = static_cast<char16_t>(std::tolower(static_cast<int>(c)));
    EXPECT_FALSE(SignedTokenRecord(u"u1:1:42:" + lower.substr(8)).Verify(u"pw", 7));
    EXPECT_FALSE(SignedTokenRecord(token.substr(0, token.size() - 1)).Verify(u"pw", 7));
    EXPECT_FALSE(SignedTokenRecord().Verify(u"pw", 7));
}

TEST(SignedToken, UnsignedForm) {
    const SignedTokenRecord formatted(u"u1", 42, 7);
    EXPECT_EQ(formatted.GetUnsignedToken(), u"u1:1:42:7");
    EXPECT_EQ(formatted.GetId(), u"") << "only the unsigned text is written";
    EXPECT_EQ(formatted.GetSignedToken(), u"");

    SignedTokenRecord r;
    EXPECT_TRUE(r.FormatUnsigned(u"id", 0xffffffffffffffffull, 0));
    EXPECT_EQ(r.GetUnsignedToken(), u"id:1:18446744073709551615:0");
}

}  // namespace
