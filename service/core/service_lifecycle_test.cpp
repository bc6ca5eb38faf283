// The service in this process on a clock the test moves, with fake_host processes as its clients:
// the stop rules, the single-instance rule, the event rules, the client bookkeeping and the tick's
// duties toward the messenger server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "config/locale_info.h"
#include "config/locale_manager.h"
#include "infra/constants.h"
#include "link/client_link.h"
#include "link/link_testing.h"
#include "platform/clock.h"
#include "platform/named.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "service/core/own_packet_testing.h"
#include "service/core/zt_client.h"
#include "testpeers/http_peer.h"

namespace {

using qtest::CountOf;
using qtest::Eventually;
using qtest::Says;
using End = CZTClient::EndReason;

constexpr char16_t kDomain[] = u"lifecycle-domain";
constexpr char kDomainArg[] = "lifecycle-domain";

class SteppedClock final : public plat::Clock {
public:
    std::atomic<uint32_t> ticks{0};
    uint32_t TickCount() override { return ticks.load(); }
    plat::SystemTime LocalTime() override { return {}; }
    int64_t UnixTime() override { return 0; }
};

class ServiceLifecycleTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        plat::SetClock(&clock_);
    }
    void TearDown() override {
        clients_.clear();
        second_.reset();
        service_.reset();
        block_.reset();
        plat::SetClock(nullptr);
        IsolatedTest::TearDown();
    }

    // A short loop wait; readers get the real time to answer an event unless a test expects one
    // not to answer.
    static ServiceOptions Fast(int eventReplyWaitMs = 5000) {
        ServiceOptions options;
        options.loopWaitMs = 20;
        options.eventReplyWaitMs = eventReplyWaitMs;
        return options;
    }
    // Starts the service and keeps a view of its block, which outlives the service.
    void Start(int eventReplyWaitMs = 5000) {
        service_ = std::make_unique<CZTClient>(Fast(eventReplyWaitMs));
        ASSERT_EQ(service_->Init(kDomain), 1u);
        ASSERT_TRUE(Eventually([] { return ClientLink::ServiceRuns(kDomain); }));
        block_ = plat::SharedBlock::Open(LinkNames(kDomain).sharedInfo, kSharedInfoSize).object;
        ASSERT_TRUE(block_);
    }
    CZTSharedInfo& info() { return *reinterpret_cast<CZTSharedInfo*>(block_->data()); }
    uint32_t Read(uint32_t CZTSharedInfo::*word) { return Word(info().*word).load(); }
    qtest::HelperProcess& Client(std::vector<std::string> steps) {
        steps.insert(steps.begin(), kDomainArg);
        clients_.push_back(std::make_unique<qtest::HelperProcess>(qtest::HelperProcess::Start("fake_host", steps)));
        return *clients_.back();
    }
    // Moves the clock past the next tick and waits until the loop has run it.
    void Tick(uint32_t ms = 1001) { clock_.ticks += ms; }
    bool AttachedCountBecomes(uint32_t n) {
        return Eventually([&] { return Read(&CZTSharedInfo::attachedCount) == n; });
    }

    // ---- the tick against a network of the test's ----

    // A network with a main connection that counts what the tick asks of it. Each connection
    // notice gives the service the status the test set for it, as a login reply or a logout would.
    class TickNetwork : public ServiceNetwork {
    public:
        explicit TickNetwork(CZTClient& service) : service_(service) {}
        uint32_t LoginPassport(const CZTLoginPassportFunc&) override { return 0; }
        uint32_t LoginBrastelPassport(const CZTLoginBrastelPassportFunc&) override { return 0; }
        uint32_t Logout() override { return LogoutUnused(); }
        uint32_t LogoutUnused() override {
            ++logouts;
            service_.SetStatus(CZTClient::kStatusOffline);
            return 1;
        }
        void OnNetworkEvent() override {
            if (const uint32_t status = nextStatus.exchange(0)) service_.SetStatus(status);
            std::lock_guard<std::mutex> guard(lock);
            ++passes;
            passed.notify_all();
        }
        bool HasMainConnection() const override { return true; }
        void SendKeepAlive() override { ++keepAlives; }

        std::atomic<uint32_t> nextStatus{0}, keepAlives{0}, logouts{0};
        std::mutex lock;
        std::condition_variable passed;
        uint64_t passes = 0;

    private:
        CZTClient& service_;
    };

    // The room side's guild duties as the tick sees them: a guild watched while `monitored`, and the
    // refreshes counted. Nothing else of rooms runs here.
    class GuildDuties final : public RoomCallHandler {
    public:
        void On(CZTCreateChatRoomExFunc&) override {}
        void On(CZTJoinToChatRoomExFunc&) override {}
        void On(CZTJoinChannelFunc&) override {}
        void On(CZTMonitorGuildOnlineInfoExFunc&) override {}
        void OnRoomFunc(CZTFunc&) override {}
        void OnChannelFunc(CZTFunc&) override {}
        void RemoveGuildMonitors(uint32_t processId) override { Record(unwatched, processId); }
        bool HasMonitoredGuilds() const override { return monitored.load(); }
        void RefreshMonitoredGuilds() override { ++refreshes; }
        void CloseProcessObjects(uint32_t processId) override { Record(closed, processId); }

        bool Saw(const std::vector<uint32_t>& processes, uint32_t processId) {
            std::lock_guard<std::mutex> guard(lock);
            return std::find(processes.begin(), processes.end(), processId) != processes.end();
        }

        std::atomic<bool> monitored{false};
        std::atomic<uint32_t> refreshes{0};
        std::mutex lock;
        std::vector<uint32_t> closed, unwatched;  // the processes whose rooms and guild watches ended

    private:
        void Record(std::vector<uint32_t>& processes, uint32_t processId) {
            std::lock_guard<std::mutex> guard(lock);
            processes.push_back(processId);
        }
    };

    // The service on the test's network, with no first-attach limit unless a client attaches.
    void StartOnNetwork() {
        ServiceOptions options = Fast();
        options.firstAttachLimitMs = 0xFFFFFFFF;
        service_ = std::make_unique<CZTClient>(options);
        auto network = std::make_unique<TickNetwork>(*service_);
        network_ = network.get();
        service_->SetNetwork(std::move(network));
        service_->SetProfilePacketSender(&profile_);
        service_->SetRoomCalls(&guilds_);
        ASSERT_EQ(service_->Init(kDomain), 1u);
        ASSERT_TRUE(Eventually([] { return ClientLink::ServiceRuns(kDomain); }));
    }
    // One pass of the loop that handles a connection notice, after the tick of the same pass or of
    // a pass just before it.
    bool Pass() {
        std::unique_lock<std::mutex> guard(network_->lock);
        const uint64_t before = network_->passes;
        service_->connectionNotice().Set();
        return network_->passed.wait_for(guard, std::chrono::seconds(10), [&] { return network_->passes > before; });
    }
    // Exactly one tick more.
    bool TickPass() {
        clock_.ticks += 1001;
        return Pass();
    }
    bool TickPasses(int n) {
        for (int i = 0; i < n; ++i)
            if (!TickPass()) return false;
        return true;
    }
    bool SetStatus(uint32_t status) {
        network_->nextStatus = status;
        return Pass();
    }
    std::size_t StatisticsSent() {
        std::size_t n = 0;
        for (const auto& p : profile_.Sent()) n += p.code == 202 ? 1 : 0;
        return n;
    }

    SteppedClock clock_;
    GuildDuties guilds_;  // outlives the service
    std::unique_ptr<CZTClient> service_, second_;
    TickNetwork* network_ = nullptr;  // the service's
    qtest::RecordingProfileSender profile_;
    std::unique_ptr<plat::SharedBlock> block_;
    std::vector<std::unique_ptr<qtest::HelperProcess>> clients_;
};

