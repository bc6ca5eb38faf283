// The block-list and note calls as a host sends them: the readiness check, the boxes a host's box
// number reads, and the texts that reach the first window.
#include "client/note_calls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "client/note_service_testing.h"
#include "client/served_client_testing.h"
#include "config/locale_manager.h"
#include "config/config_testing.h"
#include "platform/http.h"
#include "platform/testing/recording_window.h"
#include "platform/text.h"
#include "serial/events/message_events.h"
#include "testpeers/http_peer.h"

namespace {

// The URL source sends every operation but the box pages here. A reply scripted on this path keeps
// answering, whichever operation asks, until the next Script replaces it.
constexpr char kPath[] = "/ajax/default.aspx";

using qtest::NoteGroup;
using qtest::NoteItem;
using qtest::NoteReply;
// ReadNoteElement throws when a child it asks for is missing, so a usable note needs all of these.
// The n4UnreadNoteCount of -1 makes GetNoteInfo leave the counters alone.
std::string NoteFields(int id, const std::string& to) {
    return NoteItem("oidNoteSN", std::to_string(id)) + NoteItem("Type", "1") + NoteItem("SubType", "0") +
                          NoteItem("dateCreate", "2026-12-16 09:00:00") + NoteItem("IsRead", "False") +
                          NoteItem("IsSend", "False") + NoteItem("Message", "m" + std::to_string(id)) + NoteItem("Argument", "") +
                          NoteItem("CharacterIDFrom", "alice") + NoteItem("maskGameCodeFrom", "1") +
                          NoteItem("oidCharacterSNFrom", "1") + NoteItem("CharacterIDTo", to) + NoteItem("maskGameCodeTo", "1") +
                          NoteItem("oidCharacterSNTo", "2") + NoteItem("n4UnreadNoteCount", "-1");
}
std::string Note(int id, const std::string& to) { return NoteGroup("n", NoteFields(id, to)); }
// `box` is the operation's name. The two suffixes give the group names that kBoxes looks for: the
// notes, and the total that decides whether another page is asked for.
std::string BoxReply(const std::string& box, const std::string& notes, int total) {
    return NoteReply(0, NoteGroup(box + "_GetList", notes) + NoteGroup(box + "_GetParam", NoteItem("TotalRowCount", std::to_string(total))));
}

// English texts in a region with a note service; each box page goes to a path of its own.
class NoteCallsTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // The client is made at the first call, before a host names its pair.
        client = std::make_unique<CZTClientObject>(qtest::FastClientTiming());
        SetPair(0x200, 200);
        plat::ClearUrlCookies();
        // Result 0 without a payload is enough for the operations that go through Simple, and for
        // a sent note, whose fail list may be absent. A listing needs its group and has to be
        // scripted.
        peer.ScriptDefault({200, {}, NoteReply(0)});
        client->SetServiceProgramPath(plat::Widen(root() + "/no-such-program"));  // nothing may go to a service
        // Only the base address is swapped for the loopback peer's; the rest of the region's own
        // URL stays, so the expected targets check the real formats. Index 2 is the box listing.
        // It gets /page1, /page2 and so on, one for each time the address is asked for, which lets
        // a test script a different reply for each page.
        client->noteSystem().SetUrlSource([this](int32_t index) {
            const std::string path = index == 2 ? "/page" + std::to_string(++pages) : kPath;
            return plat::Widen(peer.Url(path)) + Locales().GetNoteUrl(0x200, 200, index).substr(baseUnits);
        });
        client->Initialize(0x10300, 0);
        client->RegisterCallback(window.handle(), 0x401);
    }
    void TearDown() override {
        windowHolder.reset();  // hands the posted copies back to the client first
        client.reset();
        ConfigTest::TearDown();
    }
    // The passport given here is what the service receives as the value of the BQS cookie.
    void SignIn() { client->ownData().SetPrimaryAuth(PrimaryAuthState{true, u"QS-notes"}); }
    // CallZTFunc returns 1 even for a call that is answered with 0, so the answer itself is read
    // from replyResult.
    uint32_t Run(CZTFunc& call) {
        EXPECT_EQ(client->CallZTFunc(call), 1);
        return call.replyResult;
    }
    // The text of the window's message `index`, which must be of event `code`.
    std::u16string Posted(std::size_t index, uint32_t code) {
        // Messages are counted from the start of the test and not from the last call, so each
        // further check uses the next index. The wait allows for a post that arrives after the
        // call has returned.
        if (!window.WaitFor(index + 1, 20000)) return u"<nothing posted>";
        const plat::HostMessage& m = window.messages()[index];
        EXPECT_EQ(m.wParam, code);
        const DecodedEvent decoded = qtest::DecodePosted(m);
        if (!decoded.accepted) return u"<undecodable>";
        // Any code but 0x1006 is taken for a custom message. Pass only 0x1006 or 0x1007, or the
        // cast would name the wrong event type.
        const CZTMessageData& data = code == 0x1006 ? static_cast<const CZTServerMessageEvent&>(*decoded.event).message
                                                    : static_cast<const CZTCustomMessageEvent&>(*decoded.event).message;
        return std::u16string(data.text.view());
    }

    qpeer::HttpPeer peer;
    // The length of the base address for the same pair that SetUp selects. Cutting at another
    // region's length would leave a broken query.
    const std::size_t baseUnits = Locales().GetRegionInfo(0x200, 200)->noteUrls.GetBaseUrl().size();
    int pages = 0;
    std::unique_ptr<CZTClientObject> client;
    // This must stay declared before `window`, whose initializer assigns it: members are
    // initialized in declaration order. The window's callback frees blocks through `client`, so
    // the window also has to go before the client does.
    std::unique_ptr<qtest::RecordingWindow> windowHolder;
    qtest::RecordingWindow& window = *(windowHolder = std::make_unique<qtest::RecordingWindow>(
                                           [this](intptr_t block) { client->handedOut().Free(reinterpret_cast<void*>(block)); }));
};

