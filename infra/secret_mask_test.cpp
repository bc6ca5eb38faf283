#include "infra/secret_mask.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

// Only "password", "passwd" and "passport" before ":" or "=" used to be masked: JSON, XML,
// URL-encoded forms and tokens, keys and secrets went out as they were.
TEST(SecretMask, MasksSecretsInEveryFormTheyTravelIn) {
    struct Case { const char16_t* text; const char16_t* masked; } cases[] = {
        // plain and header forms
        {u"in F, passport : PP:1:2\r\nnext", u"in F, passport : ****\r\nnext"},
        {u"PassWord=abc def", u"PassWord=****"},
        {u"pwd=hunter2", u"pwd=****"},
        {u"Authorization: Bearer eyJhbGci.x.y\nHost: h", u"Authorization: ****\nHost: h"},
        {u"X-Api-Key: k123", u"X-Api-Key: ****"},
        {u"Cookie: BQS=PP:1:2; lang=en", u"Cookie: BQS=****"},
        {u"client_secret = s3cr3t", u"client_secret = ****"},
        // JSON and attributes
        {u"{\"password\":\"x\",\"user\":\"bob\"}", u"{\"password\":\"****\",\"user\":\"bob\"}"},
        {u"{\"access_token\": \"a\\\"b\", \"n\": 1}", u"{\"access_token\": \"****\", \"n\": 1}"},
        {u"{'apiKey':'k'}", u"{'apiKey':'****'}"},
        {u"<login user=\"bob\" passwd=\"pw\"/>", u"<login user=\"bob\" passwd=\"****\"/>"},
        // XML elements
        {u"<user>bob</user><password>x</password>", u"<user>bob</user><password>****</password>"},
        {u"<Token>abc</Token>", u"<Token>****</Token>"},
        // URL-encoded and queries
        {u"u=bob&password=x&ct=1", u"u=bob&password=****&ct=1"},
        {u"q=password%3Dx%26u%3Dbob", u"q=password%3D****%26u%3Dbob"},
        {u"GET /login?token=abc&&next=/ HTTP/1.1", u"GET /login?token=****&&next=/ HTTP/1.1"},
        // forms that once went out in the clear
        {u"<password type=\"plain\">hunter2</password>", u"<password type=\"plain\">****</password>"},
        {u"<password>\n<![CDATA[hunter2]]>\n</password>", u"<password>****</password>"},
        {u"<password><![CDATA[a<b]]>c</password><next>1</next>", u"<password>****</password><next>1</next>"},
        {u"<Password\n  token=\"t1\">pw</Password>", u"<Password\n  token=\"****\">****</Password>"},
        {u"q=password%253Dhunter2%2526u%253Dbob", u"q=password%253D****%2526u%253Dbob"},
        {u"q=password%25253Dhunter2", u"q=password%25253D****"},
        {u"GET http://alice:hunter2@host/path", u"GET http://alice:****@host/path"},
        {u"url=\"ftp://bob:p@ss@files.example:21/x\"", u"url=\"ftp://bob:****@files.example:21/x\""},
        {u"{\"pw\":\"hunter2\",\"user\":\"bob\"}", u"{\"pw\":\"****\",\"user\":\"bob\"}"},
        // forms that went out in the clear while no value was registered
        {u"<ns:password>x</ns:password>", u"<ns:password>****</ns:password>"},
        {u"passport QS12:hand:0:1:alice-ticket sent", u"passport **** sent"},
        {u"argv /BrastelPP:qs20:p:1:7:3:5:t x", u"argv /BrastelPP:**** x"},
        {u"step login=alice=pa55=1", u"step login=alice=****"},
        {u"{\"login\":\"alice:pa55\"}", u"{\"login\":\"alice:****\"}"},
        {u"Proxy-Authorization: Basic YWxpY2U6cHc=\r\nHost: h", u"Proxy-Authorization: ****\r\nHost: h"},
        {u"Cookie: md=bWFjLWFkZHI=; sn=9", u"Cookie: md=****"},
        {u"/log?type=stage&_sid=run-7&_mid=m", u"/log?type=stage&_sid=****&_mid=m"},
        // left alone: no value, no separator, names that only look alike
        {u"in F, Empty Passport", u"in F, Empty Passport"},
        {u"passwd :", u"passwd :"},
        {u"<password></password>", u"<password></password>"},
        {u"{\"token\":\"\"}", u"{\"token\":\"\"}"},
        {u"user=bob, keyboard=us, passage=1", u"user=bob, keyboard=us, passage=1"},
        {u"tokens left: 3", u"tokens left: 3"},
        {u"tokens: 3", u"tokens: ****"},  // a name holding a secret word is taken for one
        {u"<password/><user>bob</user>", u"<password/><user>bob</user>"},
        {u"<password a=\"1\"/>x", u"<password a=\"1\"/>x"},
        {u"see http://host:8080/a@b and mailto:x@y", u"see http://host:8080/a@b and mailto:x@y"},
        {u"http://alice@host/", u"http://alice@host/"},
        {u"pwm=1 spw=2", u"pwm=1 spw=2"},
        {u"login=alice then logon: bob", u"login=alice then logon: bob"},
        {u"login=http://host/x", u"login=http://host/x"},
        {u"a:b<x:password/> QS12:a:b and QS:1:2:3", u"a:b<x:password/> QS12:a:b and QS:1:2:3"},
        {u"md5sum=1 side=2 mds=3", u"md5sum=1 side=2 mds=3"},
        // keys that hold secrets are masked; a session's serial key ties the dumped lines together
        {u"hashKey=name:1:42:salt", u"hashKey=****"},
        {u"{\"signing_key\":\"k1\"}", u"{\"signing_key\":\"****\"}"},
        {u"game ticket: t-77", u"game ticket: ****"},
        {u"OnSessionCreate\r\n\tuSerialKey = 1004\r\n\tSession Status = 2",
         u"OnSessionCreate\r\n\tuSerialKey = 1004\r\n\tSession Status = 2"},
        {u"{\"sessionKey\":1001,\"userKey\":7}", u"{\"sessionKey\":1001,\"userKey\":7}"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.masked) << plat::Narrow(c.text);
    for (const char16_t* name : {u"password", u"PASSPORT", u"session_token", u"x-api-key", u"BQS", u"pin", u"PW",
                                 u"md", u"_SID", u"Proxy-Authorization", u"hashKey", u"SigningKey", u"gameTicket"})
        EXPECT_TRUE(IsSecretName(name)) << plat::Narrow(name);
    for (const char16_t* name :
         {u"user", u"keyboard", u"passage", u"spin", u"login", u"side", u"uSerialKey", u"sessionKey", u"key"})
        EXPECT_FALSE(IsSecretName(name)) << plat::Narrow(name);
}

// What the form rules cannot know is still blanked once the process registered the value: the
// exact text, escaped or encoded as it travels, or folded over lines, wherever and however often it
// stands; shorter values and other text are left.
TEST(SecretMask, RegisteredValuesAreBlankedInWhateverFormCarriesThem) {
    RegisterSecretValue(u"Zq8-mask-test-pw");
    RegisterSecretValue(u"QS12:aa bb/cc+dd==");
    RegisterSecretValue(u"abc");  // too short to be taken
    RegisterSecretValue(u"a<b&c\"d'e\\f/g\u00e9h\U0001F600", SecretKind::kLoginPassword);
    const struct {
        const char16_t* text;
        const char16_t* masked;
    } cases[] = {
        {u"user alice typed Zq8-mask-test-pw", u"user alice typed ****"},
        {u"<ns:word>Zq8-mask-test-pw</ns:word>", u"<ns:word>****</ns:word>"},
        {u"passport QS12:aa bb/cc+dd== sent", u"passport **** sent"},
        {u"v=Zq8-mask-test-pwZq8-mask-test-pw;n=x", u"v=****;n=x"},
        {u"Zq8-mask-test-p is not it, nor abc", u"Zq8-mask-test-p is not it, nor abc"},
        {u"Zq8-mask-test-pw", u"****"},
        // escaped and encoded forms
        {u"<p v=\"a&lt;b&amp;c&quot;d&apos;e\\f/g&#233;h&#x1F600;\"/>", u"<p v=\"****\"/>"},
        {u"<w>a&#60;b&#x26;c\"d'e\\f/g\u00e9h\U0001F600</w>", u"<w>****</w>"},
        {u"{\"w\":\"a<b&c\\\"d'e\\\\f\\/g\\u00e9h\\ud83d\\ude00\",\"n\":1}", u"{\"w\":\"****\",\"n\":1}"},
        {u"{\"w\":\"QS12:aa bb\\/cc+dd==\"}", u"{\"w\":\"****\"}"},
        {u"GET /x?w=a%3Cb%26c%22d%27e%5Cf%2Fg%C3%A9h%F0%9F%98%80&n=1", u"GET /x?w=****&n=1"},
        {u"q=QS12%3aaa%20bb%2Fcc%2Bdd%3D%3D", u"q=****"},
        {u"Zq8-mask%2Dtest-pw", u"****"},
        // folded over lines: the line breaks stay, each part is masked
        {u"typed Zq8-mask-t\r\nest-pw next", u"typed ****\r\n**** next"},
        {u"Zq8\n-mask-test-pw", u"****\n****"},
        {u"passport QS12:aa b\r\n\r\nb/cc+dd== sent", u"passport ****\r\n\r\n**** sent"},
        // broken escapes are text
        {u"Zq8-mask%2test-pw %C3%28 &#xZZ; \\u12", u"Zq8-mask%2test-pw %C3%28 &#xZZ; \\u12"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.masked) << plat::Narrow(c.text);
}

// The registry keeps the newest values: one registered again (a password the host logs in with
// again, a ticket handed out again) is newest again, so the values that came between do not push it
// out; the one registered longest ago does go.
TEST(SecretMask, AValueRegisteredAgainOutlivesTheValuesBetween) {
    const auto value = [](std::size_t n) { return u"kept-value-" + plat::Widen(std::to_string(n)); };
    RegisterSecretValue(u"in-use-again");
    for (std::size_t n = 0; n + 1 < kMostSecretValues; ++n) RegisterSecretValue(value(n));
    RegisterSecretValue(u"in-use-again");
    RegisterSecretValue(value(kMostSecretValues));
    EXPECT_EQ(MaskSecrets(u"x in-use-again y"), u"x **** y");
    EXPECT_EQ(MaskSecrets(u"x " + value(0) + u" y"), u"x " + value(0) + u" y") << "the oldest went";
    EXPECT_EQ(MaskSecrets(u"x " + value(1) + u" y"), u"x **** y");
}

// The login's secrets outlive any number of other values registered after them, and passports
// renewed many times push out only older passports.
TEST(SecretMask, TheLoginsSecretsAreNeverPushedOutByOtherValues) {
    RegisterSecretValue(u"login-pw-first", SecretKind::kLoginPassword);
    RegisterSecretValue(u"login-passport-first", SecretKind::kLoginPassport);
    RegisterSecretValue(u"login-ticket-first", SecretKind::kLoginTicket);
    for (std::size_t n = 0; n < 3 * kMostSecretValues; ++n)
        RegisterSecretValue(u"room-pw-" + plat::Widen(std::to_string(n)));
    for (std::size_t n = 0; n < 3 * kMostLoginSecretValues; ++n)
        RegisterSecretValue(u"renewed-passport-" + plat::Widen(std::to_string(n)), SecretKind::kLoginPassport);
    for (const char16_t* text : {u"x login-pw-first y", u"x login-ticket-first y"})
        EXPECT_EQ(MaskSecrets(text), u"x **** y") << plat::Narrow(text);
    EXPECT_EQ(MaskSecrets(u"id=login-passport-first"), u"id=login-passport-first") << "an older passport went";
    EXPECT_EQ(MaskSecrets(u"id=renewed-passport-" + plat::Widen(std::to_string(3 * kMostLoginSecretValues - 1))),
              u"id=****");
}

}  // namespace