// The first attach starts the error reports, which fetch their configuration over the network:
// the client has its answer while that fetch still hangs, well within the fetch's own time-out.
TEST_F(ServiceLifecycleTest, TheFirstAttachIsAnsweredWhileTheReportConfigurationIsStillFetched) {
    qpeer::HttpPeer peer;
    qpeer::HttpReply hanging;
    hanging.body = "<root/>";
    hanging.stallAfterBytes = 0;
    peer.Script("/common/ReportConfig.xml", hanging);
    CZTLocaleInfo& locale = CZTLocaleInfo_KR::Instance();
    const std::u16string saved = locale.reportConfigUrl;
    locale.reportConfigUrl = plat::Widen(peer.Url("/common/ReportConfig.xml"));
    Start();
    auto& client = Client({"open", "attach"});
    EXPECT_TRUE(peer.WaitForStalled(1, std::chrono::seconds(10)));
    EXPECT_TRUE(Says(client, "call 0x1004 replied result=1", int(quor::constants::kReportConfigTimeoutMs) / 2))
        << client.Output();
    EXPECT_EQ(peer.StalledCount(), 1u);
    peer.ReleaseStalls();
    service_.reset();  // its end waits for the start of the reports
    locale.reportConfigUrl = saved;
}

TEST_F(ServiceLifecycleTest, NoAttachWithin30SecondsStopsAndClearsTheAliveWord) {
    Start();
    EXPECT_EQ(Read(&CZTSharedInfo::alive), 1u);
    EXPECT_EQ(Read(&CZTSharedInfo::servicePid), plat::CurrentProcessId());
    clock_.ticks = 30000;  // a tick at 30000 ms: not yet more than the limit
    EXPECT_FALSE(service_->WaitStopped(200));
    clock_.ticks = 31002;
    ASSERT_TRUE(service_->WaitStopped(10000));
    EXPECT_EQ(service_->endReason(), End::NoFirstAttach);
    EXPECT_EQ(Read(&CZTSharedInfo::alive), 0u);
    EXPECT_FALSE(ClientLink::ServiceRuns(kDomain));
}