TEST_F(NoteCallsTest, NothingIsAskedBeforeTheSignIn) {
    CZTGetRejectedUserListFunc list;
    EXPECT_EQ(Run(list), 0u);
    EXPECT_EQ(Posted(0, 0x1006), u"You can use notes after logging in.");
    // Signed out, the count still answers 1, with the zero the counters start from. It posts
    // nothing either: the next message, index 1, belongs to the remove below.
    CZTGetCountFunc count(2);
    EXPECT_EQ(Run(count), 1u);  // the count asks nobody while signed out
    EXPECT_EQ(count.count, 0u);
    EXPECT_TRUE(peer.Requests().empty());

    SignIn();
    // The sign-in now passes, so the missing note service is what stops the call, and the text is
    // a different one.
    SetPair(0x200, 201);  // a region without a note service
    CZTProcessNoteFunc remove(kNoteActionRemove, 5);
    EXPECT_EQ(Run(remove), 0u);
    EXPECT_EQ(Posted(1, 0x1006), u"you cannot use notes");
    EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(NoteCallsTest, BoxTwoListsTheReceivedThenTheSentNotes) {
    SignIn();
    // Two notes are fewer than a full page of 50, so each box ends after one request: the received
    // notes take /page1 and the sent ones /page2.
    peer.Script("/page1", {200, {}, BoxReply("GetReceivedNoteList", Note(1, "me") + Note(2, "me"), 2)});
    peer.Script("/page2", {200, {}, BoxReply("GetSendNoteList", Note(3, "bob;carol"), 1)});
    CZTGetNoteBoxFunc box;
    box.notes.resize(4);  // emptied first
    ASSERT_EQ(Run(box), 1u);
    ASSERT_EQ(box.notes.size(), 3u);
    EXPECT_EQ(box.notes[0].noteNumber, 1u);
    EXPECT_EQ(box.notes[1].noteNumber, 2u);
    EXPECT_EQ(box.notes[2].noteNumber, 3u);
    EXPECT_EQ(box.notes[2].recipients.view(), u"bob;carol");  // the older form joins them
    EXPECT_EQ(box.notes[2].message.view(), u"m3");
    const std::vector<qpeer::HttpLoggedRequest> sent = peer.Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/page1?_vb=GetReceivedNoteList&_cs=0&ps=50&pn=1");
    EXPECT_EQ(sent[1].target, "/page2?_vb=GetSendNoteList&_cs=0&ps=50&pn=1");
    EXPECT_EQ(sent[1].Header("Cookie"), "BQS=QS-notes");

    // The third listing of this test, hence /page3. The newer form keeps the recipients as a list
    // where the older one joins them.
    peer.Script("/page3", {200, {}, BoxReply("GetKeepNoteList", Note(9, "x"), 1)});
    CZTGetNoteBox2Func kept(kNoteBoxKept, kWholeNoteBox, 0);
    ASSERT_EQ(Run(kept), 1u);
    ASSERT_EQ(kept.notes.size(), 1u);
    EXPECT_EQ(kept.notes[0].recipients.size(), 1u);

    // Neither box 5 nor action 3 is known. Both answer 0 without a request, so the peer's count
    // stays at three, and the window is told nothing.
    CZTGetNoteBoxFunc other(5, kWholeNoteBox);
    EXPECT_EQ(Run(other), 0u);
    CZTProcessNoteFunc unknown(3, 9);
    EXPECT_EQ(Run(unknown), 0u);
    EXPECT_EQ(peer.Requests().size(), 3u);
    EXPECT_TRUE(window.messages().empty());
}

TEST_F(NoteCallsTest, AFailureShowsItsText) {
    SignIn();
    peer.Script(kPath, {200, {}, NoteReply(32011)});
    CZTProcessNoteFunc remove(kNoteActionRemove, 5);
    EXPECT_EQ(Run(remove), 0u);
    EXPECT_EQ(Posted(0, 0x1006), u"Unable to remove the note. [32011]");
    // The text follows from the error code and not from the operation: 32011 is string 112 for a
    // block as well, so it speaks of removing a note.
    CZTAppendRejectedUserFunc add(CZTRejectedUser(CZTCharacter(1, u"mallory", u"", 2), u"memo"));
    EXPECT_EQ(Run(add), 0u);
    EXPECT_EQ(Posted(1, 0x1006), u"Unable to remove the note. [32011]");
    CZTSendAccuseNoteMsgFunc report(1, u"rude", 5);
    EXPECT_EQ(Run(report), 0u);
    EXPECT_EQ(Posted(2, 0x1007), u"Unable to remove the note. [32011]");  // reports tell as custom messages

    // From here on the same path answers 0. The accusation reports its success, while the unblock
    // and the keep succeed silently.
    peer.Script(kPath, {200, {}, NoteReply(0)});
    EXPECT_EQ(Run(report), 1u);
    EXPECT_EQ(Posted(3, 0x1007), u"Accusation succeeded.");
    CZTRemoveRejectedUserFunc unblock(CZTCharacter(1, u"mallory", u"", 2), u"");
    EXPECT_EQ(Run(unblock), 1u);
    CZTProcessNoteFunc keep(kNoteActionKeep, 5);
    EXPECT_EQ(Run(keep), 1u);
    // Four messages have arrived so far, indexes 0 to 3. A fifth could only come from the unblock
    // or the keep.
    EXPECT_FALSE(window.WaitFor(5, 20));
    const std::vector<qpeer::HttpLoggedRequest> sent = peer.Requests();
    ASSERT_EQ(sent.size(), 6u);
    // The requests in order are remove, block, two reports, unblock, keep. The block sends name
    // and memo but not the character number 2, which only the unblock sends, as csb.
    EXPECT_EQ(sent[1].target, std::string(kPath) + "?_vb=CreateRejectedUser&_cs=0&gc=1&cib=mallory&me=memo");
    EXPECT_EQ(sent[4].target, std::string(kPath) + "?_vb=RemoveRejectedUser&_cs=0&gc=1&csb=2&cib=mallory");
    EXPECT_EQ(sent[5].target, std::string(kPath) + "?_vb=MoveNoteToKeepNote&_cs=0&nts=5");
}

TEST_F(NoteCallsTest, ANoteGoesToTheWebServiceCutToSixHundredCharactersAndTellsHowItWent) {
    SignIn();
    // A type 1 note is signed with this login id. The identity below matches the call's game 1 and
    // number 4, yet cif is me01 and not Hero.
    CZTRealUserInfo own;
    own.szLoginID = u"me01";
    client->ownData().SetOwnRecord(own);
    CZTVirtualUserInfo hero;
    hero.uGameCode = 1;
    hero.uVirtualIDcode = 4;
    hero.szNickName = u"Hero";
    client->ownData().SetVirtualUsers({hero});
    // An x needs no escaping, so the 600 characters left after the cut are also 600 in the query.
    // The & on both sides of the match proves the exact length.
    const std::u16string longText(700, u'x');
    CZTSendNoteMsgFunc note(1, 0, 1, 4, u"bob;carol", longText.c_str(), u"", u"", 0);
    EXPECT_EQ(Run(note), 1u);
    EXPECT_EQ(Posted(0, 0x1007), u"Your note is sent.");
    ASSERT_EQ(peer.Requests().size(), 1u);
    const std::string target = peer.Requests()[0].target;
    EXPECT_NE(target.find("&cif=me01&cit="), std::string::npos) << target;
    EXPECT_NE(target.find("&mm=" + std::string(600, 'x') + "&"), std::string::npos) << target;

    peer.Script(kPath, {200, {}, NoteReply(32011)});
    EXPECT_EQ(Run(note), 0u);
    EXPECT_EQ(Posted(1, 0x1007), u"Unable to remove the note. [32011]");
}

TEST_F(NoteCallsTest, OneNoteAndTheCount) {
    SignIn();
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("GetNoteInfo_GetInfo", NoteFields(7, "me")))});
    // A note number in place of kWholeNoteBox fetches that one note through GetNoteInfo. It asks
    // with rcu=0, which leaves the note unread; the read action below sends the same request with
    // rcu=1.
    CZTGetNoteBox2Func one(kNoteBoxInOut, 7, 0);
    ASSERT_EQ(Run(one), 1u);
    ASSERT_EQ(one.notes.size(), 1u);
    EXPECT_EQ(one.notes[0].message.view(), u"m7");
    CZTProcessNoteFunc read(kNoteActionRead, 7);
    EXPECT_EQ(Run(read), 1u);

    // The five counters all differ, so a count of 6 can only have come from the unread one. The
    // note replies above carried -1 and loaded no counters, which is why the count has to ask.
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("GetNoteUserInfo_GetInfo",
                                                 NoteItem("SendNoteBoxTotalCount", "1") + NoteItem("ReceivedNoteBoxTotalCount", "2") +
                                                     NoteItem("KeepNoteBoxTotalCount", "3") +
                                                     NoteItem("ReceivedNoteBoxUnReadCount", "6") +
                                                     NoteItem("RejectedUserTotalCount", "0")))});
    // Kind 1 is refused before any request, so three requests remain in the log.
    CZTGetCountFunc count(2), other(1);
    EXPECT_EQ(Run(count), 1u);
    EXPECT_EQ(count.count, 6u);
    EXPECT_EQ(Run(other), 0u);
    const std::vector<qpeer::HttpLoggedRequest> sent = peer.Requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, std::string(kPath) + "?_vb=GetNoteInfo&_cs=0&nts=7&rcu=0");
    EXPECT_EQ(sent[1].target, std::string(kPath) + "?_vb=GetNoteInfo&_cs=0&nts=7&rcu=1");
    EXPECT_EQ(sent[2].target, std::string(kPath) + "?_vb=GetNoteUserInfo&_cs=0");
}

