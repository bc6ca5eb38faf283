// The note web client against a loopback note service: the request each operation sends, how the
// replies become records and counters, and how failures leave their code and text.
#include "client/note_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "client/note_records.h"
#include "client/note_service_testing.h"
#include "config/config_testing.h"
#include "config/locale_manager.h"
#include "platform/http.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

// Every request goes to this path unless a test switches on pagedPaths, so a reply scripted here
// serves whatever operation comes next.
constexpr char kPath[] = "/ajax/default.aspx";

// The query formats of the built-in note table.
std::u16string Template(int32_t index) {
    // Cuts the base URL off the full URL by length, which works because GetUrl puts the base in
    // front. What is left is the real query format, so the tests check the built-in table while
    // the requests go to the loopback peer.
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const RegionInfo* region = locales.FindRegionInfo(CZTLocaleManager::kDefaultLocale, CZTLocaleManager::kDefaultRegion);
    return region->noteUrls.GetUrl(index).substr(region->noteUrls.GetBaseUrl().size());
}

using qtest::NoteGroup;
using qtest::NoteItem;
using qtest::NoteReply;

// One note as the service writes it. The values are strings, so a test can put in a cut date or an
// odd "true"; the defaults make a valid note.
struct NoteXml {
    std::string id = "77", type = "1", date = "2026-12-15 08:09:10", read = "True", message = "hi",
                to = "bob", from = "alice";
    // The bare fields, for the one-note reply, whose info group holds them directly. Xml wraps
    // them in a group of their own, as a list needs to keep its notes apart.
    std::string Fields() const {
        return NoteItem("oidNoteSN", id) + NoteItem("Type", type) + NoteItem("SubType", "3") + NoteItem("dateCreate", date) +
                              NoteItem("IsRead", read) + NoteItem("IsSend", "False") + NoteItem("Message", message) +
                              NoteItem("Argument", "arg") + NoteItem("CharacterIDFrom", from) +
                              NoteItem("maskGameCodeFrom", "66049") + NoteItem("oidCharacterSNFrom", "5") +
                              NoteItem("CharacterIDTo", to) + NoteItem("maskGameCodeTo", "66050") +
                              NoteItem("oidCharacterSNTo", "6") + NoteItem("n4UnreadNoteCount", "4");
    }
    std::string Xml() const { return NoteGroup("n", Fields()); }
};

// Builds a reply with notes numbered from 1 to `count`, each page starting at 1 again. `total` is
// written as given, so -1 stands for a service that states no usable total.
std::string NotePage(const char* box, int count, int total) {
    std::string notes;
    for (int i = 0; i < count; ++i) {
        NoteXml n;
        n.id = std::to_string(i + 1);
        notes += n.Xml();
    }
    return NoteReply(0, NoteGroup(std::string(box) + "_GetList", notes) +
                        NoteGroup(std::string(box) + "_GetParam", NoteItem("TotalRowCount", std::to_string(total))));
}

// English texts, in a region with a note service of its own.
class NoteSystemTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        SetPair(0x200, 200);
        // One test compares the whole Cookie header, so no cookie may be left from an earlier
        // test.
        plat::ClearUrlCookies();
        // The path is worked out each time a URL is asked for, so a test may flip pagedPaths
        // halfway and the next request follows it.
        notes.SetUrlSource([this](int32_t index) { return plat::Widen(peer.Url(PathOf(index))) + Template(index); });
        // Answers what no test has scripted: code 0 and no data. A scripted reply stays in force
        // for its path until the next Script call replaces it; the page-limit test gets 40 answers
        // from one.
        peer.ScriptDefault({200, {}, NoteReply(0)});
    }
    // Each list page may go to a path of its own, so that a test can give pages different replies.
    std::string PathOf(int32_t index) {
        // Index 2 is the entry the box lists use. The number counts the URLs asked for, not the
        // page in the query, so it matches only while the client asks for one URL per page. A test
        // sets `pages` back to 0 before each listing.
        if (index == 2 && pagedPaths) return "/page" + std::to_string(++pages);
        return kPath;
    }
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const auto& r : peer.Requests()) out.push_back(r.target);
        return out;
    }
    std::string Target(const std::string& query) const { return std::string(kPath) + query; }

    qpeer::HttpPeer peer;
    // `notes` reads this through its lambda at each call, so changing `auth` in a test acts at
    // once. It is declared before `notes` and therefore outlives it.
    PrimaryAuthState auth{true, u"QS-note-passport"};
    CBqNoteSystem notes{[this] { return auth; }};
    bool pagedPaths = false;
    int pages = 0;
    const std::u16string passport = u"QS-note-passport";
};

