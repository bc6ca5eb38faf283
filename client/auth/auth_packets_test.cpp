// The auth packets: bodies byte for byte per version, the codes versions travel under, the factory
// table, text capacities, and bodies that are cut short or carry a version of another code.
#include "client/auth/auth_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "serial/wire_testing.h"

namespace {

using Steps = std::function<void(COSmartStream&)>;

// Every body is sealed with the same fixed arguments, so two streams that received the same writes
// give equal bytes and whole containers can be compared with one EXPECT_EQ.
std::vector<uint8_t> Sealed(COSmartStream& out) {
    EXPECT_TRUE(out.Seal(false, false, false, 0x11223344));
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

// The packet's body and the code its frame would carry.
std::vector<uint8_t> BodyOf(CUPacket& packet, uint32_t& code) {
    COSmartStream out;
    packet.Serialize(out);
    // Read only after Serialize: the fill functions set nothing but the version, and the code
    // follows from it while the body is written. Version 4 of the sign-in ends up as 20, version 5
    // as 51.
    code = packet.code;
    return Sealed(out);
}

// The expected side goes through the same sealing as the packet, so the header and its lengths are
// compared along with the values.
std::vector<uint8_t> Written(const Steps& steps) {
    COSmartStream out;
    steps(out);
    return Sealed(out);
}

// False means either that the container did not open or that the packet refused its values. A test
// that wants the second must hand in a container whose lengths still add up.
bool ReadInto(CUPacket& packet, const std::vector<uint8_t>& sealed) {
    CISmartStream in;
    if (!in.Open(sealed.data(), sealed.size())) return false;
    return packet.Deserialize(in);
}

// The container with its last `drop` payload bytes gone (lengths patched, so only the values are short).
std::vector<uint8_t> CutShort(std::vector<uint8_t> sealed, uint32_t drop) {
    // `drop` must not exceed the payload, or the subtraction for `plain` below would wrap; the
    // caller skips such values.
    sealed.resize(sealed.size() - drop);
    // The header holds two lengths: everything after its first 4 bytes, and the payload alone.
    // Both have to shrink by `drop`.
    const uint32_t rest = uint32_t(sealed.size() - 4), plain = uint32_t(sealed.size() - kSealedHeaderSize);
    for (int i = 0; i < 3; ++i) {
        // Each length takes three bytes, highest first: 0x000123 is stored as 00 01 23 by the
        // shifts 16, 8 and 0. Bytes 0 and 4 stand in front of the two lengths and stay as they
        // were.
        sealed[1 + i] = uint8_t(rest >> (16 - 8 * i));
        sealed[5 + i] = uint8_t(plain >> (16 - 8 * i));
    }
    return sealed;
}

// Fills fields of all versions whatever `version` says, so a field written under a version it does
// not belong to shows up as extra bytes. The numbers differ from each other, which makes swapped
// fields visible too.
void FillSignIn(CUSignInPacket& p, uint32_t version) {
    p.version = version;
    p.id.Assign(u"user@x");
    p.password.Assign(u"pw");
    p.text16.Assign(u"t");
    p.gameCode = 0x101;
    p.countryCode = 82;
    p.areaCode = 7;
    p.text1025.Assign(u"long");
    p.number = 0x55;
    p.machineId.Assign(u"HWID");
    p.cryptorVersion = 2;
    p.extraText.Assign(u"extra");
}

// As with the sign-in, all fields are set for every version: `message` and `finalNumber` have
// values even where the body must leave them out.
void FillSignInReply(CUSignInReplyPacket& p, uint32_t version) {
    p.version = version;
    p.result = 20019;
    p.text.Assign(u"x");
    p.passport.Assign(u"QS12:ab:1:2:t");
    p.number = 3;
    p.flags = 2;
    p.keepAliveInterval = 30;
    p.message.Assign(u"200#Which city?");
    p.finalNumber = 0x99;
}

// One row of the golden test: how to build the packet, the code it must travel under, and the
// writes that give the same body by hand.
struct GoldenCase {
    const char* name;
    std::function<std::unique_ptr<CUPacket>()> make;
    uint32_t code;
    Steps expected;
};

// Each case is checked in both directions. The packet's body must equal the hand-written one, then
// the class the factory gives for that code reads the body and must write the same bytes and code
// again.
TEST(AuthPackets, BodiesAndCodesByVersion) {
    auto signIn = [](uint32_t v) {
        // `v` is captured by value because the maker runs in the loop at the end of the test, long
        // after the outer lambda has returned.
        return [v] {
            auto p = std::make_unique<CUSignInPacket>();
            FillSignIn(*p, v);
            return std::unique_ptr<CUPacket>(p.release());
        };
    };
    auto reply = [](uint32_t v) {
        return [v] {
            auto p = std::make_unique<CUSignInReplyPacket>();
            FillSignInReply(*p, v);
            return std::unique_ptr<CUPacket>(p.release());
        };
    };
    // Under version 1 the flag decides the code: 0 gives 21 and 1 gives 23, with the same body.
    // Version 0 is written as 2 and goes under 24, where the flag is part of the body.
    auto session = [](uint32_t v, uint8_t flag) {
        return [v, flag] {
            auto p = std::make_unique<CUUpdateSession2Packet>();
            p->version = v;
            p->flag = flag;
            p->gameCode = 9;
            p->machineId.Assign(u"M");
            p->passport.Assign(u"P");
            return std::unique_ptr<CUPacket>(p.release());
        };
    };
    // All fields are set here as well, though version 1 sends the passport alone and only version
    // 2 adds the game code.
    auto signOut = [](uint32_t v) {
        return [v] {
            auto p = std::make_unique<CUSignOutPacket>();
            p->version = v;
            p->passport.Assign(u"P");
            p->gameCode = 4;
            return std::unique_ptr<CUPacket>(p.release());
        };
    };
    // The part shared by all sign-in versions. Version 1 consists of nothing else; versions 4, 5
    // and 9 put a version word in front of it.
    auto signInHead = [](COSmartStream& o) {
        o.WriteString(u"user@x");
        o.WriteString(u"pw");
        o.WriteString(u"t");
        o.WriteDWord(0x101);
        o.WriteDWord(82);
    };
    // The part shared by all reply versions. Replies of versions 1 and 4 end here and carry no
    // version word, unlike the sign-in of version 4, which does.
    auto replyHead = [](COSmartStream& o) {
        o.WriteDWord(20019);
        o.WriteString(u"x");
        o.WriteString(u"QS12:ab:1:2:t");
        o.WriteDWord(3);
        o.WriteDWord(2);
        o.WriteDWord(30);
    };
    const GoldenCase cases[] = {
        {"sign-in v0 is v9", signIn(0), 51,
         [&](COSmartStream& o) {
             // The packet was filled with version 0, yet 9 goes out: zero on the object stands for
             // the class's default version. This version leaves out `text1025` and adds the
             // machine ID, the cryptor version and the extra text.
             o.WriteDWord(9);
             signInHead(o);
             o.WriteDWord(7);
             o.WriteDWord(0x55);
             o.WriteString(u"HWID");
             o.WriteDWord(2);
             o.WriteString(u"extra");
         }},
        {"sign-in v5", signIn(5), 51,
         [&](COSmartStream& o) {
             // Versions 5 and 9 share code 51, so this word is all that tells a reader which
             // fields follow.
             o.WriteDWord(5);
             signInHead(o);
             o.WriteDWord(7);
             o.WriteString(u"long");
             o.WriteDWord(0x55);
         }},
        {"sign-in v4", signIn(4), 20,
         [&](COSmartStream& o) {
             o.WriteDWord(4);
             signInHead(o);
             o.WriteDWord(7);
             o.WriteString(u"long");
         }},
        {"sign-in v3", signIn(3), 16,
         [&](COSmartStream& o) {
             // Versions 3 and 2 have identical bodies without a version word; only the codes 16
             // and 15 tell them apart.
             signInHead(o);
             o.WriteDWord(7);
         }},
        {"sign-in v2", signIn(2), 15,
         [&](COSmartStream& o) {
             signInHead(o);
             o.WriteDWord(7);
         }},
        {"sign-in v1", signIn(1), 11, signInHead},
        {"sign-in reply v9", reply(0), 52,
         [&](COSmartStream& o) {
             o.WriteDWord(9);
             replyHead(o);
             o.WriteString(u"200#Which city?");
             o.WriteDWord(0x99);
         }},
        {"sign-in reply v5", reply(5), 52,
         [&](COSmartStream& o) {
             // Same code as version 9, but the body stops after the message, without the final
             // number.
             o.WriteDWord(5);
             replyHead(o);
             o.WriteString(u"200#Which city?");
         }},
        {"sign-in reply v4", reply(4), 12, replyHead},
        {"sign-in reply v3", reply(3), 17,
         [&](COSmartStream& o) {
             replyHead(o);
             o.WriteString(u"200#Which city?");
         }},
        {"sign-in reply v1", reply(1), 12, replyHead},
        {"session update v2", session(0, 0), 24,
         [](COSmartStream& o) {
             // Made with version 0, sent as 2. The flag takes a single byte here, not a dword.
             o.WriteDWord(2);
             o.WriteByte(0);
             o.WriteDWord(9);
             o.WriteString(u"M");
             o.WriteString(u"P");
         }},
        {"keep-alive v1", session(1, 0), 21, [](COSmartStream& o) { o.WriteString(u"P"); }},
        {"sign-in by session v1", session(1, 1), 23, [](COSmartStream& o) { o.WriteString(u"P"); }},
        {"sign-out v2", signOut(0), 53,
         [](COSmartStream& o) {
             o.WriteDWord(2);
             o.WriteString(u"P");
             o.WriteDWord(4);
         }},
        {"sign-out v1", signOut(1), 13, [](COSmartStream& o) { o.WriteString(u"P"); }},
        {"game token request",
         [] {
             auto p = std::make_unique<CUGameTokenRequest2Packet>();
             p->gameCode = 3;
             p->passport.Assign(u"P");
             p->machineId.Assign(u"M");
             return std::unique_ptr<CUPacket>(p.release());
         },
         49,
         [](COSmartStream& o) {
             // The maker above does not set this 2; the packet supplies it by itself.
             o.WriteByte(2);
             o.WriteDWord(3);
             o.WriteString(u"P");
             o.WriteString(u"M");
             o.WriteString(u"");
         }},
        {"old-fashion info reply",
         [] {
             auto p = std::make_unique<CURequestOldFashionInfoReplyPacket>();
             p->result = 1;
             p->text.Assign(u"t");
             p->name.Assign(u"n");
             p->userOid = 5;
             p->age = 6;
             p->profileByte = 7;
             p->number = 8;
             // Eight different bytes, so a value cut to 32 bits or written with its halves swapped
             // cannot pass for the right one.
             p->value1 = 0x0102030405060708;
             p->value2 = 9;
             return std::unique_ptr<CUPacket>(p.release());
         },
         46,
         [](COSmartStream& o) {
             o.WriteDWord(1);
             o.WriteString(u"");
             o.WriteString(u"t");
             o.WriteString(u"n");
             o.WriteDWord(5);
             // The widths count as much as the values: 16 bits for the age, 8 for the next field.
             // A wider write would shift everything behind it.
             o.WriteWord(6);
             o.WriteByte(7);
             o.WriteDWord(8);
             o.WriteQWord(0x0102030405060708);
             o.WriteQWord(9);
         }},
        {"password hash key", [] { return std::unique_ptr<CUPacket>(new CUGetPasswordHashKeyPacket); }, 55,
         [](COSmartStream&) {}},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CUPacket> packet = c.make();
        uint32_t code = 0;
        const std::vector<uint8_t> body = BodyOf(*packet, code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(body, Written(c.expected));
        // What went out reads back under its code, through the factory's class for that code.
        std::unique_ptr<CUPacket> reader = CUPacketFactory::Create(AuthPacketCode(code));
        // An ASSERT, because the reader is dereferenced right below; a failure ends the whole
        // test, not just this case.
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(ReadInto(*reader, body));
        uint32_t again = 0;
        // Writing the packet again shows that reading kept every field of this body: a lost value
        // or a wrong version would change the bytes or the code.
        EXPECT_EQ(BodyOf(*reader, again), body);
        EXPECT_EQ(again, code);
    }
}

TEST(AuthPackets, OneOlderReaderReadsTheBodiesOfVersionsOneTwoAndFour) {
    // Version 3 is left out because it travels under its own code, 17.
    for (uint32_t v : {1u, 2u, 4u}) {
        CUSignInReplyPacket source;
        FillSignInReply(source, v);
        uint32_t code = 0;
        const auto body = BodyOf(source, code);
        ASSERT_EQ(code, 12u);
        CUSignInReplyPacketV1 reader;
        ASSERT_TRUE(ReadInto(reader, body)) << v;
        // The body does not say which of the three versions wrote it, so the reader reports 1 for
        // all of them.
        EXPECT_EQ(reader.version, 1u);
        EXPECT_EQ(reader.keepAliveInterval, 30u);
        // The source did have a message, but bodies under code 12 do not carry it.
        EXPECT_TRUE(reader.message.view().empty());
    }
    // Version 4 of the sign-in reads its version word and stays 4.
    CUSignInPacket v4;
    FillSignIn(v4, 4);
    uint32_t code = 0;
    const auto body = BodyOf(v4, code);
    CUSignInPacketV4 reader;
    ASSERT_TRUE(ReadInto(reader, body));
    EXPECT_EQ(reader.version, 4u);
    EXPECT_EQ(reader.text1025.view(), u"long");
}

TEST(AuthPackets, TextsKeepTheirCapacityAndReadingGoesOn) {
    CUSecurityLoginCNRequestPacket request;
    // 300 units go in and 256 are expected on the wire: a text that is too long is shortened, with
    // no error.
    request.answer.Assign(std::u16string(300, u'a'));
    uint32_t code = 0;
    const auto body = BodyOf(request, code);
    EXPECT_EQ(body, Written([](COSmartStream& o) {
                  o.WriteString(u"");
                  o.WriteString(std::u16string(256, u'a'));
              }));

    // 70 units into the 65-unit key: 64 kept, and the whole text is consumed.
    const auto longKey = Written([](COSmartStream& o) { o.WriteString(std::u16string(70, u'k')); });
    CUGetPasswordHashKeyReplyPacket reply;
    // True although the text did not fit: too long a text from the peer is shortened, not treated
    // as a broken body.
    EXPECT_TRUE(ReadInto(reply, longKey));
    EXPECT_EQ(reply.hashKey.view(), std::u16string(64, u'k'));
}

// What the factory made for a code: the class, its version and flag.
struct Made {
    // A pointer, since std::type_info cannot be copied; null means that no class matched.
    const std::type_info* type;
    uint32_t version = 0;
    uint32_t flag = 0;
};

// Tries one class and fills `out` only if the object is a P. What gets recorded is typeid(P), not
// the object's own type, so an object of a class derived from P counts as P.
template <class P>
bool Describe(CUPacket* p, Made& out) {
    auto* typed = dynamic_cast<P*>(p);
    if (!typed) return false;
    out.type = &typeid(P);
    // Not every packet class has a version or a flag. For those without, the branch is not
    // compiled and the 0 from `Made` stays. A version of 0 is reported as the default it stands
    // for, so the table can say 9 or 2.
    if constexpr (requires { typed->version; })
        out.version = typed->version ? typed->version : P::kDefaultVersion;
    if constexpr (requires { typed->flag; }) out.flag = typed->flag;
    return true;
}

Made DescribeAny(CUPacket* p) {
    // The chain stops at the first class that matches. A packet class missing from it leaves
    // `type` null, which fails the factory test for its code.
    Made m{nullptr};
    Describe<CUSignInPacket>(p, m) || Describe<CUSignInReplyPacket>(p, m) || Describe<CUSignOutPacket>(p, m) ||
        Describe<CUSignOutReplyPacket>(p, m) || Describe<CUUpdateSession2Packet>(p, m) ||
        Describe<CUUpdateSessionReplyPacket>(p, m) || Describe<CUSecurityLoginCNRequestPacket>(p, m) ||
        Describe<CUSecurityLoginCNReplyPacket>(p, m) || Describe<CURequestOldFashionInfoPacket>(p, m) ||
        Describe<CURequestOldFashionInfoReplyPacket>(p, m) || Describe<CUGameTokenRequest2Packet>(p, m) ||
        Describe<CUGameTokenReply2Packet>(p, m) || Describe<CUGetPasswordHashKeyPacket>(p, m) ||
        Describe<CUGetPasswordHashKeyReplyPacket>(p, m) || Describe<CUPCBangLoginPacket>(p, m) ||
        Describe<CUPCBangLoginReplyPacket>(p, m);
    return m;
}

TEST(AuthPackets, FactoryTable) {
    struct Row {
        uint32_t code;
        const std::type_info& type;
        uint32_t version, flag;
    };
    // Version 0 marks a class without a version field, as versioned classes never report 0 unless
    // their default is 0.
    const Row rows[] = {
        {11, typeid(CUSignInPacket), 1, 0},
        {12, typeid(CUSignInReplyPacket), 1, 0},
        {13, typeid(CUSignOutPacket), 1, 0},
        {14, typeid(CUSignOutReplyPacket), 1, 0},
        {15, typeid(CUSignInPacket), 2, 0},
        {16, typeid(CUSignInPacket), 3, 0},
        {17, typeid(CUSignInReplyPacket), 3, 0},
        {18, typeid(CUSecurityLoginCNRequestPacket), 0, 0},
        {19, typeid(CUSecurityLoginCNReplyPacket), 0, 0},
        {20, typeid(CUSignInPacket), 4, 0},
        {21, typeid(CUUpdateSession2Packet), 1, 0},
        {22, typeid(CUUpdateSessionReplyPacket), 0, 0},
        {23, typeid(CUUpdateSession2Packet), 1, 1},
        {24, typeid(CUUpdateSession2Packet), 2, 0},
        {45, typeid(CURequestOldFashionInfoPacket), 0, 0},
        {46, typeid(CURequestOldFashionInfoReplyPacket), 0, 0},
        {49, typeid(CUGameTokenRequest2Packet), 0, 0},
        {50, typeid(CUGameTokenReply2Packet), 0, 0},
        {51, typeid(CUSignInPacket), 9, 0},
        {52, typeid(CUSignInReplyPacket), 9, 0},
        {53, typeid(CUSignOutPacket), 2, 0},
        {54, typeid(CUSignOutReplyPacket), 2, 0},
        {55, typeid(CUGetPasswordHashKeyPacket), 0, 0},
        {56, typeid(CUGetPasswordHashKeyReplyPacket), 0, 0},
        {57, typeid(CUPCBangLoginPacket), 0, 0},
        {58, typeid(CUPCBangLoginReplyPacket), 0, 0},
    };
    // Together with the lookups below, the equal size shows that the factory knows these codes and
    // no others; a code added there needs a row here.
    EXPECT_EQ(CUPacketFactory::Table().size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        CUPacket* p = CreateAuthPacket(row.code);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->code, row.code);
        // The caller owns this one reference and gives it up with Release at the end of the loop.
        EXPECT_EQ(p->GetRefCount(), 1u);
        const Made made = DescribeAny(p);
        ASSERT_NE(made.type, nullptr);
        EXPECT_EQ(*made.type, row.type);
        EXPECT_EQ(made.version, row.version);
        EXPECT_EQ(made.flag, row.flag);
        // An object made for the code frames under that code.
        COSmartStream out;
        // Serialize may settle the code anew from version and flag, so the code must still be the
        // same afterwards.
        p->Serialize(out);
        EXPECT_EQ(p->code, row.code);
        p->Release();
    }
    // Neighbours of the used ranges, the gap at 47 and 48, and the two extremes.
    for (uint32_t code : {0u, 10u, 25u, 44u, 47u, 48u, 59u, 0xFFFFu}) EXPECT_EQ(CreateAuthPacket(code), nullptr) << code;
}

TEST(AuthPackets, BodiesCutShortOrOfAnotherVersionAreRefused) {
    for (const auto& entry : CUPacketFactory::Table()) {
        SCOPED_TRACE(uint32_t(entry.code));
        std::unique_ptr<CUPacket> source = CUPacketFactory::Create(entry.code);
        // Visit calls the lambda with P set to the class behind the code, which is what makes the
        // static_cast from the base valid.
        CUPacketFactory::Visit(entry.code, [&]<class P>() { qtest::FillRandomly(static_cast<P&>(*source), 7); });
        // Random filling may pick any version and flag; keep those of the code.
        std::unique_ptr<CUPacket> fresh = CUPacketFactory::Create(entry.code);
        CUPacketFactory::Visit(entry.code, [&]<class P>() {
            // Without this the random version could move the packet to another code, and the check
            // of `code` below would fail.
            if constexpr (requires(P p) { p.version; }) static_cast<P&>(*source).version = static_cast<P&>(*fresh).version;
            if constexpr (requires(P p) { p.flag; }) static_cast<P&>(*source).flag = static_cast<P&>(*fresh).flag;
        });
        uint32_t code = 0;
        const auto body = BodyOf(*source, code);
        ASSERT_EQ(code, uint32_t(entry.code));
        std::unique_ptr<CUPacket> whole = CUPacketFactory::Create(entry.code);
        EXPECT_TRUE(ReadInto(*whole, body));
        const uint32_t payload = uint32_t(body.size() - kSealedHeaderSize);
        for (uint32_t drop : {1u, payload / 2, payload}) {
            // For a payload of 9 bytes the cuts are 1, 4 and 9. A payload of 1 gives a half of 0,
            // which cuts nothing, and a packet with no payload, such as code 55, has all three
            // skipped.
            if (drop == 0 || drop > payload) continue;
            std::unique_ptr<CUPacket> reader = CUPacketFactory::Create(entry.code);
            EXPECT_FALSE(ReadInto(*reader, CutShort(body, drop))) << drop;
        }
    }

    // A version word that travels under another code, in a body that is otherwise whole for it.
    struct Mismatch {
        uint32_t code, sentVersion, patchedVersion;
    };
    // Version 3 belongs under 17, and version 1 of the other two under lower codes. The last case
    // shows that 0 means the default only on the object: as a word in a received body it is
    // refused.
    for (const Mismatch m : {Mismatch{52, 5, 3}, Mismatch{54, 2, 1}, Mismatch{24, 2, 1}, Mismatch{52, 5, 0}}) {
        SCOPED_TRACE(m.code);
        std::unique_ptr<CUPacket> source = CUPacketFactory::Create(AuthPacketCode(m.code));
        CUPacketFactory::Visit(AuthPacketCode(m.code), [&]<class P>() {
            // The factory's object for 52 has version 9, so the version to send has to be set
            // explicitly.
            if constexpr (requires(P p) { p.version; }) static_cast<P&>(*source).version = m.sentVersion;
        });
        uint32_t code = 0;
        auto body = BodyOf(*source, code);
        ASSERT_EQ(code, m.code);
        std::unique_ptr<CUPacket> reader = CUPacketFactory::Create(AuthPacketCode(m.code));
        // The untouched body must be readable, so that the refusal below can only come from the
        // changed word.
        EXPECT_TRUE(ReadInto(*reader, body));
        // The version word is the payload's first dword.
        for (int i = 0; i < 4; ++i) body[kSealedHeaderSize + i] = uint8_t(m.patchedVersion >> (8 * i));
        reader = CUPacketFactory::Create(AuthPacketCode(m.code));
        EXPECT_FALSE(ReadInto(*reader, body));
    }
}

}  // namespace