TEST_F(ServiceLifecycleTest, ThePatchEventStopsAndLeavesTheAliveWord) {
    Start();
    auto patch = plat::NamedEvent::Create(kPatchEventName, true, false).object;
    ASSERT_TRUE(patch);
    patch->Set();
    ASSERT_TRUE(service_->WaitStopped(10000));
    EXPECT_EQ(service_->endReason(), End::Patch);
    EXPECT_EQ(Read(&CZTSharedInfo::alive), 1u);
    EXPECT_FALSE(ClientLink::ServiceRuns(kDomain));
}

TEST_F(ServiceLifecycleTest, ASecondInstanceEndsAndTheFirstGoesOnServing) {
    Start();
    Word(info().servicePid).store(4242);  // marks the header: the second must not write it
    second_ = std::make_unique<CZTClient>(Fast());
    ASSERT_EQ(second_->Init(kDomain), 1u);
    ASSERT_TRUE(second_->WaitStopped(10000));
    EXPECT_EQ(second_->endReason(), End::OtherInstance);
    EXPECT_EQ(Read(&CZTSharedInfo::servicePid), 4242u);
    EXPECT_EQ(Read(&CZTSharedInfo::alive), 1u);
    Word(info().servicePid).store(plat::CurrentProcessId());
    auto& client = Client({"open", "attach", "kv-set=a=b", "kv-get=a"});
    EXPECT_TRUE(Says(client, "call 0x8007 replied result=1 value=b")) << client.Output();
}

TEST_F(ServiceLifecycleTest, ADomainThatCannotBeServedCreatesNothing) {
    for (const std::u16string& domain : {std::u16string(), std::u16string(1024, u'd')}) {
        CZTClient service(Fast());
        ASSERT_EQ(service.Init(domain), 1u);
        ASSERT_TRUE(service.WaitStopped(10000));
        EXPECT_EQ(service.endReason(), End::BadDomain);
        EXPECT_FALSE(ClientLink::ServiceRuns(domain));
        EXPECT_FALSE(ClientLink::ServiceRuns(domain.substr(0, 1023)));
    }
}

TEST_F(ServiceLifecycleTest, TheLastDetachWhileOfflineStops) {
    Start();
    auto& client = Client({"open", "attach", "attach", "detach", "hold=60000"});
    ASSERT_TRUE(Says(client, "call 0x1005 replied result=1"));
    Tick();
    EXPECT_FALSE(service_->WaitStopped(100));  // one attach left: still attached
    EXPECT_EQ(Read(&CZTSharedInfo::attachedCount), 1u);
    // Another process can neither detach it nor have it counted as attached.
    auto& other = Client({"open", "detach=" + std::to_string(client.pid()), "detach"});
    ASSERT_TRUE(Says(other, "call 0x1005 replied result=0"));
    ASSERT_TRUE(Says(other, "call 0x1005 replied result=1"));
    Tick();
    EXPECT_FALSE(service_->WaitStopped(100));
    client.Kill();
    ASSERT_TRUE(client.Wait(10000));
    Tick();
    ASSERT_TRUE(service_->WaitStopped(10000));
    EXPECT_EQ(service_->endReason(), End::NoClientLeft);
    EXPECT_EQ(Read(&CZTSharedInfo::alive), 0u);
}