TEST_F(NoteSystemTest, CountersAreReadOncePerSignIn) {
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("GetNoteUserInfo_GetInfo",
                                                 NoteItem("SendNoteBoxTotalCount", "3") + NoteItem("ReceivedNoteBoxTotalCount", "9") +
                                                     NoteItem("KeepNoteBoxTotalCount", "2") +
                                                     NoteItem("ReceivedNoteBoxUnReadCount", "4") +
                                                     NoteItem("RejectedUserTotalCount", "1")))});
    auth.signedIn = false;
    EXPECT_EQ(notes.GetUnreadNoteCount(), 0);  // not signed in: nothing is asked
    EXPECT_TRUE(peer.Requests().empty());

    auth.signedIn = true;
    EXPECT_EQ(notes.GetUnreadNoteCount(), 4);
    EXPECT_EQ(notes.GetUnreadNoteCount(), 4);  // loaded: answered without a request
    const CBqNoteSystem::Counters c = notes.counters();
    EXPECT_TRUE(c.loaded);
    EXPECT_EQ(c.sent, 3);
    EXPECT_EQ(c.received, 9);
    EXPECT_EQ(c.kept, 2);
    EXPECT_EQ(c.rejected, 1);
    // One request for three calls: the signed-out call sent none and the last one was answered
    // from the counters held.
    ASSERT_EQ(Targets(), std::vector<std::string>{Target("?_vb=GetNoteUserInfo&_cs=0")});
    EXPECT_EQ(peer.Requests()[0].Header("Cookie"), "BQS=QS-note-passport");  // the passport goes there only

    // Reset drops the counters but keeps the URL source, so the next count goes to the peer again
    // and makes the second request.
    notes.Reset();
    EXPECT_FALSE(notes.counters().loaded);
    EXPECT_EQ(notes.GetUnreadNoteCount(), 4);
    EXPECT_EQ(peer.Requests().size(), 2u);
}

