// Bytes of the character-link and game-log calls: the field order of each character shape, the
// server-code and skip-flag presets, the 64-bit number, null texts, and texts cut on reading with
// the fields after them still read.
#include <gtest/gtest.h>

#include <string>

#include "calls/call_factory.h"
#include "calls/call_testing.h"

namespace {

using namespace qtest;

// An empty text is one zero byte on the wire, and the rows below expect the same byte for a null
// name, comment or session id.
const Bytes kEmptyText = Hex("00");
const Bytes kName = WireText(u"Hero");
// Numbers travel lowest byte first, so these four bytes are 5. Number, server code and key word
// hold the different values 5, 2 and 9, so two fields written in swapped order change the bytes
// and fail the row.
const Bytes kNumber = Hex("05 00 00 00");
const Bytes kServer = Hex("02 00 00 00");
const Bytes kKeyWord = Hex("09 00 00 00");
// The halves differ so that their order shows: the low half 2 must come out first, then the high
// half 1.
constexpr uint64_t kNumber64 = 0x0000000100000002ull;  // high half 1, low half 2
const Bytes kNumber64Bytes = Hex("02 00 00 00 01 00 00 00");

// Each row gives a label, a maker for the call, the direction and the expected body. Direction 1
// encodes the request and 0 the reply. The leading four zero bytes of a request are its key, which
// the constructors here do not set; the call's own fields start after them.
TEST(CharacterCallBytes, Requests) {
    ExpectBodies({
        // New calls: server code 1, everything else 0 or empty.
        {"login: new", Make<CZTCharacterLoginFunc>(), 1, Cat({kZero, kEmptyText, kZero, kZero, kOne})},
        {"remove: new", Make<CZTCharacterRemoveFunc>(), 1, Cat({kZero, kZero, kZero, kEmptyText, kOne})},
        {"sync: new, after the name 0, 0, 1, 0", Make<CZTCharacterSyncFunc>(), 1,
         Cat({kZero, kEmptyText, kZero, kZero, kOne, kZero})},
        {"login64: new", Make<CZTCharacterLogin64Func>(), 1, Cat({kZero, kEmptyText, Bytes(8, 0), kOne})},
        {"sync64: new, after the name u64 0, then 1, 0", Make<CZTCharacterSync64Func>(), 1,
         Cat({kZero, kEmptyText, Bytes(8, 0), kOne, kZero})},

        // The 32-bit family: the name first in log-in, log-out and sync, after the number otherwise.
        {"login: name, key word 0, number, server", Make<CZTCharacterLoginFunc>(u"Hero", 5u, 2u), 1,
         Cat({kZero, kName, kZero, kNumber, kServer})},
        {"logout: as login", Make<CZTCharacterLogoutFunc>(u"Hero", 5u, 2u), 1,
         Cat({kZero, kName, kZero, kNumber, kServer})},
        {"remove: key word, number, name, server", Make<CZTCharacterRemoveFunc>(9u, 5u, u"Hero", 2u), 1,
         Cat({kZero, kKeyWord, kNumber, kName, kServer})},
        {"change name: key word, number, new name, server", Make<CZTCharacterChangeNameFunc>(9u, 5u, u"Hero", 2u), 1,
         Cat({kZero, kKeyWord, kNumber, kName, kServer})},
        {"sync: then the skip flag", Make<CZTCharacterSyncFunc>(u"Hero", 5u, 2u, 1u), 1,
         Cat({kZero, kName, kZero, kNumber, kServer, kOne})},

        // The 64-bit family: no key word, the number low half first.
        {"login64", Make<CZTCharacterLogin64Func>(u"Hero", kNumber64, 2u), 1, Cat({kZero, kName, kNumber64Bytes, kServer})},
        {"logout64", Make<CZTCharacterLogout64Func>(u"Hero", kNumber64, 2u), 1,
         Cat({kZero, kName, kNumber64Bytes, kServer})},
        {"remove64: the name first", Make<CZTCharacterRemove64Func>(u"Hero", kNumber64, 2u), 1,
         Cat({kZero, kName, kNumber64Bytes, kServer})},
        {"change name64: the new name first", Make<CZTCharacterChangeName64Func>(u"Hero", kNumber64, 2u), 1,
         Cat({kZero, kName, kNumber64Bytes, kServer})},
        {"sync64: then the skip flag", Make<CZTCharacterSync64Func>(u"Hero", kNumber64, 2u, 1u), 1,
         Cat({kZero, kName, kNumber64Bytes, kServer, kOne})},

        {"login: a null name is empty", Make<CZTCharacterLoginFunc>(nullptr, 5u, 2u), 1,
         Cat({kZero, kEmptyText, kZero, kNumber, kServer})},
    });
}

// The calls are filled with the same arguments as in the request rows, yet each reply must be just
// the four bytes of result 0. A request field that slipped into a reply list would lengthen the
// body and fail here.
TEST(CharacterCallBytes, RepliesCarryTheResultAlone) {
    ExpectBodies({
        {"login", Make<CZTCharacterLoginFunc>(u"Hero", 5u, 2u), 0, kZero},
        {"remove", Make<CZTCharacterRemoveFunc>(9u, 5u, u"Hero", 2u), 0, kZero},
        {"sync", Make<CZTCharacterSyncFunc>(u"Hero", 5u, 2u, 1u), 0, kZero},
        {"login64", Make<CZTCharacterLogin64Func>(u"Hero", kNumber64, 2u), 0, kZero},
        {"sync64", Make<CZTCharacterSync64Func>(u"Hero", kNumber64, 2u, 1u), 0, kZero},
    });
}

// A text longer than its field must still be consumed whole. Of 40 units the field keeps 31, and
// the reader has to step over the other 9, or the next number would be read from the middle of the
// text. The values behind the text are therefore the real check.
TEST(CharacterCalls, LongNameReadsCutAndTheFieldsAfterItStillRead) {
    const std::u16string long40 = Units(40);
    {
        // Sync has the most fields behind the name. The key word is 9 here although the
        // constructor sends 0, which shows that it is read from the body and not left at its
        // default.
        SCOPED_TRACE("name first");
        CZTCharacterSyncFunc call;
        DecodeBody(call, 1, Cat({kZero, WireText(long40), kKeyWord, kNumber, kServer, kOne}));
        EXPECT_EQ(call.characterName.view(), long40.substr(0, 31));
        EXPECT_EQ(call.keyWord, 9u);
        EXPECT_EQ(call.characterNumber, 5u);
        EXPECT_EQ(call.serverCode, 2u);
        EXPECT_EQ(call.skipFlag, 1u);
    }
    {
        // The key word and number come before the text and cannot be disturbed by it, so the
        // server code alone shows that the rest of the name was skipped.
        SCOPED_TRACE("name after the number");
        CZTCharacterChangeNameFunc call;
        DecodeBody(call, 1, Cat({kZero, kKeyWord, kNumber, WireText(long40), kServer}));
        EXPECT_EQ(call.keyWord, 9u);
        EXPECT_EQ(call.characterNumber, 5u);
        EXPECT_EQ(call.characterName.view(), long40.substr(0, 31));
        EXPECT_EQ(call.serverCode, 2u);
    }
    {
        // Eight bytes follow the cut text directly, so a reader that stopped early would get a
        // wrong number as well as a wrong server code.
        SCOPED_TRACE("64-bit number");
        CZTCharacterLogin64Func call;
        DecodeBody(call, 1, Cat({kZero, WireText(long40), kNumber64Bytes, kServer}));
        EXPECT_EQ(call.characterName.view(), long40.substr(0, 31));
        EXPECT_EQ(call.characterNumber, kNumber64);
        EXPECT_EQ(call.serverCode, 2u);
    }

    // Built from a long name, the call keeps what fits.
    const CZTCharacterLoginFunc built(long40.c_str(), 5u, 2u);
    // Construction cuts at the same 31 units as reading does, so a call holds the same name
    // whether it was built or decoded.
    EXPECT_EQ(built.characterName.view(), long40.substr(0, 31));
}

TEST(GameLogCallBytes, RequestsAndReplies) {
    // The session id belongs to the reply, so it is set on the object by hand and its two rows
    // copy that object in a lambda instead of using Make. The lambdas capture by reference, so the
    // object must live until ExpectBodies has run them.
    CZTGameLogGetSessionIDFunc session;
    session.sessionId = u"S1";
    ExpectBodies({
        {"initialize: application, address, session id",
         Make<CZTGameLogInitializeFunc>(u"app", u"http://127.0.0.1/log", u"S1"), 1,
         Cat({kZero, WireText(u"app"), WireText(u"http://127.0.0.1/log"), WireText(u"S1")})},
        {"initialize: a null session id is empty", Make<CZTGameLogInitializeFunc>(u"app", u"a", nullptr), 1,
         Cat({kZero, WireText(u"app"), WireText(u"a"), kEmptyText})},
        {"initialize: reply", Make<CZTGameLogInitializeFunc>(u"app", u"a", u"S1"), 0, kZero},
        {"finalize: request", Make<CZTGameLogFinalizeFunc>(), 1, kZero},
        {"finalize: reply", Make<CZTGameLogFinalizeFunc>(), 0, kZero},
        {"stage: stage, comment", Make<CZTGameLogWriteStageLogFunc>(3u, u"c"), 1,
         Cat({kZero, Hex("03 00 00 00"), WireText(u"c")})},
        {"error: code, null comment", Make<CZTGameLogWriteErrorLogFunc>(0x80000001u, nullptr), 1,
         Cat({kZero, Hex("01 00 00 80"), kEmptyText})},
        {"error: reply", Make<CZTGameLogWriteErrorLogFunc>(7u, u"c"), 0, kZero},
        {"session id: request is the key alone", [&] { return std::unique_ptr<CZTFunc>(new CZTGameLogGetSessionIDFunc(session)); },
         1, kZero},
        {"session id: reply", [&] { return std::unique_ptr<CZTFunc>(new CZTGameLogGetSessionIDFunc(session)); }, 0,
         Cat({kZero, WireText(u"S1")})},
    });
}

// The limits differ by field: the application name and session id keep 31 units, the address 255.
TEST(GameLogCalls, LongTextsReadCutAndTheFieldsAfterThemStillRead) {
    const std::u16string long40 = Units(40);
    const std::u16string long300 = Units(300);

    CZTGameLogInitializeFunc init;
    // Three overlong texts in a row: the second and third come out right only if each one before
    // them was skipped to its end.
    DecodeBody(init, 1, Cat({kZero, WireText(long40), WireText(long300), WireText(long40)}));
    EXPECT_EQ(init.applicationName.view(), long40.substr(0, 31));
    EXPECT_EQ(init.logAddress.view(), long300.substr(0, 255));
    EXPECT_EQ(init.sessionId.view(), long40.substr(0, 31));

    CZTGameLogGetSessionIDFunc session;
    // Direction 0 decodes a reply, whose body opens with the result. The value 7 differs from the
    // default result 0 seen in the reply rows, so the check shows that it was really read.
    DecodeBody(session, 0, Cat({Hex("07 00 00 00"), WireText(long40)}));
    EXPECT_EQ(session.replyResult, 7u);
    EXPECT_EQ(session.sessionId.view(), long40.substr(0, 31));
}

}  // namespace
