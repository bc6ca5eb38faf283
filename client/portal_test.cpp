// Portal addresses, the login redirect and the local folders.
#include "client/portal.h"

#include <gtest/gtest.h>

#include "client/client_object.h"
#include "config/config_testing.h"
#include "config/game_info.h"
#include "infra/constants.h"
#include "platform/testing/recording_window.h"
#include "serial/events/message_events.h"
#include "serial/events/event_factory.h"

#include <cstring>

namespace {

namespace k = quor::constants;

// Starts with the open flag at 0 and checks the constant result 1, so the page tests can compare
// addresses alone.
std::u16string Page(uint32_t kind, uint32_t userId = 0, std::u16string_view name = u"") {
    std::u16string url;
    uint32_t open = 0;
    EXPECT_EQ(BuildPortalUrl(kind, url, userId, name, open), 1);
    return url;
}

TEST(Portal, PageKinds) {
    const std::u16string user = k::kPortalUserPageHost, member = k::kPortalMemberHost, help = k::kPortalHelpHost;
    EXPECT_EQ(Page(8), user + u"/BQ/Page/Tarvo.aspx?URL=mypage/Personalinfo");
    EXPECT_EQ(Page(10), help + u"/help/page/bq.aspx?url=faq/faq");
    EXPECT_EQ(Page(11), member + u"/join/join.aspx");
    EXPECT_EQ(Page(14, 1234), user + u"/mypage/page/bqpop.aspx?url=member/profile&oidUser=1234");
    EXPECT_EQ(Page(18), member + u"/find/findpwd.aspx");
    EXPECT_EQ(Page(22), std::u16string(k::kPortalUserPageSecureHost) + u"/mypage/page/bq.aspx?url=myinfomanage/changemyinfo");
    // The characters that would end or split a query value arrive escaped: & as %26, = as %3D, the
    // space as %20 and # as %23.
    EXPECT_EQ(Page(26, 0, u"Kim&x=1 #"), user + u"/mypage/page/bqpop.aspx?url=member/profile&strBrastelName=Kim%26x%3D1%20%23");
    // Kinds without a row in the page table give the bare host, with no slash after it.
    for (uint32_t other : {0u, 12u, 19u, 20u, 99u}) EXPECT_EQ(Page(other), k::kPortalMainHost) << other;
    // The 2000 letters pass through unescaped and push the address over the limit, so its size is
    // exactly the limit.
    EXPECT_EQ(Page(26, 0, std::u16string(2000, u'n')).size(), kUrlUnits);
}

// Kind 21 has no page either and keeps its flag at 0, which shows that the flag depends on the
// kinds 19 and 20 and not on a missing page. The second call with the flag at 1 shows that it is
// not lowered.
TEST(Portal, OpenFlag) {
    for (uint32_t kind : {8u, 14u, 19u, 20u, 21u}) {
        std::u16string url;
        uint32_t open = 0;
        BuildPortalUrl(kind, url, 0, u"", open);
        EXPECT_EQ(open, kind == 19 || kind == 20 ? 1u : 0u) << kind;
        open = 1;
        BuildPortalUrl(kind, url, 0, u"", open);
        EXPECT_EQ(open, 1u) << kind;
    }
}

TEST(Portal, ClubAndGameHome) {
    CZTGuildListExInfo guilds;
    guilds.guilds.resize(2);
    guilds.guilds[0].guildKey = 0x100000007;
    guilds.guilds[0].longText = u"http://club.example/g7";
    guilds.guilds[1].guildKey = 8;  // no address of its own
    std::u16string url;
    EXPECT_EQ(GetClubUrl(0x100000007, guilds, url), 1);
    EXPECT_EQ(url, u"http://club.example/g7");
    const std::u16string fallback = std::u16string(k::kPortalClubHost) + u"/bqclub/club/";
    // The URL still holds the address from the call before, so this also shows that an old result
    // does not survive a lookup that finds nothing.
    EXPECT_EQ(GetClubUrl(7, guilds, url), 1);
    EXPECT_EQ(url, fallback) << "the low half alone is another guild";
    GetClubUrl(8, guilds, url);
    EXPECT_EQ(url, fallback);

    const auto& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    // The code is read from the game table, so the test does not depend on a particular game being
    // listed.
    const uint32_t known = GameInfo::GameTable()[1].gameCode;
    ASSERT_TRUE(games.IsKnownGame(known));
    url = u"old";
    EXPECT_EQ(GetGameHomeUrl(known, url), 1);
    EXPECT_EQ(url, games.FindGame(known).GetHomeUrl());
    uint32_t unknown = 0x7FFF0001;
    ASSERT_FALSE(games.IsKnownGame(unknown));
    EXPECT_EQ(GetGameHomeUrl(unknown, url), 0);
}

TEST(Portal, GuildMarkAddressAndFile) {
    // The low half is 0x0100000A, which is 16777226: even, so Data01, and with a top byte of 1.
    // Setting the lowest bit below makes it 16777227 and moves it to Data02.
    const uint64_t key = (uint64_t(77) << 32) | 0x0100000A;
    EXPECT_EQ(GuildMarkAddress(u"http://s.example", key), u"http://s.example/Data01/Export/GuildMark/77/1/16777226.jpg");
    EXPECT_EQ(GuildMarkAddress(u"http://s.example", key | 1), u"http://s.example/Data02/Export/GuildMark/77/1/16777227.jpg");
    // The folder is given once with a closing separator and once without, and both give a single
    // one in the path.
    EXPECT_EQ(GuildMarkFile(u"/marks/", key), u"/marks/16777226.jpg");
    EXPECT_EQ(GuildMarkFile(u"/marks", 0xFFFFFFFFu), u"/marks/-1.jpg") << "the low half as a signed number";
}

TEST(Portal, LoginRedirect) {
    const PortalUser signedIn{true, 0x1234500010000, 1, u"p+ss/w=rd"};
    std::u16string url;
    // The target has a query of its own; its ?, = and & must arrive escaped, or they would be read
    // as parameters of the login page. The game code 0x10003 is written as 65539.
    ASSERT_EQ(BuildLoginRedirectUrl(u"http://my.example/a b?x=1&y=2", url, 0x10003, signedIn), 1);
    EXPECT_EQ(url, std::u16string(k::kPortalLoginHost) +
                       u"/login/page/loginmes.aspx?redirect=http%3A%2F%2Fmy.example%2Fa%20b%3Fx%3D1%26y%3D2"
                       u"&Passport=p%2Bss%2Fw%3Drd&maskGameCode=65539");
    // Searching backwards from position 0 can match at the start alone, so this is a test of the
    // prefix.
    EXPECT_EQ(url.rfind(u"https://", 0), 0u) << "the passport travels over HTTPS only";

    struct Case {
        const char* why;
        PortalUser user;
        std::u16string target;
    };
    // Users made apart from the table: gcc takes a string built inside a nested aggregate of an
    // array for uninitialized.
    const PortalUser notSignedIn{false, 5, 1, u"p"}, noKey{true, 0, 1, u"p"}, offline{true, 5, 14, u"p"};
    // Each row breaks one condition and keeps the others valid, so a 0 points to that condition.
    // The 400 slashes grow to 1200 units when escaped, above the limit of 1023.
    const Case cases[] = {
        {"not signed in", notSignedIn, u"http://x"},
        {"no user key", noKey, u"http://x"},
        {"offline", offline, u"http://x"},
        {"no target", signedIn, u""},
        {"target too long", signedIn, std::u16string(400, u'/')},
    };
    for (const Case& c : cases) {
        // The marker is set again for each row, to show that a refusal leaves the output alone.
        url = u"unchanged";
        EXPECT_EQ(BuildLoginRedirectUrl(c.target, url, 1, c.user), 0) << c.why;
        EXPECT_EQ(url, u"unchanged") << c.why;
    }
}

class PortalFoldersTest : public qtest::ConfigTest {};

// The steps build on each other: first the file is in neither folder, then in the temporary one,
// then in both, which is what makes the order of the search visible.
TEST_F(PortalFoldersTest, LocalFileReferences) {
    const std::u16string region = GetRegionFolder();
    ASSERT_FALSE(region.empty());
    const std::string temp = plat::KnownFolderPath(plat::KnownFolder::Temp);
    std::u16string out;
    EXPECT_EQ(ResolveLocalFileReference(u"QSF:x.dat", out), 0) << "in neither folder";
    EXPECT_EQ(out, plat::Widen(temp + "/x.dat")) << "the temporary folder's path is left";

    ASSERT_TRUE(plat::WriteFileAtomic(temp + "/x.dat", "t", 1));
    EXPECT_EQ(ResolveLocalFileReference(u"QSF:x.dat", out), 1);
    EXPECT_EQ(out, plat::Widen(temp + "/x.dat"));
    ASSERT_TRUE(plat::WriteFileAtomic(plat::Narrow(region) + "/x.dat", "r", 1));
    EXPECT_EQ(ResolveLocalFileReference(u"QSF:x.dat", out), 1);
    EXPECT_EQ(out, region + u"/x.dat") << "the region folder comes first";
    EXPECT_EQ(ResolveLocalFileReference(u"QSF:a:b:x.dat", out), 1) << "the name follows the last ':'";

    // Nothing outside the two folders, and only the exact prefix.
    ASSERT_TRUE(plat::WriteFileAtomic(root() + "/secret", "s", 1));
    // The output starts as "old" and must end empty, which tells a refused name from a valid one
    // that was not found: the latter leaves the last path tried.
    for (const std::u16string& bad : std::vector<std::u16string>{u"qsf:x.dat", u"QSF:", u"QSF", u"QSF:..", u"QSF:../../secret",
                                     u"QSF:..\\..\\secret", u"QSF:" + plat::Widen(root()) + u"/secret"}) {
        out = u"old";
        EXPECT_EQ(ResolveLocalFileReference(bad, out), 0) << plat::Narrow(bad);
        EXPECT_TRUE(out.empty()) << plat::Narrow(bad);
    }
}

// Uses FindPlugRootPath because GetPlugRootPath would keep the first answer and hide the registry
// value written halfway through.
TEST_F(PortalFoldersTest, PlugRoot) {
    std::u16string programFiles;
    ASSERT_TRUE(GetProgramFilesFolder(programFiles, true));
    EXPECT_EQ(FindPlugRootPath(), programFiles + u"/Brastel/BrastelPlug");
    ASSERT_TRUE(WriteRegistryValue(plat::RegHive::LocalMachine, kPlugRegistryKey, u"RootPath", u"/opt/plug"));
    EXPECT_EQ(FindPlugRootPath(), u"/opt/plug");
}

TEST_F(PortalFoldersTest, NoteServiceCheckTellsTheFirstWindow) {
    CZTClientObject client;
    SetPair(0x200, 201);  // English texts; a region without a note service
    client.Initialize(0x10300, 0);
    // The windows return the blocks they receive through this function, which refers to the
    // client. The client is declared before them and so is destroyed after them.
    const auto release = [&](intptr_t block) { client.handedOut().Free(reinterpret_cast<void*>(block)); };
    qtest::RecordingWindow first(release), second(release);
    client.RegisterCallback(first.handle(), 0x401);
    client.RegisterCallback(second.handle(), 0x402);

    EXPECT_EQ(CheckNoteService(client, false), 0);
    ASSERT_TRUE(first.WaitFor(1, 20000));
    const auto& message = first.messages()[0];
    EXPECT_EQ(message.wParam, 0x1006u);
    // The payload size is the 32-bit number at offset 4, and the whole frame is 12 bytes longer.
    // It is copied out with memcpy, so the read does not depend on alignment.
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(message.lParam);
    uint32_t payload = 0;
    std::memcpy(&payload, frame + 4, 4);
    DecodedEvent decoded = DecodeEventFrame(EventCode(0x1006), frame, payload + 12);
    ASSERT_TRUE(decoded.accepted);
    {
        const auto& event = static_cast<CZTServerMessageEvent&>(*decoded.event);
        EXPECT_EQ(event.message.messageType, 3u);
        EXPECT_EQ(event.message.text.view(), u"You can use notes after logging in.");
    }
    EXPECT_TRUE(second.messages().empty());

    // Signed in this time, so the refusal comes from the region and brings the second text.
    EXPECT_EQ(CheckNoteService(client, true), 0);
    ASSERT_TRUE(first.WaitFor(2, 20000));
    frame = reinterpret_cast<const uint8_t*>(first.messages()[1].lParam);
    std::memcpy(&payload, frame + 4, 4);
    decoded = DecodeEventFrame(EventCode(0x1006), frame, payload + 12);
    ASSERT_TRUE(decoded.accepted);
    EXPECT_EQ(static_cast<CZTServerMessageEvent&>(*decoded.event).message.text.view(), u"you cannot use notes");

    SetPair(1, 0);  // a region with a note service
    EXPECT_EQ(CheckNoteService(client, true), 1);
    // A short wait for a third message that must not come: a successful check tells the windows
    // nothing.
    EXPECT_FALSE(first.WaitFor(3, 20));
    EXPECT_TRUE(second.messages().empty());
}

}  // namespace
