#include "service/core/zt_client.h"

#include <vector>

#include "config/error_report_manager.h"
#include "config/locale_manager.h"
#include "config/server_info_manager.h"
#include "infra/constants.h"
#include "infra/file_version.h"
#include "platform/clock.h"
#include "platform/wide_format.h"
#include "platform/working_folder.h"
#include "serial/events/message_events.h"
#include "serial/events/report_events.h"
#include "serial/simple_stream.h"
#include "service/core/call_request.h"
#include "service/core/crash_dump_setup.h"
#include "service/core/data_folder.h"

namespace {

const int kVersionAnchor = 0;

// The messenger reply may come from a reader that first has to ask the user: it gets a second wait.
constexpr uint32_t kMessengerReplyEvent = 0x1001;
constexpr uint32_t kGameCodeNoNotice = 0x10000;
constexpr std::size_t kTickStatisticsBatch = 50;
constexpr uint32_t kNoticeIdentityLoggedOut = 1, kNoticeGameLeft = 2;
constexpr std::size_t kReportStartStack = 1024 * 1024;
constexpr int kReportStartJoinSlackMs = 1000;
constexpr int kEventRetryMs = 2;

}  // namespace

CZTClient::CZTClient(ServiceOptions options)
    : options_(options),
      dataFolder_(kDefaultDataFolder),
      programVersion_(GetModuleFileVersion(&kVersionAnchor)),
      wordFilterPath_(MakeWordFilterPath()) {
    selfInfo_.status = kStatusOffline;
    lastLoginInfo_.status = kStatusOffline;
}

CZTClient::~CZTClient() {
    thread_.RequestStop();
    thread_.Join(60000);
    network_.reset();  // its connections file notices for this object and send for its friend core
    if (CLogReportManager::GetInstance()->GetHandler() == this) CLogReportManager::GetInstance()->SetHandler(nullptr);
}

uint32_t CZTClient::Init(std::u16string_view domain) {
    CLogReportManager::GetInstance()->SetHandler(this);
    if (initialized_.exchange(1)) return 1;
    domain_ = domain.substr(0, 1024);
    startTick_ = plat::GetTickCount();
    loopRunning_.store(1);
    if (!thread_.Start([this](const plat::StopToken& stop) { RunServiceLoop(stop); }, kServiceThreadStack)) {
        plat::ShowFatalMessage(u"Brastel Messenger Error!",
                               plat::FormatWide(u"Cannot Initilized Brastel Messenger! (Error Code=%d)", errno));
        initialized_.store(0);
        return 0;
    }
    // Beside the loop, which serves the clients meanwhile: the configuration may take its time.
    ReadIgnoreForceRedirect();
    return 1;
}

void CZTClient::ReadIgnoreForceRedirect() {
    ignoreForceRedirect_.store(CZTServerInfoManager::GetInstance()->IgnoreForceRedirect());
}

bool CZTClient::WaitStopped(int timeoutMs) { return thread_.Join(timeoutMs); }

void CZTClient::StopLoop(EndReason reason, bool clearAlive) {
    if (clearAlive && link_) link_->ClearAlive();
    loopRunning_.store(0);
    endReason_.store(reason);
}

void CZTClient::RunServiceLoop(const plat::StopToken& stop) {
    if (CheckServiceDomain(domain_) != DomainCheck::Ok) {
        endReason_.store(EndReason::BadDomain);
        return;
    }
    ServiceLink::CreateResult created;
    link_ = ServiceLink::Create(domain_, created, options_.link);
    if (!link_) {
        endReason_.store(created == ServiceLink::CreateResult::OtherInstance ? EndReason::OtherInstance
                                                                             : EndReason::ObjectsFailed);
        return;
    }
    // In wait order: a call before a connection notice before the patch event; the stop request of
    // the object's owner last.
    const plat::WaitTarget targets[] = {link_->callTarget(), connectionNotice_.target(), link_->patchTarget(),
                                        stop.target()};
    if (network_) network_->OnLoopStart();
    while (loopRunning_.load()) {
        // Events a flush could not offer (the calls lock or a reader busy) are tried again soon,
        // not at the next call, notice or tick. The calls are answered at once: the look before a
        // sleep lasts as long as a caller waits looking.
        const int signalled = plat::WaitAny(targets, 4, queue_.Empty() ? options_.loopWaitMs : kEventRetryMs,
                                            plat::kAnswerWaitSpin);
        if (!loopRunning_.load()) break;
        if (signalled == 3) {
            StopLoop(EndReason::StopRequested, false);
            break;
        }
        OnTick();
        if (!loopRunning_.load()) {
            // The tick has just ended the service (its last client gone): a call that came in the
            // same pass is not served, or an attach answered now would leave its client with a
            // service on its way out. Its client tries again, and starts a fresh one.
            if (signalled == 0) RefuseCall();
            break;
        }
        if (signalled == 0) OnFuncCall();
        else if (signalled == 1) OnNetworkEvent();
        else if (signalled == 2) StopLoop(EndReason::Patch, false);
        FlushEvents();
    }
    if (network_) network_->OnLoopEnd();
    // A start still fetching the report configuration ends within that fetch's time-out; the
    // reports stop after it, so none is left started.
    reportStart_.Join(int(quor::constants::kReportConfigTimeoutMs) + kReportStartJoinSlackMs);
    CErrorReportManager::GetInstance()->Stop();
    link_.reset();
}