TEST_F(ServiceLifecycleTest, AnAttachInThePassWhoseTickStopsTheServiceIsNotAnswered) {
    // The loop wakes for calls only, so the tick that finds nobody left runs in the attach's pass.
    ServiceOptions options = Fast();
    options.loopWaitMs = 60000;
    service_ = std::make_unique<CZTClient>(options);
    ASSERT_EQ(service_->Init(kDomain), 1u);
    ASSERT_TRUE(Eventually([] { return ClientLink::ServiceRuns(kDomain); }));
    auto& first = Client({"open", "attach", "detach"});
    ASSERT_TRUE(Says(first, "call 0x1005 replied result=1"));
    Tick();
    auto& late = Client({"open", "attach", "hold=60000"});
    ASSERT_TRUE(service_->WaitStopped(10000));
    EXPECT_EQ(service_->endReason(), End::NoClientLeft);
    ASSERT_TRUE(Says(late, "call 0x1004 no reply")) << late.Output();
    EXPECT_EQ(late.Output().find("call 0x1004 replied"), std::string::npos) << late.Output();
}

TEST_F(ServiceLifecycleTest, RecordsAndCountsFollowAttachDetachExitAndKill) {
    Start();
    auto& reader = Client({"open", "attach=10", "read=3=30000"});
    ASSERT_TRUE(Says(reader, "call 0x1004 replied result=1"));
    ASSERT_TRUE(AttachedCountBecomes(1));

    auto& twice = Client({"open", "attach=11", "attach=11", "detach", "hold=60000"});
    ASSERT_TRUE(Says(twice, "call 0x1005 replied"));
    EXPECT_TRUE(AttachedCountBecomes(2));  // one attach left keeps its record
    twice.Kill();
    ASSERT_TRUE(twice.Wait(10000));
    Tick();
    EXPECT_TRUE(AttachedCountBecomes(1));
    ASSERT_TRUE(Says(reader, "game=11")) << reader.Output();

    auto& detaching = Client({"open", "attach=12", "detach"});
    EXPECT_EQ(detaching.Wait(10000), 0);
    ASSERT_TRUE(Says(reader, "game=12"));
    EXPECT_EQ(Read(&CZTSharedInfo::attachedCount), 1u);

    auto& exiting = Client({"open", "attach=13"});  // ends without detaching
    EXPECT_EQ(exiting.Wait(10000), 0);
    Tick();
    ASSERT_TRUE(Says(reader, "game=13"));
    EXPECT_TRUE(AttachedCountBecomes(1));
    EXPECT_TRUE(Says(reader, "read 3"));
    EXPECT_EQ(CountOf(reader, "left=1 "), 3) << reader.Output();  // the reader was the only receiver
    EXPECT_EQ(CountOf(reader, "game=10"), 0);
}

TEST_F(ServiceLifecycleTest, AnEventReachesEveryReaderOnceThePlugHostLast) {
    Start();
    auto& a = Client({"open", "attach=20", "read=1"});
    auto& b = Client({"open", "attach=21", "read=1"});
    auto& plug = Client({"open", "attach=65537", "read-plug=1"});
    for (auto* peer : {&a, &b, &plug}) ASSERT_TRUE(Says(*peer, "call 0x1004 replied result=1"));
    EXPECT_EQ(Read(&CZTSharedInfo::hostMode), kHostModePlug);
    auto& leaving = Client({"open", "attach=22", "detach"});
    EXPECT_EQ(leaving.Wait(10000), 0);
    for (auto* peer : {&a, &b, &plug}) {
        ASSERT_TRUE(Says(*peer, "read 1")) << peer->Output();
        EXPECT_EQ(CountOf(*peer, "game=22"), 1);
    }
    EXPECT_EQ(CountOf(plug, "left=1 "), 1) << plug.Output();
}

TEST_F(ServiceLifecycleTest, ALogReportSyncBecomesAnEventForTheClients) {
    Start();
    auto& reader = Client({"open", "attach=50", "read=1"});
    ASSERT_TRUE(Says(reader, "call 0x1004 replied result=1"));
    CLogReportHandler* handler = CLogReportManager::GetInstance()->GetHandler();
    ASSERT_EQ(handler, service_.get());
    handler->OnLogReportSync(4);
    ASSERT_TRUE(Says(reader, "read 1"));
    EXPECT_EQ(CountOf(reader, "code=0xD001"), 1) << reader.Output();
}