TEST_F(NoteSystemTest, ABoxPageBecomesRecords) {
    NoteXml plain;
    // Two layers are undone here: reading the XML turns "&amp;lt;" into "&lt;", and unescaping the
    // note text turns that into the plain sign. The doubled backslash ends as one.
    plain.message = "a &amp;lt;b&amp;gt; &amp;amp; c\\\\d";  // the service's escapes, inside XML
    // Semicolons part the names. The empty names at the start, in the middle and at the end give
    // no recipient, so two are left.
    plain.to = ";bob;;carol;";
    // The fraction of a second is ignored: the time still reads 08:09:10.
    plain.date = "2026-12-15 08:09:10.123";
    NoteXml clan;
    clan.type = "7";
    clan.read = "true";
    clan.message = "Join us%$#@!Knights$#%12$#%Arthur";
    clan.date = "2026-12-15";
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("GetSendNoteList_GetList", plain.Xml() + clan.Xml()) +
                                             NoteGroup("GetSendNoteList_GetParam", NoteItem("TotalRowCount", "2")))});
    std::vector<CZTNoteInfo2> list(3);  // emptied first
    ASSERT_EQ(notes.GetNoteList(passport, kNoteBoxSent, list), 1);
    EXPECT_EQ(Targets(), std::vector<std::string>{Target("?_vb=GetSendNoteList&_cs=0&ps=50&pn=1")});
    ASSERT_EQ(list.size(), 2u);

    const CZTNoteInfo2& n = list[0];
    EXPECT_EQ(n.noteNumber, 77u);
    EXPECT_EQ(n.type, 1u);
    EXPECT_EQ(n.subType, 3u);
    EXPECT_EQ(n.readFlag, 1);
    EXPECT_EQ(n.sentFlag, 0);
    EXPECT_EQ(n.createTime.wYear, 2026);
    EXPECT_EQ(n.createTime.wMonth, 12);
    EXPECT_EQ(n.createTime.wDay, 15);
    EXPECT_EQ(n.createTime.wHour, 8);
    EXPECT_EQ(n.createTime.wMinute, 9);
    EXPECT_EQ(n.createTime.wSecond, 10);
    EXPECT_EQ(n.message.view(), u"a <b> & c\\d");
    EXPECT_EQ(n.argument.view(), u"arg");
    EXPECT_EQ(n.sender.characterId.view(), u"alice");
    EXPECT_EQ(n.sender.gameCode, 66049u);
    EXPECT_EQ(n.sender.characterNumber, 5u);
    ASSERT_EQ(n.recipients.size(), 2u);
    EXPECT_EQ(n.recipients[0].characterId.view(), u"bob");
    EXPECT_EQ(n.recipients[1].characterId.view(), u"carol");
    // The reply has one game code and one character number for all the names, so each recipient
    // gets the same pair.
    EXPECT_EQ(n.recipients[1].gameCode, 66050u);
    EXPECT_EQ(n.recipients[1].characterNumber, 6u);

    const CZTNoteInfo2& c = list[1];
    EXPECT_EQ(c.readFlag, 0);  // only "True" reads as read
    EXPECT_EQ(c.createTime.wYear, 0);  // a date cut short is no date
    EXPECT_NE(c.message.view(), u"Join us%$#@!Knights$#%12$#%Arthur");  // the clan block is laid out
    EXPECT_EQ(c.message.view().substr(0, 7), u"Join us");

    std::vector<CZTNoteInfo2> other(1);
    // The box is refused before any request, yet the list is emptied all the same, so a caller
    // can't take old notes for a result.
    EXPECT_EQ(notes.GetNoteList(passport, 2, other), 0);  // not a box of the service
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(NoteSystemTest, PagingEndsAtTheTotalOrAShortPage) {
    pagedPaths = true;
    // Reading stops once the notes held reach the stated total, or on a page of fewer than 50.
    // With total 60, page 1 gives 50, so page 2 is asked for; 100 is past 60, so the third
    // scripted page stays unread, and the extra notes are kept. With total -1, 50 is already
    // enough after page 1. With 120, the pages give 50, 100 and 120.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> pages;  // (notes on the page, total it states)
        std::size_t requests, notes;
    } cases[] = {
        {"an empty box", {{0, 0}}, 1, 0},
        {"exactly one full page", {{50, 50}}, 1, 50},
        {"a service whose total the pages overshoot", {{50, 60}, {50, 60}, {50, 60}}, 2, 100},
        {"full pages without a total", {{50, -1}, {50, -1}}, 1, 50},
        {"three pages", {{50, 120}, {50, 120}, {20, 120}}, 3, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pages = 0;
        // The peer keeps the requests of the whole test, so each case counts only those after this
        // point.
        const std::size_t before = peer.Requests().size();
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            peer.Script("/page" + std::to_string(i + 1),
                        {200, {}, NotePage("GetKeepNoteList", c.pages[i].first, c.pages[i].second)});
        }
        std::vector<CZTNoteInfo2> list;
        EXPECT_EQ(notes.GetNoteList(passport, kNoteBoxKeep, list), 1);
        EXPECT_EQ(list.size(), c.notes);
        EXPECT_EQ(peer.Requests().size() - before, c.requests);
    }
    EXPECT_EQ(peer.Requests().back().target, "/page3?_vb=GetKeepNoteList&_cs=0&ps=50&pn=3");

    // A service that keeps sending full pages of a huge box is read up to the page limit.
    pagedPaths = false;
    // The total would take 20000 pages, so only kMaxPages ends the loop, after 40 requests. The
    // same page comes back each time, and the 2000 entries repeat the numbers 1 to 50: the list
    // doesn't drop duplicates.
    peer.Script(kPath, {200, {}, NotePage("GetKeepNoteList", 50, 1000000)});
    const std::size_t before = peer.Requests().size();
    std::vector<CZTNoteInfo2> endless;
    EXPECT_EQ(notes.GetNoteList(passport, kNoteBoxKeep, endless), 1);
    EXPECT_EQ(peer.Requests().size() - before, std::size_t(CBqNoteSystem::kMaxPages));
    EXPECT_EQ(endless.size(), std::size_t(CBqNoteSystem::kMaxPages) * 50);
    pagedPaths = true;

    // A failing page keeps the notes of the pages before it.
    pages = 0;
    // The total of 90 is above the 50 notes of this page, which makes the client go on to page 2,
    // where the error waits.
    peer.Script("/page1", {200, {}, NotePage("GetKeepNoteList", 50, 90)});
    peer.Script("/page2", {200, {}, NoteReply(32011)});
    std::vector<CZTNoteInfo2> list;
    EXPECT_EQ(notes.GetNoteList(passport, kNoteBoxKeep, list), 0);
    EXPECT_EQ(list.size(), 50u);
    EXPECT_EQ(notes.lastErrorCode(), 32011);
}