// ---- the tick ----

void CZTClient::OnTick() {
    const uint32_t now = plat::GetTickCount();
    if (!ticked_) {
        ticked_ = true;
        lastTick_ = now;
    }
    if (now - lastTick_ > options_.tickIntervalMs) {
        RunTickDuties();
        lastTick_ = now;
        CheckClientProcesses();
        if (noAttachYet_) {
            if (link_->AttachedCount() == 0 && now - startTick_ > options_.firstAttachLimitMs)
                StopLoop(EndReason::NoFirstAttach, true);
        } else if (link_->AttachedCount() == 0) {
            // Whatever left nobody: offline the service ends; online the user logs out first, and a
            // later tick that still finds nobody ends it.
            if (!IsOnline()) StopLoop(EndReason::NoClientLeft, true);
            else LogoutUnusedSession();
        }
    }
    ReapDeadObjects();
}

void CZTClient::RunTickDuties() {
    // While a login waits for its reply and after the logout notice the status is offline: the
    // server hears nothing more on the connection then.
    const bool online = network_ && network_->HasMainConnection() && IsOnline();
    if (schedule_.KeepAliveDue(online)) network_->SendKeepAlive();
    if (schedule_.StatisticsDue(online && !statistics_.Empty())) statistics_.Send(profilePackets_, kTickStatisticsBatch);
    if (schedule_.GuildRefreshDue(HasMonitoredGuilds())) RefreshMonitoredGuilds();
    SendSystemInformation();
}

void CZTClient::ReapDeadObjects() {
    if (network_) network_->ReapDeadObjects();
}

void CZTClient::OnNetworkEvent() {
    if (network_) network_->OnNetworkEvent();
}

// ---- calls ----

void CZTClient::OnFuncCall() {
    const auto pending = link_->TakeCall();
    if (!pending) return;
    // An unknown code, a length word past the call area or a request that does not decode: the
    // client is released with no reply, never with its own request taken for one.
    ServiceRequest request = ReadServiceRequest(pending->code, pending->frame, pending->length);
    if (request.fate != ServiceRequest::Fate::Decoded) return link_->ReplyNothing(*pending);
    CZTFunc& call = *request.call;
    call.callerValue = pending->callerPid;
    OnFunc(call);
    call.direction = 0;
    CZTSimpleStream out;
    if (call.Encode(out) != 1 || !out.GetFrame()) return link_->ReplyNothing(*pending);
    link_->Reply(*pending, out.GetFrame(), out.GetFrameSize());
}

void CZTClient::RefuseCall() {
    if (const auto pending = link_->TakeCall()) link_->ReplyNothing(*pending);
}

// ---- events ----

uint32_t CZTClient::PostEvent(std::unique_ptr<CZTEvent> event) { return queue_.Post(std::move(event)); }

void CZTClient::OnLogReportSync(uint16_t logId) { PostEvent(std::make_unique<CZTLogReportSyncEvent>(logId)); }