TEST_F(ServiceLifecycleTest, EventsWithoutAnAttachedClientAreDroppedForGood) {
    Start();
    auto& alone = Client({"open", "attach=30", "detach"});  // its own notice finds nobody attached
    EXPECT_EQ(alone.Wait(10000), 0);
    auto& reader = Client({"open", "attach=31", "read=1=20000"});
    ASSERT_TRUE(Says(reader, "call 0x1004 replied result=1"));
    auto& leaving = Client({"open", "attach=32", "detach"});
    EXPECT_EQ(leaving.Wait(10000), 0);
    ASSERT_TRUE(Says(reader, "read 1"));
    EXPECT_EQ(CountOf(reader, "game=30"), 0) << reader.Output();
    EXPECT_EQ(CountOf(reader, "game=32"), 1) << reader.Output();
}

TEST_F(ServiceLifecycleTest, AReaderKilledInAnEventStallsOneTimeOutAndIsThenRemoved) {
    // The plug host reads an event once the readers before it stood still for its turn wait (0.5 s):
    // the event's time-out leaves it room for that on a loaded machine (with 1 s it missed the leave).
    Start(3000);
    auto& hung = Client({"open", "attach=40", "hang-in-event", "read=1"});
    auto& plug = Client({"open", "attach=65537", "read-plug=2=30000"});
    for (auto* peer : {&hung, &plug}) ASSERT_TRUE(Says(*peer, "call 0x1004 replied result=1"));
    auto& leaving = Client({"open", "attach=41", "detach"});
    ASSERT_TRUE(Says(hung, "game=41"));  // and stays inside it
    EXPECT_EQ(leaving.Wait(10000), 0);  // the service answered calls again after the time-out
    hung.Kill();
    ASSERT_TRUE(hung.Wait(10000));
    Tick();
    ASSERT_TRUE(Says(plug, "read 2")) << plug.Output();
    // The leave offered while the dead reader was still counted: the plug host's turn never came,
    // and it read the leave once the readers before it had stood still for its wait.
    EXPECT_EQ(CountOf(plug, "kind=2 game=41"), 1) << plug.Output();
    EXPECT_EQ(CountOf(plug, "game=40"), 1) << plug.Output();  // the dead reader's own leave
    EXPECT_TRUE(AttachedCountBecomes(1));
}

TEST_F(ServiceLifecycleTest, TheKeepAliveGoesEvery30TicksOnlyWhileOnline) {
    StartOnNetwork();
    // Connected but offline, as while a login waits for its reply: nothing for 40 ticks.
    ASSERT_TRUE(TickPasses(40));
    EXPECT_EQ(network_->keepAlives.load(), 0u);
    // Online: the first tick sends at once, then every 30th.
    ASSERT_TRUE(SetStatus(10));
    ASSERT_TRUE(TickPass());
    EXPECT_EQ(network_->keepAlives.load(), 1u);
    ASSERT_TRUE(TickPasses(29));
    EXPECT_EQ(network_->keepAlives.load(), 1u);
    ASSERT_TRUE(TickPass());
    EXPECT_EQ(network_->keepAlives.load(), 2u);
    // After the logout notice (offline, the connection not closed yet): nothing more.
    ASSERT_TRUE(SetStatus(14));
    ASSERT_TRUE(TickPasses(40));
    EXPECT_EQ(network_->keepAlives.load(), 2u);
}

TEST_F(ServiceLifecycleTest, TheQueuedStatisticsGoOnThe600thTickFiftyAtATimeWhileOnline) {
    StartOnNetwork();
    service_->statistics().SetEnabled(true);
    for (uint32_t i = 0; i < 120; ++i) service_->statistics().Add({100, 1, i, 1, 0}, false);
    ASSERT_TRUE(SetStatus(10));
    ASSERT_TRUE(TickPasses(599));
    EXPECT_EQ(StatisticsSent(), 0u);
    ASSERT_TRUE(TickPass());
    EXPECT_EQ(StatisticsSent(), 50u);
    EXPECT_EQ(service_->statistics().Queued(), 70u);
    ASSERT_TRUE(TickPasses(599));
    EXPECT_EQ(StatisticsSent(), 50u);
    // Offline when they are due: they wait, and go at the first tick online.
    ASSERT_TRUE(SetStatus(14));
    ASSERT_TRUE(TickPasses(10));
    EXPECT_EQ(StatisticsSent(), 50u);
    ASSERT_TRUE(SetStatus(10));
    ASSERT_TRUE(TickPass());
    EXPECT_EQ(StatisticsSent(), 100u);
    EXPECT_EQ(profile_.Sent().front(), (qtest::SentProfilePacket{202, {100, 1, 0, 1, 0}, {}}));
}