// A note under a game character goes through the service (fake_quorhost prints its sender and
// recipients as id/extra text).
class CharacterNoteTest : public qtest::ServedClientTest {};

TEST_F(CharacterNoteTest, ItIsSignedByTheUserAndAddressedToTheAccountsBehindTheNicknames) {
    auto& service = Attach(0x10300, 0, {"serve"});
    qtest::RecordingWindow window([this](intptr_t block) { client->handedOut().Free(reinterpret_cast<void*>(block)); });
    client->RegisterCallback(window.handle(), 0x401);
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    // An identity's game code carries the locale's code in its upper 16 bits, while the call names
    // only the lower part. With a locale code of 1, the call's 0x300 would match an identity of
    // 0x10300.
    const uint32_t game = uint32_t(locales.GetLocaleCode(locales.GetCurrentLocale())) << 16 | 0x300;

    CZTSendNoteMsgFunc note(2, 0, 0x300, 0, u"bob;carol", u"hi", u"", u"", 0);
    EXPECT_EQ(Answer(note), 0u);  // no identity of that game and number (0 reads as 1)
    ASSERT_TRUE(window.WaitFor(1, 20000));
    EXPECT_EQ(window.messages()[0].wParam, 0x1007u);

    CZTRealUserInfo own;
    own.szLoginID = u"me01";
    client->ownData().SetOwnRecord(own);
    CZTVirtualUserInfo hero;
    hero.uGameCode = game;
    hero.uVirtualIDcode = 1;
    hero.szNickName = u"Hero";
    client->ownData().SetVirtualUsers({hero});
    // The shared userKey ties the nickname bob to the account bob01. carol is left out on purpose,
    // to show what happens to a name the list does not know.
    client->friendCache().With([&](CZTCateFriendDllObject& list) {
        CZTRealFriendInfo real;
        real.userKey = 0x4200010000;
        real.szLoginID = u"bob01";
        list.AddRealFriend(real);
        CZTVirtualFriendInfo bob;
        bob.key = {real.userKey, {game, 1}, {game, 7}};
        bob.szNickName = u"bob";
        list.AddVirtualFriend(bob);
    });
    // The same call succeeds now that an identity with the game and number 1 exists.
    EXPECT_EQ(Answer(note), 1u);
    EXPECT_EQ(note.note.subType, 0x300u);  // a zero sub-type takes the game's
    // The service's output arrives on its own time, so it is polled. Exactly one 0x6004 also
    // proves that the refused first attempt sent nothing. bob goes out as bob01/bob, and carol
    // keeps her nickname as the id with nothing after the slash.
    EXPECT_TRUE(qtest::Eventually([&] {
        return qtest::CountOf(service, "call 0x6004 ") == 1 &&
               qtest::CountOf(service, " from=me01/Hero to=bob01/bob,carol/") == 1;
    })) << service.Output();
}

}  // namespace
