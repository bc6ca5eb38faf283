// Bytes of the channel calls: the channel key as the base of a request, records and the member list
// in the direction they belong to, the description's status preset, and texts cut on reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "calls/call_testing.h"
#include "serial/wire_testing.h"

namespace {

using namespace qtest;

constexpr uint32_t kChannel = 0x0A0B0C0D;
// The key as it travels, lowest byte first: 0x0A0B0C0D becomes 0D 0C 0B 0A. The four bytes all
// differ, so a swapped byte order cannot pass unnoticed.
const Bytes kChannelKey = Hex("0D 0C 0B 0A");

// Gives a record filled from the seed instead of left at its defaults, so a field that is dropped
// or misplaced can show up in a comparison. Callers pass a different seed for each record.
template <class T>
T Filled(uint64_t seed) {
    T value;
    FillRandomly(value, seed);
    return value;
}

TEST(ChannelCallBytes, Requests) {
    const auto channel = Filled<CZTClientChannelInfo>(11);
    const auto member = Filled<CZTChannelMemberInfo>(12);
    const auto message = Filled<CZTChannelMessage>(13);
    // Each row holds a label, a maker for the call, the direction (1 for a request, 0 for a reply)
    // and the expected body. A request body starts with the four key bytes, followed by the call's
    // own fields in the order of its request list. An empty text takes a single zero byte, so two
    // null texts add just 00 00. The ban call made without arguments has key 0 and member 0, hence
    // two zero words.
    ExpectBodies({
        {"close: the key alone", Make<CZTCHCloseFunc>(kChannel), 1, kChannelKey},
        {"get info: the key alone", Make<CZTCHGetChannelInfoFunc>(kChannel), 1, kChannelKey},
        {"change info: the description", Make<CZTCHChangeChannelInfoFunc>(kChannel, channel), 1,
         Cat({kChannelKey, SectionOf(channel)})},
        {"member list: the key alone", Make<CZTCHGetMemberInfoListFunc>(kChannel), 1, kChannelKey},
        {"change my info: a default member", Make<CZTCHChangeMyInfoFunc>(kChannel), 1,
         Cat({kChannelKey, SectionOf(CZTChannelMemberInfo())})},
        {"change my info: the member", Make<CZTCHChangeMyInfoFunc>(kChannel, member), 1,
         Cat({kChannelKey, SectionOf(member)})},
        {"invite: invitees, then the text", Make<CZTCHInviteUserFunc>(kChannel, u"a;b", u"come"), 1,
         Cat({kChannelKey, WireText(u"a;b"), WireText(u"come")})},
        {"invite: null texts are empty", Make<CZTCHInviteUserFunc>(kChannel, nullptr, nullptr), 1,
         Cat({kChannelKey, Hex("00 00")})},
        {"ban: a new one bans member 0", Make<CZTCHBanUserFunc>(), 1, Cat({kZero, kZero})},
        {"ban: the member id", Make<CZTCHBanUserFunc>(kChannel, 0x55u), 1, Cat({kChannelKey, Hex("55 00 00 00")})},
        {"message: a default message", Make<CZTCHSendChannelMessageFunc>(kChannel), 1,
         Cat({kChannelKey, SectionOf(CZTChannelMessage())})},
        {"message: the message", Make<CZTCHSendChannelMessageFunc>(kChannel, message), 1,
         Cat({kChannelKey, SectionOf(message)})},
    });
}

TEST(ChannelCallBytes, Replies) {
    const auto channel = Filled<CZTClientChannelInfo>(21);
    const auto member = Filled<CZTChannelMemberInfo>(22);
    const auto message = Filled<CZTChannelMessage>(23);

    // A new description is "not connected" (4) with no owner process: a version-2 section whose
    // channel part is all zero, then 4 and 0.
    const Bytes newChannel = TaggedSection(
        SectionTag('h', 'i'), Cat({Bytes(20, 0), Hex("00 00"), Bytes(20, 0), Hex("00"), Hex("04 00 00 00"), kZero}), 2);

    // The constructor takes only the key, so the members are put in by hand. The expected body is
    // the result word 0, the count 2 as 02 00 00 00, then one section per member in list order.
    CZTCHGetMemberInfoListFunc list(kChannel);
    list.items = {member, Filled<CZTChannelMemberInfo>(24)};
    const Bytes listBody = Cat({kZero, Hex("02 00 00 00"), SectionOf(list.items[0]), SectionOf(list.items[1])});

    // The description is a reply field that no constructor accepts, so it is assigned afterwards.
    // The rows below capture this object and the list by reference and copy them on the heap when
    // called, so both must stay alive until ExpectBodies returns.
    CZTCHGetChannelInfoFunc info(kChannel);
    info.channelInfo = channel;

    // Fields of the request direction stay off the reply, whatever they hold.
    ExpectBodies({
        {"close: the result alone", Make<CZTCHCloseFunc>(kChannel), 0, kZero},
        {"get info: a new description", Make<CZTCHGetChannelInfoFunc>(kChannel), 0, Cat({kZero, newChannel})},
        {"get info: the description", [&] { return std::unique_ptr<CZTFunc>(new CZTCHGetChannelInfoFunc(info)); }, 0,
         Cat({kZero, SectionOf(channel)})},
        {"member list: the members", [&] { return std::unique_ptr<CZTFunc>(new CZTCHGetMemberInfoListFunc(list)); }, 0,
         listBody},
        {"change info", Make<CZTCHChangeChannelInfoFunc>(kChannel, channel), 0, kZero},
        {"change my info", Make<CZTCHChangeMyInfoFunc>(kChannel, member), 0, kZero},
        {"invite", Make<CZTCHInviteUserFunc>(kChannel, u"a", u"b"), 0, kZero},
        {"ban", Make<CZTCHBanUserFunc>(kChannel, 5u), 0, kZero},
        {"message", Make<CZTCHSendChannelMessageFunc>(kChannel, message), 0, kZero},
    });
}

TEST(ChannelCalls, ValueConstructorsCopyTheWholeRecord) {
    auto channel = Filled<CZTClientChannelInfo>(31);
    // Status and owner process are overwritten with known values that differ from the defaults of
    // a new description (4 and 0). A constructor that left either one out would then fail the
    // checks below.
    channel.status = kRoomEstablished;
    channel.ownerProcess = 4321;
    const CZTCHChangeChannelInfoFunc change(kChannel, channel);
    EXPECT_EQ(change.requestKey, kChannel);
    EXPECT_TRUE(change.channelInfo == channel);
    EXPECT_EQ(change.channelInfo.status, uint32_t(kRoomEstablished));
    EXPECT_EQ(change.channelInfo.ownerProcess, 4321u);

    // Without arguments, both calls that hold a description start as not connected, whether it
    // belongs to their reply or to their request.
    EXPECT_EQ(CZTCHGetChannelInfoFunc().channelInfo.status, uint32_t(kRoomNotConnected));
    EXPECT_EQ(CZTCHChangeChannelInfoFunc().channelInfo.status, uint32_t(kRoomNotConnected));
}

TEST(ChannelCalls, OwnMemberRecordTravelsInTheRequestOnly) {
    const auto member = Filled<CZTChannelMemberInfo>(41);
    CZTCHChangeMyInfoFunc sent(kChannel, member);

    CZTCHChangeMyInfoFunc received;
    // Round trip in the request direction: the receiver starts from defaults, so both the key and
    // the member can only have come from the bytes.
    DecodeBody(received, 1, BodyOf(sent, 1));
    EXPECT_EQ(received.requestKey, kChannel);
    EXPECT_TRUE(received.member == member);

    // A reply reads the result and leaves the record alone.
    CZTCHChangeMyInfoFunc answered(kChannel, member);
    // The body is just the result word, 7 with its lowest byte first. Were the member part of the
    // reply, these four bytes would not be enough to fill it.
    DecodeBody(answered, 0, Hex("07 00 00 00"));
    EXPECT_EQ(answered.replyResult, 7u);
    EXPECT_TRUE(answered.member == member);
}

TEST(ChannelCalls, InvitationTextsReadCut) {
    // 3000 units exceed the 2048 capacity of the invitation text. A fixed string keeps at most one
    // unit less than its capacity, so 2047 remain.
    const std::u16string longText = Units(3000);
    CZTCHInviteUserFunc call;
    DecodeBody(call, 1, Cat({kChannelKey, WireText(u"a;b"), WireText(longText)}));
    EXPECT_EQ(call.requestKey, kChannel);
    EXPECT_EQ(call.invitees.view(), u"a;b");
    EXPECT_EQ(call.invitationText.view(), longText.substr(0, 2047));

    // Invitees cut at 1023; the text after them still reads from its own bytes.
    const std::u16string longInvitees = Units(1500);
    // The same call object is decoded again, so the new values must fully replace the old ones:
    // the 2047 units kept before give way to the two of "hi". Of the 1500 invitee units 1023 are
    // kept, yet the reader must still move past the other 477, or the second text would start in
    // the middle of the first.
    DecodeBody(call, 1, Cat({kChannelKey, WireText(longInvitees), WireText(u"hi")}));
    EXPECT_EQ(call.invitees.view(), longInvitees.substr(0, 1023));
    EXPECT_EQ(call.invitationText.view(), u"hi");

    // Built from over-long texts, the call keeps and sends what fits.
    const CZTCHInviteUserFunc built(kChannel, longInvitees.c_str(), longText.c_str());
    // The constructor cuts at the same limits as reading does, 1023 and 2047 units, so a call
    // built locally holds the same texts as one decoded from the full-length bytes.
    EXPECT_EQ(built.invitees.view(), longInvitees.substr(0, 1023));
    EXPECT_EQ(built.invitationText.view(), longText.substr(0, 2047));
}

}  // namespace