TEST_F(NoteSystemTest, OneNoteAndTheActionsOnIt) {
    NoteXml one;
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("GetNoteInfo_GetInfo", one.Fields()))});
    CZTNoteInfo2 note;
    note.noteNumber = 77;
    // The reply has no such field. The value must survive, so the client has to fill in the
    // caller's record and not replace it with a new one.
    note.thirdText = u"kept";
    ASSERT_EQ(notes.GetNoteInfo(passport, note, true), 1);
    EXPECT_EQ(note.message.view(), u"hi");
    EXPECT_EQ(note.thirdText.view(), u"kept");
    // The count comes from n4UnreadNoteCount in the note's own reply. It also marks the counters
    // as loaded, although GetNoteUserInfo was not asked.
    EXPECT_EQ(notes.counters().unread, 4);
    EXPECT_TRUE(notes.counters().loaded);

    peer.Script(kPath, {200, {}, NoteReply(0)});
    EXPECT_EQ(notes.GetNoteInfo(passport, note, false), 0);  // no note in the reply: a clean failure
    EXPECT_EQ(notes.lastErrorText(), u"r.GetNoteInfo_GetInfo not exist!");
    EXPECT_EQ(note.message.view(), u"hi");
    // Note numbers are unsigned in the records, but this request writes them as signed 32-bit
    // values: 0xFFFFFFFE goes out as -2. CreateReport writes its number unsigned.
    EXPECT_EQ(notes.RemoveNote(passport, 0xFFFFFFFE), 1);
    EXPECT_EQ(notes.MoveNoteToKeepNote(passport, 78), 1);
    EXPECT_EQ(Targets(), (std::vector<std::string>{Target("?_vb=GetNoteInfo&_cs=0&nts=77&rcu=1"),
                                                   Target("?_vb=GetNoteInfo&_cs=0&nts=77&rcu=0"),
                                                   Target("?_vb=RemoveNote&_cs=0&nts=-2"),
                                                   Target("?_vb=MoveNoteToKeepNote&_cs=0&nts=78")}));
}