TEST_F(ServiceLifecycleTest, TheFirstAttachFixesTheLocaleTheRegionAndTheDataFolderForTheServicesLife) {
    CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const uint32_t savedLocale = locales.GetCurrentLocale(), savedRegion = locales.GetCurrentRegion();
    StartOnNetwork();
    auto& first = Client({"open", "attach=1=1=3", "hold=60000"});
    ASSERT_TRUE(qtest::Says(first, "call 0x1004 replied result=1")) << first.Output();
    ASSERT_TRUE(Pass());  // what the attach did, the service did before this pass
    EXPECT_EQ(locales.GetCurrentLocale(), 1u);
    EXPECT_EQ(locales.GetCurrentRegion(), 3u);
    const std::u16string folder = service_->dataFolder();
    EXPECT_FALSE(folder.empty());
    auto& later = Client({"open", "attach=1=2=5", "hold=60000"});
    ASSERT_TRUE(qtest::Says(later, "call 0x1004 replied result=1")) << later.Output();
    ASSERT_TRUE(Pass());
    EXPECT_EQ(locales.GetCurrentLocale(), 1u);
    EXPECT_EQ(locales.GetCurrentRegion(), 3u);
    EXPECT_EQ(service_->dataFolder(), folder);
    locales.SetCurrentLocale(savedLocale);
    locales.SetCurrentRegion(savedRegion);
}

TEST_F(ServiceLifecycleTest, AProcessThatDetachesOrDiesHasItsRoomsChannelsAndGuildWatchesEnded) {
    StartOnNetwork();
    auto& stays = Client({"open", "attach", "hold=60000"});
    ASSERT_TRUE(qtest::Says(stays, "call 0x1004 replied result=1")) << stays.Output();
    auto& leaves = Client({"open", "attach", "detach"});
    auto& dies = Client({"open", "attach", "die"});
    ASSERT_EQ(leaves.Wait(10000), 0) << leaves.Output();
    dies.Wait(10000);
    const uint32_t left = uint32_t(leaves.pid()), died = uint32_t(dies.pid());
    // The dead one is found at a tick's look at the processes.
    ASSERT_TRUE(Eventually([&] {
        Tick();
        return guilds_.Saw(guilds_.closed, left) && guilds_.Saw(guilds_.closed, died) &&
               guilds_.Saw(guilds_.unwatched, left) && guilds_.Saw(guilds_.unwatched, died);
    }));
    EXPECT_FALSE(guilds_.Saw(guilds_.closed, uint32_t(stays.pid())));
}

TEST_F(ServiceLifecycleTest, WatchedGuildsAreAskedAgainOnEvery20thTickAndNoneWhileNoneIsWatched) {
    StartOnNetwork();
    ASSERT_TRUE(TickPasses(30));
    EXPECT_EQ(guilds_.refreshes.load(), 0u);
    // Watched from now: 30 ticks have counted, so the first tick asks at once, then every 20th.
    guilds_.monitored = true;
    ASSERT_TRUE(TickPass());
    EXPECT_EQ(guilds_.refreshes.load(), 1u);
    ASSERT_TRUE(TickPasses(19));
    EXPECT_EQ(guilds_.refreshes.load(), 1u);
    ASSERT_TRUE(TickPass());
    EXPECT_EQ(guilds_.refreshes.load(), 2u);
    guilds_.monitored = false;
    ASSERT_TRUE(TickPasses(40));
    EXPECT_EQ(guilds_.refreshes.load(), 2u);
}

TEST_F(ServiceLifecycleTest, ATickThatFindsNobodyAttachedWhileOnlineLogsOutAndTheNextOneStops) {
    StartOnNetwork();
    auto& client = Client({"open", "attach", "detach"});
    ASSERT_EQ(client.Wait(10000), 0) << client.Output();
    // The login's reply comes after the last client has left.
    ASSERT_TRUE(SetStatus(10));
    ASSERT_TRUE(TickPass());
    EXPECT_EQ(network_->logouts.load(), 1u);
    EXPECT_FALSE(service_->WaitStopped(100));
    clock_.ticks += 1001;
    ASSERT_TRUE(service_->WaitStopped(10000));
    EXPECT_EQ(service_->endReason(), End::NoClientLeft);
    EXPECT_EQ(network_->logouts.load(), 1u);
}

}  // namespace
