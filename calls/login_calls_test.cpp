// Bytes of the virtual-user level and removal, login, auth, initialize and finalize and custom
// notification calls: presets, value constructors, the passport blob cut, the sign-extended callback id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "calls/call_testing.h"

namespace {

using namespace qtest;

// The expected bytes are written out by hand in little-endian order, so a change of width or byte
// order in the encoder can't also shift the expectation: 0x80000000 becomes 00 00 00 80, and
// 20000, which is 0x4E20, becomes 20 4E 00 00.
const Bytes kDefaultFlags = Hex("00 00 00 80");
const Bytes kDefaultOptions = Hex("00 00 01 00");
const Bytes kNotAnswered = Hex("20 4E 00 00");  // 20000
const Bytes kVersion = Hex("04 00 03 00 02 00 01 00");
// The four 16-bit parts stand most significant first in the number, so on the little-endian wire
// they come out reversed, as 4, 3, 2, 1 in kVersion.
constexpr uint64_t kHostVersion = 0x0001000200030004ull;  // 1.2.3.4

// The two value constructors leave different members at their presets: the one taking a version
// and options keeps the default flags, the one taking flags keeps version 0 and options 0x10000.
// Neither takes a game code, so those four bytes are zero in every row.
TEST(LoginPassportCall, OnlyANewObjectIsScrambled) {
    // The passport length decides how much text is taken, not the terminator: "PASS" with length 2
    // gives 50 41. A null passport ignores its length, so the 9 in the last row reads nothing and
    // gives an empty blob.
    const struct {
        const char* name;
        CZTLoginPassportFunc call;
        uint32_t scramble;
        Bytes request;
    } cases[] = {
        {"new: options 0x10000, default flags", CZTLoginPassportFunc(), 1,
         Cat({kZero, WireText(u""), WireText(u""), kZero, Bytes(8, 0), WireBlob({}), kDefaultOptions, kDefaultFlags,
              kZero})},
        {"with host version and options: default flags",
         CZTLoginPassportFunc(u"id", u"pw", kHostVersion, "PASS", 4, 7, 3), 0,
         Cat({kZero, WireText(u"id"), WireText(u"pw"), kZero, kVersion, WireBlob(Hex("50 41 53 53")),
              Hex("07 00 00 00"), kDefaultFlags, Hex("03 00 00 00")})},
        {"with flags: version 0, options 0x10000", CZTLoginPassportFunc(u"id", u"pw", "PASS", 2, 0x21, 3), 0,
         Cat({kZero, WireText(u"id"), WireText(u"pw"), kZero, Bytes(8, 0), WireBlob(Hex("50 41")), kDefaultOptions,
              Hex("21 00 00 00  03 00 00 00")})},
        {"null texts and passport are empty", CZTLoginPassportFunc(nullptr, nullptr, nullptr, 9, 0x21, 0), 0,
         Cat({kZero, WireText(u""), WireText(u""), kZero, Bytes(8, 0), WireBlob({}), kDefaultOptions,
              Hex("21 00 00 00"), kZero})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZTLoginPassportFunc call = c.call;
        // This reads the copy, so the scramble setting has to survive copying as well as
        // construction.
        EXPECT_EQ(call.scramble, c.scramble);
        EXPECT_EQ(call.requestKey, 0u);
        EXPECT_BYTES(BodyOf(call, 1), c.request);
        // With direction 0 the reply is encoded; this call declares no reply fields, so only the
        // four zero bytes of the base remain.
        EXPECT_BYTES(BodyOf(call, 0), kZero);
    }
}

TEST(LoginPassportCall, PassportKeepsItsFirst4096Bytes) {
    std::string given(5000, 'p');
    // A repeating alphabet makes the position of the cut visible. Keeping the last 4096 characters
    // instead of the first would start at index 904, which is 'u' and not 'a', while a string of
    // one letter would only prove the length.
    for (size_t i = 0; i < given.size(); ++i) given[i] = char('a' + i % 26);
    const Bytes kept(given.begin(), given.begin() + 4096);

    // The constructor copies min(5000, 4096) characters, so the last 904 are dropped before
    // anything is encoded.
    const CZTLoginPassportFunc made(u"id", u"pw", given.data(), uint32_t(given.size()), 0x21, 3);
    EXPECT_EQ(made.passport, kept);

    // A longer one on the wire is cut too, and the fields behind it still read.
    CZTLoginPassportFunc read;
    // The blob here holds all 5000 bytes, more than the member may keep. The reader has to step
    // over the surplus 904 bytes too, or the option word would be read out of passport letters.
    DecodeBody(read, 1,
               Cat({kZero, WireText(u"id"), WireText(u"pw"), Hex("02 00 01 00"), kVersion,
                    WireBlob(Bytes(given.begin(), given.end())), Hex("07 00 00 00  21 00 00 00  03 00 00 00")}));
    EXPECT_EQ(read.uGameCode, 0x10002u);
    EXPECT_EQ(read.hostVersion, kHostVersion);
    EXPECT_EQ(read.passport, kept);
    // The option word follows the blob directly, so the value 7 shows that reading resumed at the
    // right place.
    EXPECT_EQ(read.optionWord, 7u);
    EXPECT_EQ(read.flags, 0x21u);
    EXPECT_EQ(read.region, 3u);
    // Encoding what was read gives the cut passport, so the body written is not the body received,
    // though the other fields come back unchanged.
    EXPECT_BYTES(BodyOf(read, 1), Cat({kZero, WireText(u"id"), WireText(u"pw"), Hex("02 00 01 00"), kVersion,
                                       WireBlob(kept), Hex("07 00 00 00  21 00 00 00  03 00 00 00")}));
}

// Each row gives a name, a call, the direction (1 for the request) and the full expected body,
// which starts with the four bytes of the base. Field order and width are fixed by these bytes:
// the auth logout flag takes one byte with no padding, so 0x0203 follows at once as 03 02 00 00.
// No auth sign-in constructor sets the connection, so it stays 0, the primary one.
TEST(LoginCallBytes, Requests) {
    ExpectBodies({
        {"level: key stays 0, then both levels", Make<CZTChangeMyLevelFunc>(5u, 6u), 1,
         Cat({kZero, kZero, kZero, Hex("05 00 00 00  06 00 00 00")})},
        {"remove virtual user: the key", Make<CZTRemoveMyVirtualUserFunc>(CZTVirtualUserKey{0x10002, 5}), 1,
         Cat({kZero, Hex("02 00 01 00  05 00 00 00")})},
        {"maker passport: new", Make<CZTLoginBrastelPassportFunc>(), 1,
         Cat({kZero, WireText(u""), kZero, Bytes(8, 0), kDefaultOptions})},
        {"maker passport: passport and version", Make<CZTLoginBrastelPassportFunc>(u"bp", kHostVersion), 1,
         Cat({kZero, WireText(u"bp"), kZero, kVersion, kDefaultOptions})},
        {"messenger login: default flags", Make<CZTLoginMessengerFunc>(), 1, Cat({kZero, kDefaultFlags})},
        {"messenger login: flags", Make<CZTLoginMessengerFunc>(5u), 1, Cat({kZero, Hex("05 00 00 00")})},
        {"messenger logout: base only", Make<CZTLogoutMessengerFunc>(), 1, kZero},
        {"auth: new", Make<CZTLoginAuthFunc>(), 1,
         Cat({kZero, kZero, WireText(u""), WireText(u""), WireText(u""), kZero, kZero, WireText(u""), kZero})},
        {"auth: passport, kind 1", Make<CZTLoginAuthFunc>(u"pp", 3u), 1,
         Cat({kZero, kOne, WireText(u"pp"), WireText(u""), WireText(u""), kZero, Hex("03 00 00 00"), WireText(u""),
              kZero})},
        {"auth: id and password, kind 2", Make<CZTLoginAuthFunc>(u"id", u"pw", 3u), 1,
         Cat({kZero, Hex("02 00 00 00"), WireText(u""), WireText(u"id"), WireText(u"pw"), kZero, Hex("03 00 00 00"),
              WireText(u""), kZero})},
        {"auth: with extra text and value", Make<CZTLoginAuthFunc>(u"id", u"pw", 3u, u"ex", 9u), 1,
         Cat({kZero, Hex("02 00 00 00"), WireText(u""), WireText(u"id"), WireText(u"pw"), kZero, Hex("03 00 00 00"),
              WireText(u"ex"), Hex("09 00 00 00")})},
        {"auth logout: flag byte between base and connection", Make<CZTLogoutAuthFunc>(uint8_t(1), 0x0203u), 1,
         Cat({kZero, Hex("01  03 02 00 00")})},
        {"initialize: default flags", Make<CZTInitializeFunc>(), 1, Cat({kZero, kZero, kDefaultFlags})},
        {"initialize: game code, flags", Make<CZTInitializeFunc>(0x10002u, 4u), 1,
         Cat({kZero, Hex("02 00 01 00  04 00 00 00")})},
        {"security sign-in: both texts", Make<CZTLoginAuthSecurityCNFunc>(u"q", u"a"), 1,
         Cat({kZero, WireText(u"q"), WireText(u"a")})},
        {"game token: text", Make<CZTGetGameTokenFunc>(u"t"), 1, Cat({kZero, WireText(u"t")})},
        {"finalize: base only", Make<CZTFinalizeFunc>(), 1, kZero},
        {"cafe: text", Make<CZTPCBangLoginFunc>(u"cafe"), 1, Cat({kZero, WireText(u"cafe")})},
        {"auth closed: id sign-extended", Make<CZTSetAuthClosedCallbackFunc>(0x80000000u), 1,
         Cat({kZero, Hex("00 00 00 80 FF FF FF FF")})},
        {"auth closed: positive id", Make<CZTSetAuthClosedCallbackFunc>(0x7FFFFFFFu), 1,
         Cat({kZero, Hex("FF FF FF 7F 00 00 00 00")})},
    });
}

// Direction 0 leaves the request fields out, so a call made from an id and password encodes the
// same reply as a new one. The 20000 preset has to hold in every constructor, since a result of 0
// would otherwise look like an answer.
TEST(LoginCallBytes, Replies) {
    ExpectBodies({
        {"auth: result, then detail", Make<CZTLoginAuthFunc>(), 0, Cat({kZero, kNotAnswered, kZero})},
        {"auth: value-made ones preset 20000 too", Make<CZTLoginAuthFunc>(u"id", u"pw", 3u, u"ex", 9u), 0,
         Cat({kZero, kNotAnswered, kZero})},
        {"security sign-in: new", Make<CZTLoginAuthSecurityCNFunc>(), 0, Cat({kZero, kNotAnswered})},
        {"security sign-in: from texts", Make<CZTLoginAuthSecurityCNFunc>(u"q", u"a"), 0, Cat({kZero, kNotAnswered})},
        {"game token: new", Make<CZTGetGameTokenFunc>(), 0, Cat({kZero, kNotAnswered, kZero})},
        {"game token: from a text, preset 20000 too", Make<CZTGetGameTokenFunc>(u"t"), 0, Cat({kZero, kNotAnswered, kZero})},
        {"cafe: new", Make<CZTPCBangLoginFunc>(), 0, Cat({kZero, kNotAnswered})},
        {"cafe: from a text", Make<CZTPCBangLoginFunc>(u"cafe"), 0, Cat({kZero, kNotAnswered})},
        {"messenger logout: base only", Make<CZTLogoutMessengerFunc>(), 0, kZero},
        {"finalize: base only", Make<CZTFinalizeFunc>(), 0, kZero},
        {"auth logout: base only", Make<CZTLogoutAuthFunc>(uint8_t(1), 2u), 0, kZero},
    });

    CZTLoginAuthFunc auth;
    // Two different values, 1 and 2, replace the presets, so a swapped order of result and detail
    // would show.
    DecodeBody(auth, 0, Cat({kZero, Hex("01 00 00 00  02 00 00 00")}));
    EXPECT_EQ(auth.authResult, 1u);
    EXPECT_EQ(auth.resultDetail, 2u);
}

// The id is 32 bits in the call but 64 on the wire. The second row's upper half is no sign
// extension of 0x12345678, which shows that reading drops the upper half without checking it.
TEST(LoginCalls, CallbackIdReadsItsLow32Bits) {
    const struct {
        Bytes wire;
        uint32_t id;
    } cases[] = {
        {Hex("00 00 00 80 FF FF FF FF"), 0x80000000u},
        {Hex("78 56 34 12 AA BB CC DD"), 0x12345678u},
    };
    for (const auto& c : cases) {
        CZTSetAuthClosedCallbackFunc call;
        DecodeBody(call, 1, Cat({kZero, c.wire}));
        EXPECT_EQ(call.callbackId, c.id);
    }
}

TEST(LoginCalls, CafeTextKeepsEightCharacters) {
    CZTPCBangLoginFunc read;
    // Twelve characters arrive for a fixed string of size 9, which keeps eight, so reading must
    // cut the text rather than fail.
    DecodeBody(read, 1, Cat({kZero, WireText(Units(12))}));
    EXPECT_EQ(read.cafeText.view(), Units(8));
    // The constructor has to cut at the same length as the reader. The temporary call lives until
    // the comparison ends, so the view still points at live text.
    EXPECT_EQ(CZTPCBangLoginFunc(Units(12).c_str()).cafeText.view(), Units(8));
}

TEST(CustomNotifyCall, ValueConstructors) {
    CZTCustomNotifyData data;
    data.notifyType = 7;
    // Both halves of this value are non-zero, 1 above and 2 below, so a cut to 32 bits would
    // change the bytes.
    data.firstValue64 = 0x100000002ull;
    data.senderNickName = u"nick";
    data.text = u"hello";
    data.shortValue = 3;
    data.finalValue = 9;
    CZTCustomNotifyFunc copied(data);
    EXPECT_EQ(copied.requestKey, 0u);
    // The expectation is encoded from the same record, so this checks that the constructor copies
    // it whole and that nothing but the base precedes it. It does not pin the byte layout of the
    // record itself.
    EXPECT_BYTES(BodyOf(copied, 1), Cat({kZero, SectionOf(data)}));

    // From the first word, the text and the last word: the rest as a new record has it.
    CZTCustomNotifyData expected;
    expected.notifyType = 7;
    expected.text = u"hello";
    expected.finalValue = 9;
    // The arguments 7 and 9 differ, so mixing up the first and last word would show against the
    // expected record.
    CZTCustomNotifyFunc parts(7u, u"hello", 9u);
    EXPECT_EQ(parts.requestKey, 0u);
    EXPECT_BYTES(BodyOf(parts, 1), Cat({kZero, SectionOf(expected)}));
    EXPECT_BYTES(BodyOf(parts, 0), kZero);

    CZTCustomNotifyFunc fresh;
    // A new call must hold a record equal to a default one, with no presets added by the call.
    EXPECT_BYTES(BodyOf(fresh, 1), Cat({kZero, SectionOf(CZTCustomNotifyData())}));
}

}  // namespace