void CZTClient::FlushEvents() {
    if (queue_.Empty() || !link_->TryLockCalls()) return;  // a call in progress: the events wait
    ServiceEventQueue::Events events = queue_.TakeAll();
    bool unanswered = false;
    while (!events.empty()) {
        if (link_->AttachedCount() == 0) {
            events.clear();  // nobody to read them, now or later
            break;
        }
        CZTEvent& event = *events.front();
        CZTSimpleStream stream;
        if (event.Encode(stream) == 1 && stream.GetFrame() && stream.GetFrameSize() < kEventAreaSize) {
            ServiceLink::EventOffer offer;
            offer.receivers = clients_.ReceiverCount();
            offer.serial = eventSerial_;
            offer.code = event.code;
            offer.value = uint32_t(event.GetReturnValue());
            offer.frame = stream.GetFrame();
            offer.size = stream.GetFrameSize();
            offer.waits = event.code == kMessengerReplyEvent ? 2 : 1;
            offer.waitMs = options_.eventReplyWaitMs;
            const auto offered = link_->OfferEvent(offer);
            if (offered == ServiceLink::OfferResult::ReadersBusy) break;  // a reader is still inside: later
            ++eventSerial_;
            if (offered == ServiceLink::OfferResult::NotConsumed) unanswered = true;
        }
        events.pop_front();
    }
    link_->UnlockCalls();
    queue_.PutBack(std::move(events));
    if (unanswered) CheckClientProcesses();
}

// ---- client processes ----

void CZTClient::CheckClientProcesses() {
    const auto ended = clients_.RemoveEnded();
    for (const AttachedClients::Record& record : ended) ProcessLeft(record);
    link_->SetAttachedCount(clients_.ProcessCount());
}

void CZTClient::LogoutIfNoClientLeft() {
    if (clients_.ProcessCount() == 0 && IsOnline()) LogoutUnusedSession();
}

void CZTClient::LogoutUnusedSession() {
    // Nobody is left to use the messenger session: it ends, and with it the service. Without a main
    // connection to log out of, the user is offline at once.
    if (!network_ || network_->LogoutUnused() == 0) SetStatus(kStatusOffline);
}

void CZTClient::ProcessLeft(const AttachedClients::Record& record) {
    CloseProcessObjects(record.processId);
    RemoveGuildMonitors(record.processId);
    NotifyGameDetached(record.gameCode);
}

void CZTClient::CloseProcessObjects(uint32_t processId) {
    values_.RemoveOwnedBy(processId);
    if (roomCalls_) roomCalls_->CloseProcessObjects(processId);
}

void CZTClient::NotifyGameDetached(uint32_t gameCode) {
    if (gameCode == kGameCodeNoNotice) return;
    auto left = std::make_unique<CZTNotifyEvent>();
    left->kind = kNoticeGameLeft;
    left->uGameCode = gameCode;
    PostEvent(std::move(left));
    if (gameCode == kPlugHostGameCode || gameCode == kPlugHostIdentityGame) return SendPlugHostIdentity(false);
    // The game's identities would stay online to the user's friends with nobody playing them.
    for (CZTVirtualUserInfo& identity : myVirtualUsers_) {
        if (identity.uGameCode != gameCode || identity.flag1 != 1) continue;
        identity.flag1 = 0;
        auto loggedOut = std::make_unique<CZTNotifyEvent>();
        loggedOut->kind = kNoticeIdentityLoggedOut;
        loggedOut->uGameCode = gameCode;
        loggedOut->uVirtualIDcode = identity.uVirtualIDcode;
        PostEvent(std::move(loggedOut));
        CZTVirtualUserInfo codes;
        codes.uGameCode = gameCode;
        codes.uVirtualIDcode = identity.uVirtualIDcode;
        SendIdentityChange(OwnPacketSender::IdentityChange::kLogout, codes, 0, 0);
    }
}

void CZTClient::FirstAttach(uint32_t localeId, uint32_t region) {
    firstAttachDone_ = true;
    firstLocale_ = localeId;
    firstRegion_ = region;
    CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    locales.SetCurrentLocale(localeId);
    locales.SetCurrentRegion(region);
    const RegionInfo* info = locales.FindRegionInfo(localeId, int32_t(region));
    if (!info) info = locales.GetDefaultRegionInfo();
    if (info && info->logReports) CLogReportManager::GetInstance()->RegisterLogData();
    const CZTFixedString<32> reportHost = CZTServerInfoManager::GetInstance()->GetAuthServer().GetAddress().GetHost();
    const auto startReports = [md = std::u16string(reportHost.c_str())](const plat::StopToken&) {
        CErrorReportManager::GetInstance()->Start(md.c_str(), CErrorReportManager::kClientTypeService);
    };
    if (!reportStart_.Start(startReports, kReportStartStack)) startReports(plat::StopToken());
    dataFolder_ = MakeDataFolder(region);
    if (crashDumps_) InstallServiceCrashDumps();
}

void CZTClient::EnableCrashDumps() {
    crashDumps_ = true;
    InstallServiceCrashDumps();
}
