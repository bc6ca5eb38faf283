// The real Quorhost program with fake_host processes as its clients.
#include <gtest/gtest.h>

#include <string>

#include "calls/identity.h"
#include "config/path_utils.h"
#include "link/client_link.h"
#include "link/fake_host_testing.h"
#include "link/link_testing.h"
#include "platform/file_io.h"
#include "platform/named.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "serial/simple_stream.h"

namespace {

using qtest::CountOf;
using qtest::Eventually;
using qtest::Says;

class QuorhostTest : public qtest::IsolatedTest {
protected:
    // Starts Quorhost with the arguments after its name and waits until it serves `domain` (unless
    // told it will not).
    plat::Process Start(const std::string& arguments, const std::string& domain, bool serves = true) {
        auto started = plat::StartProcess(u"\"" + plat::Widen(QUORHOST_PATH) + u"\" " + plat::Widen(arguments), false);
        EXPECT_EQ(started.error, 0);
        if (serves) {
            EXPECT_TRUE(Eventually([&] { return ClientLink::ServiceRuns(plat::Widen(domain)); }));
        }
        return std::move(started.process);
    }
    static qtest::HelperProcess Client(const std::string& domain, std::vector<std::string> steps) {
        steps.insert(steps.begin(), domain);
        return qtest::HelperProcess::Start("fake_host", steps);
    }
    static std::optional<int> Ended(plat::Process& service, int boundMs = 10000) {
        if (!service.WaitForExit(boundMs)) return std::nullopt;
        return service.ExitCode();
    }
    static std::unique_ptr<plat::SharedBlock> View(const std::string& domain) {
        return plat::SharedBlock::Open(LinkNames(plat::Widen(domain)).sharedInfo, kSharedInfoSize).object;
    }
    static uint32_t AliveOf(const plat::SharedBlock& block) {
        return Word(reinterpret_cast<CZTSharedInfo*>(block.data())->alive).load();
    }
};

TEST_F(QuorhostTest, CallsRoundTripAndCallsItDoesNotServeAreNeverMadeSuccesses) {
    // The domain ends at the first blank of the command line.
    auto service = Start("-domain:qh-calls-domain ignored", "qh-calls-domain");
    CZTGetMyInfoFunc me;
    CZTGetMyGuildListExFunc guilds;
    auto client = Client("qh-calls-domain",
                         {"open", "attach", "kv-set=colour=blue", "kv-get=colour", "kv-get=size", qtest::FrameStep(me),
                          qtest::FrameStep(guilds), "code=0x801A", "code=0x1103", "code=0x9001", "code=0xA010",
                          "code=0x1FFF", "raw=0x8007=40=0x200000",
                          "raw=0x8007=40=5", "login=someone=pa55word", "server-set=1:login.example:4000",
                          "server-get=1=5", "server-get=1=6", "detach"});
    ASSERT_EQ(client.Wait(20000), 0) << client.Output();
    const std::string out = client.Output();
    for (const char* line : {
             "call 0x1004 replied result=1",
             "call 0x8006 replied result=1",
             "call 0x8007 replied result=1 value=blue",
             "call 0x8007 replied result=0 value=\n",  // an unknown key
             "frame 0x2001 replied result=1",
             "frame 0x7003 replied result=1",
             "call 0x801A replied result=1",
             "call 0x1103 replied result=0",  // offline: no main connection to log an identity in on
             "call 0x9001 replied result=0",  // offline: no main connection to ask on
             "call 0xA010 replied result=0",  // handled, result 0 (the handled flag: own_calls_test)
             "call 0x1FFF no reply result=0",  // no class of that code
             "raw 0x8007 no reply reply=0",    // a length word past the call area, and one too short
             "call 0x110A replied result=0",   // scrambled: it decoded, so it was unscrambled
             "password in call area: no",
             "call 0x801C replied result=1",
             "call 0x801E replied result=1 entries=1 login.example:4000",
             "call 0x801E replied result=1 entries=0",  // layer 6 does not exist
             "call 0x1005 replied result=1",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(CountOf(client, "raw 0x8007 no reply reply=0"), 2);
    // Offline and before any login: the own record is an offline user's without a name, the guild
    // list is empty.
    const auto replies = qtest::HostReplies(out);
    ASSERT_EQ(replies.size(), 2u) << out;
    const auto* record = replies[0].As<CZTGetMyInfoFunc>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->userInfo.status, 14u);
    EXPECT_EQ(record->userInfo.userKey, 0u);
    EXPECT_EQ(record->userInfo.szLoginID.view(), u"");
    EXPECT_EQ(record->userInfo.szNickName.view(), u"");
    const auto* list = replies[1].As<CZTGetMyGuildListExFunc>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->guildList.guilds.empty());
    // The last client left while offline: the service ends at one of its next ticks.
    EXPECT_EQ(Ended(service), 0);
}

// Entries of `kind` whose 0x801E reply frame is exactly `size` bytes.
std::vector<ServerInfo> EntriesForReplyOf(uint32_t kind, uint32_t size) {
    auto measure = [](const std::vector<ServerInfo>& entries) {
        CZTGetServerInfoFunc reply;
        reply.entries = entries;
        reply.replyResult = 1;
        reply.direction = 0;
        CZTSimpleStream stream;
        reply.Encode(stream);
        return int64_t(stream.GetFrameSize());
    };
    std::vector<int> hostUnits;
    auto build = [&] {
        std::vector<ServerInfo> entries;
        for (std::size_t i = 0; i < hostUnits.size(); ++i) {
            entries.emplace_back(kind, std::u16string(std::size_t(hostUnits[i]), char16_t(u'a' + i % 26)).c_str(),
                                 uint16_t(1000 + i % 60000));
            entries.back().SetId(uint32_t(i + 1));
        }
        return entries;
    };
    // Each entry adds 11 + 2h bytes for a host of h units (1 <= h <= 31) to the frame of none.
    const int64_t rest = int64_t(size) - measure({});
    int64_t count = (rest + 72) / 73;
    if ((rest - 11 * count) % 2 != 0) ++count;
    int64_t units = (rest - 11 * count) / 2;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t h = std::clamp<int64_t>(units - (count - i - 1), 1, 31);
        hostUnits.push_back(int(h));
        units -= h;
    }
    std::vector<ServerInfo> entries = build();
    return units == 0 && measure(entries) == int64_t(size) ? entries : std::vector<ServerInfo>{};
}