TEST_F(NoteSystemTest, SendingEscapesEveryTextAndListsFailedRecipients) {
    CZTNoteInfo2 note;
    // 0x10203 is 65536 + 512 + 3, the 66051 sent as gc. The sender's number 5 is not part of the
    // request.
    note.sender = CZTCharacter(0x10203, u"al&ice", u"", 5);
    note.recipients = {CZTCharacter(0, u"bob", u"", 0), CZTCharacter(0, u"c d", u"", 0)};
    note.type = 1;
    note.subType = 2;
    // The message is escaped twice, first as note text and then as a query value: the less-than
    // sign becomes "&lt;" and then "%26lt%3B", and the backslash is doubled before it becomes
    // "%5C%5C".
    note.message = u"<x>&y\\";
    note.argument = u"a=b";
    note.thirdText = u"?";
    // The service's code is 0 here, yet one recipient failed. SendNote must then return 0 while
    // lastErrorCode stays 0, so a caller has to go by the return value and the text, not by the
    // code.
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("SendNote_FailList2",
                                                 NoteGroup("f", NoteItem("CharacterID", "bob") + NoteItem("ErrorCode", "32001"))))});
    EXPECT_EQ(notes.SendNote(passport, note), 0);
    EXPECT_EQ(notes.lastErrorCode(), 0);
    EXPECT_EQ(notes.lastErrorText(), u"The following user(s) failed to receive your note.\n\nbob\t:This User has "
                                     u"selected to not receive notes(32001)");
    ASSERT_EQ(Targets(), std::vector<std::string>{Target(
                             "?_vb=SendNote2&_cs=0&gc=66051&cif=al%26ice&cit=bob%3Bc%20d&nt=1&nst=2"
                             "&mm=%26lt%3Bx%26gt%3B%26amp%3By%5C%5C&am=a%3Db&cd=%3F")});

    // An empty list counts as success, just as a missing one does below.
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("SendNote_FailList2", ""))});
    EXPECT_EQ(notes.SendNote(passport, note), 1);
    peer.Script(kPath, {200, {}, NoteReply(0)});
    EXPECT_EQ(notes.SendNote(passport, note), 1);  // no list: everyone got it
    // Written out by hand because the pause reply needs strErrorMessage beside the code; the
    // client puts that text into its own message.
    peer.Script(kPath, {200, {}, "var r = '<r><i name=\"ErrorInfo\">" + NoteItem("n4ErrorCode", "31509") +
                                     NoteItem("strErrorMessage", "until noon") + "</i></r>';"});
    EXPECT_EQ(notes.SendNote(passport, note), 0);
    EXPECT_EQ(notes.lastErrorCode(), 31509);
    EXPECT_EQ(notes.lastErrorText(), u"Unable to Send Note.( ~ until noon )");
}

TEST_F(NoteSystemTest, ALongMessageIsCutBetweenWholeCharacters) {
    CZTNoteInfo2 note;
    note.recipients = {CZTCharacter(0, u"bob", u"", 0)};
    // The length of the whole URL with an empty message, the other fields being those of a default
    // note to bob. 2047 less this is the room a message has.
    const std::size_t fixed = plat::Widen(peer.Url(kPath)).size() +
                              std::u16string(u"?_vb=SendNote2&_cs=0&gc=0&cif=&cit=bob&nt=0&nst=0&mm=&am=&cd=").size();
    // Takes the message out of the last request. The search for "&am=" is sound because an
    // ampersand inside the message would be sent as "%26".
    const auto sentMessage = [&]() {
        const std::string target = peer.Requests().back().target;
        const std::size_t from = target.find("&mm=") + 4;
        return target.substr(from, target.find("&am=") - from);
    };

    // An x is not escaped and takes one unit, so the URL is exactly 2047 long, the most that
    // kUrlLimit allows.
    std::u16string exact(2047 - fixed, u'x');
    note.message.Assign(std::u16string_view(exact));
    ASSERT_EQ(notes.SendNote(passport, note), 1);
    EXPECT_EQ(sentMessage(), plat::Narrow(exact));  // 2047 units go as they are

    // One unit more, and the last character is an escape: the whole "%C3%A9" goes.
    std::u16string straddle(2047 - fixed - 5, u'x');
    // This character takes six units as "%C3%A9", and 2047 - 5 + 6 is 2048, one too many. Cutting
    // a single unit would leave a broken "%C3%A".
    straddle += u"\u00E9";
    note.message.Assign(std::u16string_view(straddle));
    ASSERT_EQ(notes.SendNote(passport, note), 1);
    EXPECT_EQ(sentMessage(), std::string(2047 - fixed - 5, 'x'));

    // A message of 2047 two-byte characters: what goes is whole characters, below the limit.
    note.message.Assign(std::u16string(2047, u'\u00E9'));
    ASSERT_EQ(notes.SendNote(passport, note), 1);
    EXPECT_LT(peer.Requests().back().target.size() + std::string("http://").size() + peer.HostPort().size(), 2048u);
    // Each character is six units long, so a remainder would mean that an escape was cut in two.
    EXPECT_EQ(sentMessage().size() % 6, 0u);

    // Other texts so long that no message could make room: nothing is sent.
    note.message = u"m";
    // 255 of these escape to 1530 units, and the two fields together to 3060, which is over the
    // limit even with an empty message. Only the message may be shortened, so the send has to
    // fail.
    note.argument.Assign(std::u16string(255, u'\u00E9'));
    note.thirdText.Assign(std::u16string(255, u'\u00E9'));
    const std::size_t before = peer.Requests().size();
    EXPECT_EQ(notes.SendNote(passport, note), 0);
    EXPECT_EQ(peer.Requests().size(), before);
}

