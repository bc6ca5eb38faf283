// Wire bytes of the call classes: field order, defaults, presets, the kind- and mask-selected fields,
// and what decoding keeps of over-long texts and lists.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "calls/call_testing.h"
#include "platform/testing/golden.h"
#include "serial/stream_testing.h"
#include "serial/wire_testing.h"

namespace {

using qtest::Attach;
using qtest::BodyCase;
using qtest::BodyOf;
using qtest::Bytes;
using qtest::CallSection;
using qtest::Cat;
using qtest::ExpectBodies;
using qtest::Hex;
using qtest::Make;
using qtest::PayloadOf;
using qtest::WireText;
using qtest::kOne;
using qtest::kZero;

// Decodes `section` (then `after`, which must be left unread) into `call` with the given direction.
template <class T>
void DecodeInto(T& call, uint32_t direction, const Bytes& section, const Bytes& after = {}) {
    // The section goes in behind a frame header, with the bytes of `after` directly behind it in
    // the same stream. A decoder that reads too far therefore finds real bytes there and shows up
    // in the position check, not as a failed read.
    CZTSimpleStream stream;
    Attach(stream, Cat({section, after}));
    // The direction has to be set before Decode, because the same object has two layouts: 1
    // selects the request fields and 0 the reply fields.
    call.direction = direction;
    // A fatal assertion returns from this helper alone. The calling test goes on, so after a
    // failed decode its own expectations also run, against a partly filled object.
    ASSERT_EQ(call.Decode(stream), 1);
    // The position counts from the start of the frame, so the header size is added to the
    // section's length. The check also holds when the decoder leaves fields unread or cuts a long
    // text: whatever it does not keep must still be passed over.
    EXPECT_EQ(stream.GetPosition(), CZTSimpleStream::kFrameHeaderSize + section.size()) << "the decoder stops at its section's end";
}

// Builds a factory for a table case that needs fields no constructor sets. T cannot be deduced
// from the argument and is named at the call, while F is the type of the setter lambda. The object
// starts from its defaults, so fields the setter leaves alone keep their presets.
template <class T, class F>
std::function<std::unique_ptr<CZTFunc>()> Set(F set) {
    // The setter is captured by copy, since the factory outlives this call and runs later, when
    // the table is checked.
    return [=] {
        auto call = std::make_unique<T>();
        set(*call);
        // The explicit move turns the pointer to T into a pointer to the base, the one return type
        // all cases of a table can share.
        return std::unique_ptr<CZTFunc>(std::move(call));
    };
}

// The connection settings as their own section, fields in the order of the record: login host and
// port, stat host and port, the flag as one byte (0x101 gives 01), the auth host and port.
const Bytes kConnConfigSection = qtest::TaggedSection(
    SectionTag('c', 'c'),
    Cat({WireText(u"l"), Hex("34 12"), WireText(u"s"), Hex("78 56  01"), WireText(u"a"), Hex("BC 9A")}));

// Default objects as the factory makes them: the defaults that are not 0 show on the wire.
TEST(CallBytes, DefaultRequestsCarryThePresets) {
    // A case is a label, a factory, the direction and the expected body. The body starts with the
    // four-byte result word of the base, kZero here because no case sets it. Texts that are empty
    // take a single 00, which is why runs of hex zeros stand between the four-byte words. For
    // example, the login game code 0x10000 closes the second url case as 00 00 01 00, after three
    // one-byte fields.
    ExpectBodies({
        {"attach: locale 1, region 0", Make<CZTAttachToZTCOServerFunc>(), 1,
         Cat({kZero, kZero, kZero, kZero, kOne, kZero})},
        {"set locale: 1, 0", Make<CZTSetLocaleFunc>(), 1, Cat({kZero, kOne, kZero})},
        {"change my info: mask info unset", Set<CZTChangeMyInfoFunc>([](auto& c) { c.mask = kMyInfoMaskInfo; }), 1,
         Cat({kZero, Hex("10 00 00 00  FF FF FF FF"), kZero})},
        {"patcher: pass pid 1", Make<CZTExecutePatcherFunc>(), 1, Cat({kZero, Hex("00 00 00"), kOne, kZero, kZero})},
        {"launcher: pass pid 1", Make<CZTExecuteLauncherFunc>(), 1, Cat({kZero, kZero, kZero, Hex("00"), kOne, kZero})},
        {"game manager patch: pass pid 1", Make<CZTExecuteTPVPatcherFunc>(), 1,
         Cat({kZero, kZero, Hex("00 00 00"), kOne, kZero, kZero, Hex("00"), kZero, Hex("00"), kZero})},
        {"game manager launch: pass pid 1", Make<CZTExecuteTPVLauncherFunc>(), 1,
         Cat({kZero, kZero, kZero, Hex("00"), kOne, Hex("00"), kZero, Hex("00 00"), kZero})},
        {"game manager install: pass pid 1", Make<CZTExecuteTPVInstallerFunc>(), 1,
         Cat({kZero, kZero, kOne, kZero, Hex("00 00 00 00"), kZero})},
        {"url: kind 1", Make<CZTGetUrlFunc>(), 1, Cat({kZero, kOne, kZero, kZero, Hex("00  00 00 00")})},
        {"url ex: kind 1, login game code 0x10000", Make<CZTGetUrlExFunc>(), 1,
         Cat({kZero, kOne, kZero, kZero, Hex("00  00 00 00  00 00 01 00")})},
        {"support game list: flag 1", Make<CZTGetSupportGameListFunc>(), 1, Cat({kZero, Hex("01")})},
        {"session value: flag 1, pid 0", Make<CZTSetSessionValueFunc>(), 1, Cat({kZero, Hex("00 00 01"), kZero})},
        {"restricted words: kind 1", Make<CZTRestrictedWordsFunc>(), 1, Cat({kZero, kOne, kZero, Hex("00")})},
    });
}

TEST(CallBytes, ValueConstructorsAndFieldOrder) {
    // Numbers travel low byte first, so code page 949, which is 0x3B5, gives B5 03 00 00. The
    // guild mark takes its key as two halves, low one first: 0x11223344 and 0x55667788 make the
    // eight bytes of 0x5566778811223344. Fields narrower than their argument keep the low byte, as
    // 0x101 does in the minimize case, where 4 bytes of result word plus 1 make five.
    ExpectBodies({
        {"detach", Make<CZTDetachFromZTCOServerFunc>(0x1234u), 1, Cat({kZero, Hex("34 12 00 00")})},
        {"login virtual: game code stays 0", Make<CZTLoginVirtualFunc>(u"ab", 5u, u"p"), 1,
         Cat({kZero, WireText(u"ab"), kZero, Hex("05 00 00 00"), WireText(u"p")})},
        {"change position: codes 0", Make<CZTChangeMyPositionFunc>(u"p"), 1, Cat({kZero, kZero, kZero, WireText(u"p")})},
        {"server info: layer 1", Make<CZTGetServerInfoFunc>(6u), 1, Cat({kZero, Hex("06 00 00 00"), kOne})},
        {"stat info: kind 3, values 3 and 4 zero", Make<CZTSetStatInfoFunc>(7u, 9u), 1,
         Cat({kZero, Hex("03 00 00 00  07 00 00 00  09 00 00 00"), kZero, kZero})},
        {"set count: kind before count", Make<CZTSetCountFunc>(2u, 5u), 1, Cat({kZero, Hex("02 00 00 00  05 00 00 00")})},
        {"guild mark: low half, high half", Make<CZTDownloadGuildMarkFileFunc>(9u, 0x11223344u, 0x55667788u, u"d"), 1,
         Cat({kZero, Hex("09 00 00 00  44 33 22 11 88 77 66 55"), WireText(u"d")})},
        {"minimize all: five bytes", Make<CZTMinimizeAllFunc>(0x101u), 1, Cat({kZero, Hex("01")})},
        {"log report sync: six bytes", Make<CZTLogReportSyncFunc>(uint16_t(0x1234)), 1, Cat({kZero, Hex("34 12")})},
        {"upload: flag as a byte", Make<CZTUploadFileFunc>(u"h", u"f", u"n", 1u), 1,
         Cat({kZero, WireText(u"h"), WireText(u"f"), WireText(u"n"), Hex("01")})},
        {"start stand-alone: null text is empty", Make<CZTStartStandAloneMsgFunc>(nullptr), 1, Cat({kZero, Hex("00")})},
        {"reset callback: the window", Make<CZTResetCallbackFunc>(0x11223344u), 1, Cat({kZero, Hex("44 33 22 11")})},
        {"bring forward: base only", Make<CZTBringForwardStandAloneMsgFunc>(), 1, kZero},
        {"logout virtual: game code, virtual id", Make<CZTLogoutVirtualFunc>(0x10002u, 5u), 1,
         Cat({kZero, Hex("02 00 01 00  05 00 00 00")})},
        {"virtual user list: the filter", Make<CZTGetMyVirtualUserListFunc>(0x10002u), 1, Cat({kZero, Hex("02 00 01 00")})},
        {"refresh message: the kind", Make<CZTSendRefreshMessageFunc>(7u), 1, Cat({kZero, Hex("07 00 00 00")})},
        {"change nickname: codes, then the text", Make<CZTChangeNicknameFunc>(0x10002u, 5u, u"nick"), 1,
         Cat({kZero, Hex("02 00 01 00  05 00 00 00"), WireText(u"nick")})},
        {"change meta data: codes, then the text", Make<CZTChangeMetaDataFunc>(0x10002u, 5u, u"meta"), 1,
         Cat({kZero, Hex("02 00 01 00  05 00 00 00"), WireText(u"meta")})},
        {"local config: the key", Make<CZTGetLocalConfigFunc>(9u), 1, Cat({kZero, Hex("09 00 00 00")})},
        {"change local config: key, value", Make<CZTChangeLocalConfigFunc>(9u, u"v"), 1,
         Cat({kZero, Hex("09 00 00 00"), WireText(u"v")})},
        {"get count: the kind", Make<CZTGetCountFunc>(4u), 1, Cat({kZero, Hex("04 00 00 00")})},
        {"check news: three values in order", Make<CZTCheckNewsFunc>(1u, 2u, 3u), 1,
         Cat({kZero, Hex("01 00 00 00  02 00 00 00  03 00 00 00")})},
        {"passport: the session", Make<CZTGetBrastelPassportFunc>(1u), 1, Cat({kZero, kOne})},
        {"domain: base only", Make<CZTGetDomainFunc>(), 1, kZero},
        {"security question: base only", Make<CZTGetSecurityQuestionFunc>(), 1, kZero},
        {"machine identifier: base only", Make<CZTGetBqHWIDFunc>(), 1, kZero},
        {"security code: base only", Make<CZTGetSecurityCodeCNFunc>(), 1, kZero},
        {"code page: the number", Make<CZTSetCodePageFunc>(949u), 1, Cat({kZero, Hex("B5 03 00 00")})},
        {"execute common: number, text", Make<CZTExecuteCommonFunc>(3u, u"cmd"), 1,
         Cat({kZero, Hex("03 00 00 00"), WireText(u"cmd")})},
        {"download: address, then the local path", Make<CZTDownloadFileFunc>(u"http://h/f", u"/tmp/f"), 1,
         Cat({kZero, WireText(u"http://h/f"), WireText(u"/tmp/f")})},
        {"game list: base only", Make<CZTGetGameListFunc>(), 1, kZero},
        {"game short name: the game code", Make<CZTGetGameShortNameFunc>(0x10002u), 1, Cat({kZero, Hex("02 00 01 00")})},
        {"game friend title: the game code", Make<CZTGetGameFriendTitleFunc>(0x10002u), 1,
         Cat({kZero, Hex("02 00 01 00")})},
        {"game server name: game code, server code", Make<CZTGetGameServerNameFunc>(0x10002u, 7u), 1,
         Cat({kZero, Hex("02 00 01 00  07 00 00 00")})},
        {"connection settings: base only", Make<CZTGetConnConfigFunc>(), 1, kZero},
        {"set connection settings: the record inline as its section",
         Make<CZTSetConnConfigFunc>(CZTConnConfig(u"l", 0x1234, u"s", 0x5678, 0x101, u"a", 0x9ABC)), 1,
         Cat({kZero, kConnConfigSection})},
        {"statistics hit: the address", Make<CZTWriteToWiselogFunc>(u"http://w/"), 1, Cat({kZero, WireText(u"http://w/")})},
    });
}

TEST(CallBytes, RepliesCarryOnlyTheirOwnFields) {
    // Direction 0 selects the reply fields. Many cases fill request fields too, and their absence
    // from the expected bytes is the point: the upload address, the session key and the local
    // config key do not come back. The installed case sets replyResult to 1 and so shows that the
    // leading word is the result. Restricted words is the case whose reply layout depends on a
    // field of the object: kind 2 adds the text after the found flag.
    ExpectBodies({
        {"register callback: base only", Make<CZTRegisterCallbackFunc>(1u, 2u), 0, kZero},
        {"attach: base only", Make<CZTAttachToZTCOServerFunc>(1u, 2u, 3u, 4u, 5u), 0, kZero},
        {"login virtual: base only", Make<CZTLoginVirtualFunc>(u"a", 1u, u"b"), 0, kZero},
        {"request news: base only", Make<CZTRequestNewsFunc>(), 0, kZero},
        {"request news request: base only", Make<CZTRequestNewsFunc>(), 1, kZero},
        {"is installed: request base only", Make<CZTIsTPVInstalledFunc>(), 1, kZero},
        {"is installed: reply base and flag",
         Set<CZTIsTPVInstalledFunc>([](auto& c) { c.replyResult = 1, c.installed = 1; }), 0, Cat({kOne, kOne})},
        {"open game summary: base only", Make<CZTOpenGameSummaryFunc>(), 0, kZero},
        {"upload: reply is the response", Set<CZTUploadFileFunc>([](auto& c) { c.uploadUrl = u"h", c.response = u"r"; }),
         0, Cat({kZero, WireText(u"r")})},
        {"get my info: record, then zeros and an empty text", Make<CZTGetMyInfoFunc>(), 0,
         [] {
             // The record is encoded on its own and pasted in, so this case checks where it stands
             // in the reply, not its contents. The check is EXPECT and not ASSERT because a fatal
             // assertion cannot be used in a lambda that returns a value.
             CZTSimpleStream record;
             EXPECT_EQ(CZTRealUserInfo().Encode(record), 1);
             return Cat({kZero, PayloadOf(record), kZero, kZero, kZero, kZero, kZero, kZero, Hex("00")});
         }()},
        {"session value get: key in the request",
         Set<CZTGetSessionValueFunc>([](auto& c) { c.key = u"k", c.value = u"v"; }), 1, Cat({kZero, WireText(u"k")})},
        {"session value get: value in the reply",
         Set<CZTGetSessionValueFunc>([](auto& c) { c.key = u"k", c.value = u"v"; }), 0, Cat({kZero, WireText(u"v")})},
        {"restricted words kind 1: found alone",
         Set<CZTRestrictedWordsFunc>([](auto& c) { c.text = u"x", c.found = 1; }), 0, Cat({kZero, kOne})},
        {"restricted words kind 2: found and the masked text",
         Set<CZTRestrictedWordsFunc>([](auto& c) { c.kind = 2, c.text = u"*", c.found = 1; }), 0,
         Cat({kZero, kOne, WireText(u"*")})},
        {"support game list: empty reply has count 0", Make<CZTGetSupportGameListFunc>(), 0, Cat({kZero, kZero})},
        {"reset callback: base only", Make<CZTResetCallbackFunc>(1u), 0, kZero},
        {"change nickname: base only", Make<CZTChangeNicknameFunc>(1u, 2u, u"n"), 0, kZero},
        {"set code page: base only", Make<CZTSetCodePageFunc>(949u), 0, kZero},
        {"local config: the value", Set<CZTGetLocalConfigFunc>([](auto& c) { c.key = 9, c.value = u"v"; }), 0,
         Cat({kZero, WireText(u"v")})},
        {"get count: the count", Set<CZTGetCountFunc>([](auto& c) { c.kind = 4, c.count = 5; }), 0,
         Cat({kZero, Hex("05 00 00 00")})},
        {"domain: the text", Set<CZTGetDomainFunc>([](auto& c) { c.domain = u"d"; }), 0, Cat({kZero, WireText(u"d")})},
        {"passport: the text", Set<CZTGetBrastelPassportFunc>([](auto& c) { c.session = 1, c.passport = u"pp"; }), 0,
         Cat({kZero, WireText(u"pp")})},
        {"security question: the text", Set<CZTGetSecurityQuestionFunc>([](auto& c) { c.question = u"q"; }), 0,
         Cat({kZero, WireText(u"q")})},
        {"machine identifier: the text", Set<CZTGetBqHWIDFunc>([](auto& c) { c.machineId = u"id"; }), 0,
         Cat({kZero, WireText(u"id")})},
        {"security code: a u32", Set<CZTGetSecurityCodeCNFunc>([](auto& c) { c.securityCode = 0x01020304; }), 0,
         Cat({kZero, Hex("04 03 02 01")})},
        {"game short name: the name", Set<CZTGetGameShortNameFunc>([](auto& c) { c.uGameCode = 2, c.name = u"g"; }), 0,
         Cat({kZero, WireText(u"g")})},
        {"game friend title: the name", Set<CZTGetGameFriendTitleFunc>([](auto& c) { c.uGameCode = 2, c.name = u"t"; }),
         0, Cat({kZero, WireText(u"t")})},
        {"game server name: the name", Set<CZTGetGameServerNameFunc>([](auto& c) { c.uServerCode = 7, c.serverName = u"s"; }),
         0, Cat({kZero, WireText(u"s")})},
        {"game list: the list record holding one default game", Set<CZTGetGameListFunc>([](auto& c) { c.gameList.games.resize(1); }),
         0,
         Cat({kZero, qtest::TaggedSection(SectionTag('g', 'd'),
                                          Cat({kOne, qtest::TaggedSection(SectionTag('g', 'f'),
                                                                          Hex("00000000 00000000 00 00 00 00 00 00"
                                                                              "00 00000000 00 00 00000000"))}))})},
        {"connection settings: the record", Set<CZTGetConnConfigFunc>([](auto& c) {
             // The same values as in the set request above, compared with the same constant: the
             // record has one layout in both directions. The flag 0x101 again leaves as the single
             // byte 01.
             c.settings = CZTConnConfig(u"l", 0x1234, u"s", 0x5678, 0x101, u"a", 0x9ABC);
         }),
         0, Cat({kZero, kConnConfigSection})},
        {"set connection settings: base only", Make<CZTSetConnConfigFunc>(CZTConnConfig()), 0, kZero},
        {"download: base only", Make<CZTDownloadFileFunc>(u"a", u"b"), 0, kZero},
    });
}

TEST(CallBytes, ChangeMyInfoWritesTheFieldsItsMaskSelects) {
    // All selectable fields are filled whatever the mask, so a field missing from the bytes is
    // missing because of its mask bit and not because it was empty. The inner lambda copies the
    // mask, as the parameter is gone by the time the factory runs.
    const auto full = [](uint32_t mask) {
        return Set<CZTChangeMyInfoFunc>([mask](auto& c) {
            c.mask = mask, c.status = 1, c.word = u"w", c.nickname = u"n", c.maskInfo = 2, c.uGameCode = 7;
        });
    };
    // The game code follows the selected fields under every mask tried here, including those that
    // select nothing.
    const Bytes gameCode = Hex("07 00 00 00");
    // The bits are 0x01 status, 0x02 word, 0x04 nickname and 0x10 mask info, together 0x17. The
    // value constructor derives the mask from its arguments: status 0, a null text and mask info
    // 0xFFFFFFFF count as not given, so the first case is left with 0x02. The encoder writes the
    // mask as it stands, unknown bits included, which is how 0xFFFFFFE0 appears on the wire with
    // no field behind it.
    ExpectBodies({
        {"value constructor: a word only", Make<CZTChangeMyInfoFunc>(0u, u"w", nullptr, 0xFFFFFFFFu, 7u), 1,
         Cat({kZero, Hex("02 00 00 00"), WireText(u"w"), gameCode})},
        {"value constructor: every field given", Make<CZTChangeMyInfoFunc>(1u, u"w", u"n", 2u, 7u), 1,
         Cat({kZero, Hex("17 00 00 00"), kOne, WireText(u"w"), WireText(u"n"), Hex("02 00 00 00"), gameCode})},
        {"mask 0x08 selects nothing", full(0x08), 1, Cat({kZero, Hex("08 00 00 00"), gameCode})},
        {"mask 0x17: all in order", full(0x17), 1,
         Cat({kZero, Hex("17 00 00 00"), kOne, WireText(u"w"), WireText(u"n"), Hex("02 00 00 00"), gameCode})},
        {"bits above 0x10 select nothing", full(0xFFFFFFE0), 1, Cat({kZero, Hex("E0 FF FF FF"), gameCode})},
    });

    // Reading leaves the fields of clear bits as they were.
    CZTChangeMyInfoFunc target(5, u"old", u"nick", 9, 0);
    // The constructor gave the target all four fields, hence mask 0x17. The mask read from the
    // wire, 0x04, replaces it before the fields are chosen; going by the old mask would take the
    // nickname's bytes for the status.
    DecodeInto(target, 1, CallSection(Cat({kZero, Hex("04 00 00 00"), WireText(u"new"), gameCode})));
    EXPECT_EQ(target.mask, 0x04u);
    EXPECT_EQ(target.status, 5u);
    EXPECT_EQ(target.word.view(), u"old");
    EXPECT_EQ(target.nickname.view(), u"new");
    EXPECT_EQ(target.maskInfo, 9u);
    // The game code was 0 before, so 7 shows that the read went on correctly behind the one
    // selected field.
    EXPECT_EQ(target.uGameCode, 7u);
}

TEST(CallBytes, ConfigSettingsTravelByTheirMask) {
    CZTMyGameInfo game;
    // The values 1 to 10 differ from each other and from the default, so a value that is lost,
    // moved or reset can be told from the rest.
    for (uint32_t i = 0; i < 10; ++i) game.values[i] = i + 1;
    CZTSimpleStream record;
    ASSERT_EQ(game.Encode(record), 1);
    const Bytes mg = PayloadOf(record);
    // An eight-byte section header and ten four-byte values make 48. This is fatal because the
    // cases below use these bytes as their expectation.
    ASSERT_EQ(mg.size(), 48u);

    // The flags have different values so that their order shows, and the first is wider than a
    // byte: 0x1FF leaves as FF. Mask and record are copied into the inner lambda, which runs after
    // this call has returned.
    const auto get = [&](uint32_t mask) {
        return Set<CZTGetConfigFunc>([mask, game](auto& c) {
            c.mask = mask, c.flag1 = 0x1FF, c.flag2 = 2, c.flag3 = 3, c.flag4 = 4, c.gameSettings = game;
        });
    };
    // Bits 0x01 to 0x08 select the four flags and 0x10 the record, so 0x11 means the first flag
    // and the record. The request carries just the mask, even where flags and record are filled.
    // In the change request, being nonzero is what sets a flag's bit, while the wire takes its low
    // byte: 0x100 as the fourth flag sets 0x08 but is written as 00. With 0x02 for the second flag
    // the mask is 0x0A and the bytes are 01 00.
    ExpectBodies({
        {"get config request: the mask alone", get(0x11), 1, Cat({kZero, Hex("11 00 00 00")})},
        {"get config reply: mask, flag 1 as a byte, the record", get(0x11), 0, Cat({kZero, Hex("11 00 00 00  FF"), mg})},
        {"get config reply: the four flags in order", get(0x0F), 0, Cat({kZero, Hex("0F 00 00 00  FF 02 03 04")})},
        {"change config: flags (0, 1, 0, 0x100) give mask 0x0A", Make<CZTChangeConfigFunc>(0u, 1u, 0u, 0x100u, nullptr),
         1, Cat({kZero, Hex("0A 00 00 00  01 00")})},
        {"change config: a record given sets 0x10", Make<CZTChangeConfigFunc>(0u, 0u, 0u, 0u, &game), 1,
         Cat({kZero, Hex("10 00 00 00"), mg})},
        {"change config reply: base only", Make<CZTChangeConfigFunc>(1u, 1u, 1u, 1u, &game), 0, kZero},
    });

    // A refused settings section leaves the record as it was; the read still ends at the section end.
    CZTGetConfigFunc reply;
    // The record is filled first so that keeping it can be told from resetting it: the last value
    // must still be 10 afterwards.
    reply.gameSettings = game;
    // Mask 0x10 announces a record, but what follows is a section header with length 0. DecodeInto
    // still expects Decode to return 1, so a refused inner record does not fail the whole call.
    DecodeInto(reply, 0, CallSection(Cat({kOne, Hex("10 00 00 00  01 01 6F 66  00 00 00 00")})));
    EXPECT_EQ(reply.mask, 0x10u);
    EXPECT_EQ(reply.gameSettings.values[9], 10u);
}

TEST(CallBytes, UrlRequestsCarryTheOneFieldOfTheirKind) {
    // Each field gets a value of its own, so the bytes behind the kind tell which field was
    // picked. The kind is copied because the factory runs after the parameter is gone.
    const auto ex = [](uint32_t kind) {
        return Set<CZTGetUrlExFunc>([kind](auto& c) {
            c.urlKind = kind, c.pageNumber = 0x11, c.uGameCode = 0x22, c.guildKey = 0x1122334455667788, c.urlText = u"u";
            c.userId = 0x33, c.userName = u"n", c.autoLogin = 1, c.loginGameCode = 0x44;
        });
    };
    // The older call takes a guild key of four bytes and has no login game code. Its automatic
    // login is not set here, so the three single bytes in its tail are zero.
    const auto old = [](uint32_t kind) {
        return Set<CZTGetUrlFunc>([kind](auto& c) {
            c.urlKind = kind, c.pageNumber = 0x11, c.uGameCode = 0x22, c.guildKey = 0x11223344, c.urlText = u"u";
            c.userId = 0x33, c.userName = u"n";
        });
    };
    // The part common to all kinds: user id, user name, three one-byte fields with the automatic
    // login first, then the login game code 0x44. The part in front varies in length with the
    // kind, from nothing for kinds 0 and 5 to eight bytes for kind 3.
    const Bytes exTail = Cat({Hex("33 00 00 00"), WireText(u"n"), Hex("01 00 00  44 00 00 00")});
    const Bytes oldTail = Cat({Hex("33 00 00 00"), WireText(u"n"), Hex("00 00 00")});
    // A kind outside 1 to 4 puts nothing between itself and the tail, not even a zero. In the
    // reply case none of the request fields appear; the address was not set, so it is a single 00.
    ExpectBodies({
        {"ex kind 1: page", ex(1), 1, Cat({kZero, kOne, Hex("11 00 00 00"), exTail})},
        {"ex kind 2: game code", ex(2), 1, Cat({kZero, Hex("02 00 00 00  22 00 00 00"), exTail})},
        {"ex kind 3: 8-byte guild key", ex(3), 1, Cat({kZero, Hex("03 00 00 00  88 77 66 55 44 33 22 11"), exTail})},
        {"ex kind 4: the text", ex(4), 1, Cat({kZero, Hex("04 00 00 00"), WireText(u"u"), exTail})},
        {"ex kind 5: none", ex(5), 1, Cat({kZero, Hex("05 00 00 00"), exTail})},
        {"ex kind 0: none", ex(0), 1, Cat({kZero, kZero, exTail})},
        {"kind 3: 4-byte guild key", old(3), 1, Cat({kZero, Hex("03 00 00 00  44 33 22 11"), oldTail})},
        {"kind 4: the text", old(4), 1, Cat({kZero, Hex("04 00 00 00"), WireText(u"u"), oldTail})},
        {"kind 5: none", old(5), 1, Cat({kZero, Hex("05 00 00 00"), oldTail})},
        {"ex reply: the address", ex(3), 0, Cat({kZero, Hex("00")})},
    });

    // The reader goes by the kind it reads, and leaves the other kinds' fields alone.
    CZTGetUrlExFunc target;
    // The target starts with the default kind 1, which would select the page number. A reader that
    // went by the object's own kind would overwrite 0x99 with the low half of the guild key and
    // lose its place for the tail.
    target.pageNumber = 0x99;
    DecodeInto(target, 1, CallSection(Cat({kZero, Hex("03 00 00 00  88 77 66 55 44 33 22 11"), exTail})));
    EXPECT_EQ(target.urlKind, 3u);
    EXPECT_EQ(target.guildKey, 0x1122334455667788u);
    EXPECT_EQ(target.pageNumber, 0x99u);
    EXPECT_EQ(target.userId, 0x33u);
    // This is the last field of the request, so its value confirms that the eight key bytes and
    // the whole tail were read at the right offsets.
    EXPECT_EQ(target.loginGameCode, 0x44u);
}

// A kind-2 reply decoded into an object of kind 1 leaves the text unread; the requester's own object,
// which kept kind 2, reads it.
TEST(CallBytes, RestrictedWordsReplyIsReadByTheReceiversKind) {
    // The reply holds the result word, the found flag and a text, but no kind, so the bytes alone
    // do not tell a reader whether a text follows. This differs from the URL requests, which carry
    // their kind.
    const Bytes reply = CallSection(Cat({kOne, kOne, WireText(u"a*b")}));
    const Bytes next = CallSection(kZero);

    CZTRestrictedWordsFunc kindOne(1, 0, u"abc");
    // Here the seven bytes of the text, a one-byte length and three two-byte units, stay unread.
    // The decoder must still stop at the end of the section, since the next section starts there.
    DecodeInto(kindOne, 0, reply, next);
    EXPECT_EQ(kindOne.found, 1u);
    EXPECT_EQ(kindOne.text.view(), u"abc");

    CZTRestrictedWordsFunc kindTwo(2, 0, u"abc");
    DecodeInto(kindTwo, 0, reply, next);
    EXPECT_EQ(kindTwo.found, 1u);
    EXPECT_EQ(kindTwo.text.view(), u"a*b");
}

TEST(CallBytes, LongTextsAreCutToCapacityLessOne) {
    const std::u16string forty(40, u'n');
    {
        SCOPED_TRACE("login virtual: 40-unit nickname, the codes after it still read");
        CZTLoginVirtualFunc call;
        // The reader keeps 31 of the 40 units but has to pass over the other nine, 18 bytes, as
        // well. If it stopped at the cut, the game code would be made of leftover letters.
        DecodeInto(call, 1,
                   CallSection(Cat({kZero, WireText(forty), Hex("02 00 01 00  05 00 00 00"), WireText(u"p")})));
        EXPECT_EQ(call.szNickName.view(), forty.substr(0, 31));
        EXPECT_EQ(call.uGameCode, 0x10002u);
        EXPECT_EQ(call.uVirtualIDcode, 5u);
        EXPECT_EQ(call.position.view(), u"p");
    }
    {
        SCOPED_TRACE("game manager patch: 40000-unit addresses keep 32766 on both sides");
        const std::u16string urls(40000, u'u');
        // The constructor makes the cut, before anything is encoded, so an over-long text never
        // reaches the wire from this side.
        CZTExecuteTPVPatcherFunc built(1, urls.c_str(), u"", u"", 1, 0, 0, u"", 0, u"", 0);
        EXPECT_EQ(built.patchUrls.view().size(), 32766u);
        const Bytes body = BodyOf(built, 1);
        // The body starts with the result word and the first number, four bytes each, so the
        // text's length stands at bytes 8 to 11. The length is shifted left by two and the low
        // bits hold 2 for the four-byte form: 32766 * 4 + 2 is 131066, or 0x1FFFA.
        EXPECT_BYTES(Bytes(body.begin() + 8, body.begin() + 12), Hex("FA FF 01 00"));  // 32766 in the 4-byte form

        CZTExecuteTPVPatcherFunc read;
        // Here the sender did not cut: all 40000 units are on the wire, and 7234 of them must be
        // skipped. The fields behind carry values unlike the defaults, such as 2 where the preset
        // is 1, so each one checked below proves it was read from its own place.
        DecodeInto(read, 1,
                   CallSection(Cat({kZero, kOne, WireText(urls), WireText(u"d"), WireText(u"c"), Hex("02 00 00 00"), kZero, kZero,
                                WireText(u"s"), kZero, WireText(u""), Hex("09 00 00 00")})));
        EXPECT_EQ(read.patchUrls.view(), urls.substr(0, 32766));
        EXPECT_EQ(read.patchFolder.view(), u"d");
        EXPECT_EQ(read.passProcessId, 2u);
        EXPECT_EQ(read.sid.view(), u"s");
        EXPECT_EQ(read.service, 9u);
    }
    {
        SCOPED_TRACE("path: 259 units");
        CZTGetPathFunc call;
        // The text is the last field here, so no later value can show whether the surplus 41 units
        // were passed over; the position check in DecodeInto covers that.
        DecodeInto(call, 0, CallSection(Cat({kOne, WireText(std::u16string(300, u'p'))})));
        EXPECT_EQ(call.path.view(), std::u16string(259, u'p'));
    }
    {
        SCOPED_TRACE("game full name: 127 units");
        CZTGetGameFullNameFunc call;
        DecodeInto(call, 0, CallSection(Cat({kOne, WireText(std::u16string(200, u'g'))})));
        EXPECT_EQ(call.name.view(), std::u16string(127, u'g'));
    }
}

TEST(CallBytes, UserDataChunkIsCutAtItsCapacity) {
    CZTGetUserDataListFunc full;
    // The total size is larger than the chunk and is not derived from it; both must survive the
    // round trip as they are.
    full.totalSize = 600000;
    full.chunk.assign(CZTGetUserDataListFunc::kMaxChunk, 0x5A);
    // A different last byte makes the loss of the final byte of a full chunk visible.
    full.chunk.back() = 0xA5;
    qtest::ExpectRoundTrip(full);

    // 524289 bytes announced and present: 524288 kept, and the read still ends at the section end.
    Bytes body = Cat({kOne, Hex("C0 DC 07 00  06 00 20 00")});  // total size 0x7DCC0 (515264); length 524289
    // The 12 bytes so far are the result word, the total size and the length, which is 524289 * 4
    // + 2, or 0x200006, in the four-byte form. The data follows, one byte more than a chunk may
    // hold.
    body.resize(body.size() + 524289, 0x11);
    CZTGetUserDataListFunc read;
    DecodeInto(read, 0, CallSection(body), CallSection(kZero));
    EXPECT_EQ(read.totalSize, 515264u);
    // Fatal, because back() on an empty chunk would be undefined.
    ASSERT_EQ(read.chunk.size(), CZTGetUserDataListFunc::kMaxChunk);
    EXPECT_EQ(read.chunk.back(), 0x11);

    // A length past the section keeps no bytes and allocates none for it.
    CZTGetUserDataListFunc forged;
    // The length bytes stand for 0x10000002, that is 67108864 bytes, while two are present. Decode
    // still returns 1 and the two bytes are not kept as a partial chunk. The capacity check below
    // catches a reader that reserves room before comparing the length with what is left.
    DecodeInto(forged, 0, CallSection(Cat({kOne, kOne, Hex("02 00 00 10  01 02")})));
    EXPECT_EQ(forged.chunk.size(), 0u);
    EXPECT_LE(forged.chunk.capacity(), 8u);
}

// The expected bytes of one server entry without its URL: id, kind, host, then the port as two
// bytes. With an empty host that is 4 + 4 + 1 + 2 = 11 bytes, the smallest entry possible. Where
// the URL travels too, the caller adds it behind the port.
Bytes Entry(uint32_t id, uint32_t kind, const std::u16string& host, uint16_t port) {
    Bytes out;
    qtest::PutU32(out, id);
    qtest::PutU32(out, kind);
    out = Cat({out, WireText(host)});
    qtest::PutU16(out, port);
    return out;
}

// The object matching Entry. The id and the URL are not constructor arguments and are set
// afterwards.
ServerInfo Info(uint32_t id, uint32_t kind, const char16_t* host, uint16_t port, const char16_t* url) {
    ServerInfo info(kind, host, port);
    info.SetId(id);
    info.SetUrl(url);
    return info;
}

TEST(CallBytes, ServerEntriesTravelInlineWithOrWithoutTheirUrl) {
    const std::vector<ServerInfo> entries = {Info(1, 2, u"a", 0x1234, u"u"), Info(3, 6, u"b", 1, u"")};
    // Both directions get the same two entries, and the first has a URL: the reply drops it, the
    // set request writes it. The first entry of the reply is spelled out in hex and not built with
    // Entry, so the layout is also checked against literal bytes.
    ExpectBodies({
        {"get server info reply: no URL, next entry at once",
         Set<CZTGetServerInfoFunc>([entries](auto& c) { c.entries = entries; }), 0,
         Cat({kZero, Hex("02 00 00 00"), Hex("01 00 00 00  02 00 00 00  04 61 00  34 12"), Entry(3, 6, u"b", 1)})},
        {"set server info request: URL after the port, empty as 00", Make<CZTSetServerInfoFunc>(entries), 1,
         Cat({kZero, Hex("02 00 00 00"), Entry(1, 2, u"a", 0x1234), WireText(u"u"), Entry(3, 6, u"b", 1), Hex("00")})},
        {"set server info request: count 0 ends the body", Make<CZTSetServerInfoFunc>(std::vector<ServerInfo>()), 1,
         Cat({kZero, kZero})},
    });

    // Reading appends to what the object holds, and cuts a 40-unit host to 31.
    CZTGetServerInfoFunc reply;
    // An entry held beforehand makes appending visible: it must stay in front with its id 9, and
    // the one read must come second.
    reply.entries = {Info(9, 9, u"held", 9, u"")};
    const std::u16string forty(40, u'h');
    DecodeInto(reply, 0, CallSection(Cat({kOne, Hex("01 00 00 00"), Entry(1, 2, forty, 80)})));
    ASSERT_EQ(reply.entries.size(), 2u);
    EXPECT_EQ(reply.entries[0].GetId(), 9u);
    EXPECT_EQ(reply.entries[1].GetId(), 1u);
    EXPECT_EQ(reply.entries[1].GetAddress().GetHost().view(), forty.substr(0, 31));
    EXPECT_EQ(reply.entries[1].GetAddress().GetPort(), 80);
    // The reply carries no URL, so an entry read from it ends up with an empty one.
    EXPECT_EQ(reply.entries[1].GetUrl().view(), u"");

    // A forged count appends no more entries than the body could hold (11 bytes each at least).
    CZTGetServerInfoFunc forged;
    // The count claims 4294967295 entries while 13 bytes follow, the length of one entry with a
    // one-unit host. Decode must still return 1 and keep the entry that is really there.
    DecodeInto(forged, 0, CallSection(Cat({kOne, Hex("FF FF FF FF"), Entry(1, 2, u"a", 3)})));
    EXPECT_LE(forged.entries.size(), 2u);
    // Fatal, since the next line reads the first entry.
    ASSERT_FALSE(forged.entries.empty());
    EXPECT_EQ(forged.entries[0].GetAddress().GetPort(), 3);
    CZTSetServerInfoFunc forgedSet;
    // The same for the request form, where the entry has a URL byte behind its port and the count
    // is 0x7FFFFFFF, the largest that stays positive as a signed number.
    DecodeInto(forgedSet, 1, CallSection(Cat({kZero, Hex("FF FF FF 7F"), Entry(1, 2, u"a", 3), Hex("00")})));
    EXPECT_LE(forgedSet.entries.size(), 2u);
}

// Record lists replace what the object held (the server-entry lists above append).
TEST(CallBytes, RecordListsAreReplacedOnReading) {
    // Builds one server code as its own section: an eight-byte header, whose last four bytes give
    // the length 4, and the code itself.
    const auto code = [](uint32_t value) {
        Bytes out = Hex("01 01 73 67  04 00 00 00");  // "gs"
        qtest::PutU32(out, value);
        return out;
    };
    CZTGetGameServerListFunc reply(7);
    // Three codes are held and two are read, so the size tells the cases apart: appending would
    // give five, overwriting in place without shrinking three, replacing two.
    reply.serverCodes = {CZTGameServerCode(1), CZTGameServerCode(2), CZTGameServerCode(3)};
    DecodeInto(reply, 0, CallSection(Cat({kOne, Hex("02 00 00 00"), code(10), code(11)})));
    ASSERT_EQ(reply.serverCodes.size(), 2u);
    EXPECT_EQ(reply.serverCodes[0].uServerCode, 10u);
    EXPECT_EQ(reply.serverCodes[1].uServerCode, 11u);
    // The reply does not carry the game code, so the one given to the constructor for the request
    // must survive the read.
    EXPECT_EQ(reply.uGameCode, 7u);

    // A count of 0 is a valid list and also replaces: the two codes from the read before must go.
    DecodeInto(reply, 0, CallSection(Cat({kOne, kZero})));
    EXPECT_TRUE(reply.serverCodes.empty());
}

}  // namespace