void AppendServerList(std::string& xml, const char* element, const std::vector<ServerInfo>& entries) {
    xml += std::string("<") + element + ">";
    for (const ServerInfo& e : entries)
        xml += "<Server ID=\"" + std::to_string(e.GetId()) + "\" ClientPort=\"" +
               std::to_string(e.GetAddress().GetPort()) + "\" PublicIP=\"" +
               plat::Narrow(e.GetAddress().GetHost().c_str()) + "\"/>";
    xml += std::string("</") + element + ">";
}

TEST_F(QuorhostTest, RepliesShorterThanTheCallAreaAreWrittenAndLongerOnesAreNot) {
    // The configuration file lists stat servers for a reply of 0xFFFFF bytes and channel servers
    // for one of 0x100000; the service reads it at its first attach.
    const auto fits = EntriesForReplyOf(kServerKindStat, 0xFFFFF);
    const auto tooLarge = EntriesForReplyOf(kServerKindChannel, 0x100000);
    ASSERT_FALSE(fits.empty());
    ASSERT_FALSE(tooLarge.empty());
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerConfig>";
    AppendServerList(xml, "StatServer", fits);
    AppendServerList(xml, "ChannelServer", tooLarge);
    xml += "</ServerConfig>";
    std::u16string file;
    ASSERT_TRUE(GetRegionFolder(file, true));
    ASSERT_TRUE(plat::PathAppend(file, u"quorlink.cfg"));
    ASSERT_TRUE(plat::WriteFileAtomic(plat::Narrow(file), xml.data(), xml.size()));

    auto service = Start("-domain:qh-reply-sizes", "qh-reply-sizes");
    auto client = Client("qh-reply-sizes", {"open", "attach", "server-get=3=4", "server-get=6=4", "detach"});
    ASSERT_EQ(client.Wait(60000), 0) << client.Output();
    EXPECT_NE(client.Output().find("call 0x801E replied result=1 entries=" + std::to_string(fits.size())),
              std::string::npos)
        << client.Output();
    EXPECT_NE(client.Output().find("call 0x801E no reply"), std::string::npos) << client.Output();
    EXPECT_EQ(Ended(service), 0);
}