TEST_F(NoteSystemTest, TheBlockListAndReports) {
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("GetRejectedUserList_GetList",
                                                 NoteGroup("u", NoteItem("maskGameCode", "66049") + NoteItem("oidCharacterSN", "12") +
                                                                NoteItem("CharacterID", "mallory") + NoteItem("Memo", "spam"))))});
    std::vector<CZTRejectedUser> users(2);
    ASSERT_EQ(notes.GetRejectedUserList(passport, users), 1);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].character.gameCode, 66049u);
    EXPECT_EQ(users[0].character.characterNumber, 12u);
    EXPECT_EQ(users[0].character.characterId.view(), u"mallory");
    EXPECT_EQ(users[0].memo.view(), u"spam");

    peer.Script(kPath, {200, {}, NoteReply(0)});
    // Unescaped, the name would add a second gc field, and the "#" of the memo would end the
    // query. The "%" must become "%25", or the service would read the memo's "%20" as a space.
    const CZTRejectedUser hostile(CZTCharacter(66049, u"x&gc=1", u"", 12), u"m%20#");
    EXPECT_EQ(notes.CreateRejectedUser(passport, hostile), 1);
    // Removing sends the character number as csb and no memo; creating sends the memo and no
    // number.
    EXPECT_EQ(notes.RemoveRejectedUser(passport, hostile), 1);
    CZTReportInfo report;
    // Above the signed 32-bit range, to show that nts is written unsigned here.
    report.noteNumber = 4000000000u;
    report.reasonCode = 3;
    report.explanation = u"rude & <loud>";
    EXPECT_EQ(notes.CreateReport(passport, report), 1);
    EXPECT_EQ(Targets(), (std::vector<std::string>{
                             Target("?_vb=GetRejectedUserList&_cs=0"),
                             Target("?_vb=CreateRejectedUser&_cs=0&gc=66049&cib=x%26gc%3D1&me=m%2520%23"),
                             Target("?_vb=RemoveRejectedUser&_cs=0&gc=66049&csb=12&cib=x%26gc%3D1"),
                             Target("?_vb=CreateReport&nts=4000000000&rrc=3&rre=rude%20%26amp%3B%20%26lt%3Bloud%26gt%3B")}));

    // Reports read their failures from SendNote_FailList, while SendNote reads SendNote_FailList2.
    peer.Script(kPath, {200, {}, NoteReply(0, NoteGroup("SendNote_FailList",
                                                 NoteGroup("f", NoteItem("CharacterID", "n1") + NoteItem("ErrorCode", "34001"))))});
    EXPECT_EQ(notes.CreateReport(passport, report), 0);
    EXPECT_NE(notes.lastErrorText().find(u"n1\t:The user was already Accused.(34001)"), std::u16string::npos);
}

TEST_F(NoteSystemTest, FailuresLeaveTheirCodeAndText) {
    // A failure without a service code leaves 0 and is told by its text alone. Code 0 without the
    // expected list fails here, unlike in SendNote, and a status of 500 fails even though its body
    // says 0.
    struct Case {
        int status;
        std::string body;
        int32_t code;
        std::u16string text;
    } cases[] = {
        {200, NoteReply(32009), 32009, u"Unknown Error [32009]"},
        {200, NoteReply(31503), 31503, u"User not found [31503]"},
        {200, NoteReply(34004), 34004, u"Invalid Accuse Info. [34004]"},
        {200, "var r = '<r><other/></r>';", 0, u"r.ErrorInfo not exist!"},
        {200, NoteReply(0), 0, u"r.GetRejectedUserList_GetList not exist!"},
        {200, "var r = '<r>" + NoteGroup("ErrorInfo", NoteItem("n4ErrorCode", "")) + "</r>';", 0,
         u"r.ErrorInfo.n4ErrorCode is not a number!"},
        {200, "<r>no quote</r>", 0, u"Can not find body"},
        {500, NoteReply(0), 0, u"ErrorCode = 0, Status Code = 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A new object for each case, so no code or text of the case before can satisfy the
        // checks.
        CBqNoteSystem fresh([this] { return auth; });
        fresh.SetUrlSource([this](int32_t index) { return plat::Widen(peer.Url(kPath)) + Template(index); });
        peer.Script(kPath, {c.status, {}, c.body});
        std::vector<CZTRejectedUser> users;
        EXPECT_EQ(fresh.GetRejectedUserList(passport, users), 0);
        EXPECT_EQ(fresh.lastErrorCode(), c.code);
        EXPECT_EQ(fresh.lastErrorText(), c.text);
    }

    CBqNoteSystem none([this] { return auth; });
    none.SetUrlSource([](int32_t) { return std::u16string(); });  // a region without a note service
    EXPECT_EQ(none.RemoveNote(passport, 1), 0);
    EXPECT_FALSE(none.lastErrorText().empty());
}

TEST_F(NoteSystemTest, ResetTakesTheNoteUrlOfTheHostProgramsIni) {
    // The override is written into this region record, which outlives the CBqNoteSystem objects,
    // so the built-in base is put back at the end.
    RegionInfo* region = Locales().GetRegionInfo();
    const std::u16string builtIn = region->noteUrls.GetBaseUrl();
    // The start is 21 units long, so the 63 units kept are that and 42 of the 80 letters.
    const std::string base = "http://notes.example/" + std::string(80, 'p');
    struct Case {
        const char* what;
        std::string ini;  // "": no file
        std::u16string base;
    } cases[] = {
        {"no file", "", builtIn},
        {"an empty value", "[Settings]\nNoteUrl=\n", builtIn},
        {"a long value, cut to 63 units", "[Settings]\nNoteUrl=" + base + "\n", plat::Widen(base.substr(0, 63))},
    };
    // The order of the cases matters: a file written by one stays for the next, and the long value
    // changes the region's base, so it comes last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.ini.empty()) Put("app/quorlink.ini", c.ini);
        // No URL source is set here, so NoteUrl answers from the locale manager's table, where the
        // override shows.
        CBqNoteSystem fresh([this] { return auth; });  // its construction resets it
        EXPECT_EQ(fresh.NoteUrl(0), c.base + u"?_vb=GetNoteUserInfo&_cs=0");
    }
    region->noteUrls.SetBaseUrl(builtIn);
}

TEST(NoteRecords, ErrorStringsAndDates) {
    // 101 is the fallback: 0, -1 and 32009 all lead to it.
    const std::pair<int32_t, uint32_t> codes[] = {{0, 101},     {31501, 102}, {31504, 103}, {31505, 104}, {31509, 114},
                                                  {32003, 105}, {32009, 101}, {32010, 111}, {32100, 119}, {34003, 117},
                                                  {-1, 101}};
    for (const auto& [code, id] : codes) EXPECT_EQ(NoteErrorStringId(code), id) << code;

    EXPECT_EQ(ParseNoteDate(u"1999/01/02T03.04.05").wSecond, 5);  // any separators
    EXPECT_EQ(ParseNoteDate(u"1999-01-02 03:04:0x").wYear, 0);    // a broken number: no date
    EXPECT_EQ(ParseNoteDate(u"").wYear, 0);
}

}  // namespace