TEST_F(QuorhostTest, ASecondInstanceEndsAtOnceAndTheFirstGoesOnServing) {
    auto first = Start("-domain:qh-single", "qh-single");
    auto view = View("qh-single");
    ASSERT_TRUE(view);
    const uint32_t pid = Word(reinterpret_cast<CZTSharedInfo*>(view->data())->servicePid).load();
    EXPECT_EQ(pid, first.pid());
    auto second = Start("-domain:qh-single", "qh-single", false);
    EXPECT_EQ(Ended(second), 3);
    EXPECT_EQ(Word(reinterpret_cast<CZTSharedInfo*>(view->data())->servicePid).load(), pid);
    EXPECT_EQ(AliveOf(*view), 1u);
    auto client = Client("qh-single", {"open", "attach", "kv-set=k=v", "kv-get=k", "detach"});
    ASSERT_EQ(client.Wait(20000), 0);
    EXPECT_NE(client.Output().find("open ok pid=" + std::to_string(pid)), std::string::npos);
    EXPECT_NE(client.Output().find("value=v"), std::string::npos);
    EXPECT_EQ(Ended(first), 0);
}

TEST_F(QuorhostTest, ADomainOf1024UnitsIsRefused) {
    auto service = Start("-domain:" + std::string(1024, 'd'), "", false);
    EXPECT_EQ(Ended(service), 2);
    EXPECT_FALSE(ClientLink::ServiceRuns(std::u16string(1023, u'd')));
}

TEST_F(QuorhostTest, ThePatchEventStopsTheServiceOfEveryDomainLeavingThemAlive) {
    auto a = Start("-domain:qh-patch-a", "qh-patch-a");
    auto b = Start("-domain:qh-patch-b", "qh-patch-b");
    auto viewA = View("qh-patch-a"), viewB = View("qh-patch-b");
    ASSERT_TRUE(viewA && viewB);
    auto patch = plat::NamedEvent::Create(kPatchEventName, true, false).object;
    ASSERT_TRUE(patch);
    patch->Set();
    EXPECT_EQ(Ended(a), 0);
    EXPECT_EQ(Ended(b), 0);
    EXPECT_EQ(AliveOf(*viewA), 1u);
    EXPECT_EQ(AliveOf(*viewB), 1u);
    EXPECT_FALSE(ClientLink::ServiceRuns(u"qh-patch-a"));
    // A service started afterwards is not stopped by the signal left set.
    auto again = Start("-domain:qh-patch-a", "qh-patch-a");
    auto client = Client("qh-patch-a", {"open", "attach", "detach"});
    EXPECT_EQ(client.Wait(20000), 0) << client.Output();
    EXPECT_EQ(Ended(again), 0);
}

TEST_F(QuorhostTest, AKilledServiceLeavesNothingThatStopsTheNextOne) {
    auto killed = Start("-domain:qh-killed", "qh-killed");
    // This client keeps holding the old objects after the service is gone.
    auto stale = Client("qh-killed", {"open", "attach", "kv-set=k=old", "wait-gone", "hold=60000"});
    ASSERT_TRUE(Says(stale, "call 0x8006 replied result=1"));
    ::kill(pid_t(killed.pid()), SIGKILL);
    ASSERT_TRUE(killed.WaitForExit(10000));
    ASSERT_TRUE(Says(stale, "service ended"));
    EXPECT_FALSE(ClientLink::ServiceRuns(u"qh-killed"));

    auto next = Start("-domain:qh-killed", "qh-killed");
    auto client = Client("qh-killed", {"open", "attach", "kv-get=k", "kv-set=k=new", "kv-get=k", "detach"});
    ASSERT_EQ(client.Wait(20000), 0) << client.Output();
    EXPECT_NE(client.Output().find("open ok pid=" + std::to_string(next.pid())), std::string::npos);
    EXPECT_NE(client.Output().find("call 0x8007 replied result=0"), std::string::npos);  // a fresh store
    EXPECT_NE(client.Output().find("value=new"), std::string::npos);
    EXPECT_EQ(Ended(next), 0);
}

}  // namespace
