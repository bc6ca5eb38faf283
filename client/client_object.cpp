#include "client/client_object.h"
#include "client/held_posts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "calls/core.h"
#include "calls/login.h"
#include "calls/profile.h"
#include "calls/settings.h"
#include "config/error_report_manager.h"
#include "config/game_info.h"
#include "config/log_report_manager.h"
#include "config/locale_manager.h"
#include "config/server_info_manager.h"
#include "infra/stream_cryptor.h"
#include "infra/secret_mask.h"
#include "infra/system_info.h"
#include "link/link_names.h"
#include "link/service_start_watch.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/host_callback.h"
#include "platform/host_window.h"
#include "platform/http.h"
#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/system_sources.h"
#include "platform/random.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "serial/event.h"
#include "serial/events/connection_events.h"
#include "serial/events/event_factory.h"
#include "serial/func.h"
#include "serial/simple_stream.h"

namespace {

constexpr uint32_t kServiceLostCode = 1010;
constexpr uint32_t kServiceCrashCode = 1013;
constexpr uint32_t kAttachFailedCode = 1002;
constexpr uint32_t kRefreshAfterClose = 3;
constexpr std::size_t kReloginStack = std::size_t(1) << 20;
constexpr std::size_t kReportStartStack = std::size_t(256) << 10;
constexpr int kReportStartEndMs = 10000;
// How long a Finalize waits for what was reported to go out: the host may exit or unload the library
// right after it. Past it, what still waits is kept for a later initialization's start.
constexpr int kFinalizeReportsMs = 3000;
constexpr char16_t kPlugPatchEventName[] = u"_BRASTELPLUG_PATCH_EVENT_";
constexpr auto kServiceLookPause = std::chrono::milliseconds(20);

// How long a detach waits for the event thread to read what stands offered: twice the service's
// wait for the readers of one event, so a reader that reads gets there whatever the machine's load.
constexpr int kReadOnBeforeDetachMs = 10000;

void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The Base64 text of the hardware address of the adapter toward `host` (a dotted address or a name);
// empty when it cannot be told.
std::u16string MacTextToward(const std::string& host) {
    std::optional<uint32_t> address = ParseDottedIPv4(host);
    if (!address && !host.empty()) address = plat::CurrentSystemSources().ResolveIPv4(host);
    if (!address) return {};
    const auto mac = AdapterMacToward(*address);
    const std::u16string text = mac ? MacAddressBase64(*mac) : std::u16string();
    RegisterSecretValue(text);  // the error reports' "md" cookie
    return text;
}

// "<what> (Error Code = %d)", the form the attach failures are shown in.
std::u16string ErrorCodeText(std::u16string_view what, int error) {
    return std::u16string(what) + u" (Error Code = " + plat::Widen(std::to_string(error)) + u")";
}

std::u16string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return plat::Widen(text);
}

// A passport names its user's domain, so the passport itself never becomes an object name; any
// other text is the domain; none, a fresh one.
std::u16string DomainOfLoginText(std::u16string_view text, uint32_t tick) {
    if (text.empty()) return Hex8(tick);
    std::u16string domain = CZTClientObject::PassportDomain(text);
    return domain.empty() ? std::u16string(text) : domain;
}

// The wait that the setting `name` asks for, when it is a positive number of at most `ms`.
std::optional<int> ShorterMs(const char* name, int ms) {
    const char* setting = std::getenv(name);
    if (!setting) return std::nullopt;
    const long shorter = std::strtol(setting, nullptr, 10);
    if (shorter <= 0 || shorter > ms) return std::nullopt;
    return int(shorter);
}

}  // namespace

CZTClientObject::Timing CZTClientObject::ExportTiming() {
    Timing timing;
    if (const auto slice = ShorterMs("QUOR_CLIENT_SLICE_MS", timing.sliceMs))
        timing.sliceMs = timing.loginSliceMs = *slice;
    if (const auto deadline = ShorterMs("QUOR_CLIENT_CALL_DEADLINE_MS", timing.callDeadlineMs))
        timing.callDeadlineMs = *deadline;
    if (const auto relogin = ShorterMs("QUOR_CLIENT_RELOGIN_MS", timing.reloginWaitMs))
        timing.reloginWaitMs = *relogin;
    return timing;
}

CZTClientObject::CZTClientObject(Timing timing) : timing_(timing), tick_([] { return plat::GetTickCount(); }) {
    plat::CrtSrand(plat::GetTickCount());
    // Made for the plug host, which waits on it; nothing here sets it.
    plugPatchEvent_ = plat::NamedEvent::Create(kPlugPatchEventName, true, false).object;
    // The default pair of the tables, with their server addresses.
    if (CZTLocaleManager::GetInstance()->GetLocaleMap().contains(CZTLocaleManager::kDefaultLocale))
        SetLocaleId(CZTLocaleManager::kDefaultLocale);
    SetRegion(0);
    auth_ = std::make_unique<AuthLogins>(AuthHooks(), timing_.auth, timing_.keepAlive);
    StartLoginThreads();
    ownData_.SetUserDataLoader([this](CISmartStream& in) { DecodeUserDataList(in); });
    ownData_.SetPrimaryAuthSource([this] {
        CUAuthConnection& primary = auth_->primary();
        return PrimaryAuthState{primary.GetState() == 2, primary.GetPassport()};
    });
    // The host's window table is looked up on the host's thread: the event thread's first post would
    // otherwise ask the loader, whose lock an unloading host holds while it waits for that thread.
    plat::IsWindow(0);
}

AuthLoginHooks CZTClientObject::AuthHooks() {
    AuthLoginHooks hooks;
    hooks.gameCode = [this] { return gameCode_.load(); };
    hooks.gameUsesToken = [](uint32_t gameCode) {
        return GameInfo::CGameInfoManagerImpl::GetInstance()->UsesGameToken(gameCode);
    };
    hooks.countryCode = [] { return uint32_t(std::max<int32_t>(0, GetCountryCode())); };
    hooks.resetOwnInfo = [this] {
        noteSystem_.Reset();
        ResetOwnData(auth_ && auth_->primary().GetState() == CUAuthConnection::kSignedIn);
    };
    hooks.applyOldFashionInfo = [this](const OldFashionInfo& info) {
        ownData_.ApplyOldFashionInfo(info.name, info.userOid, info.age, info.profileByte);
        if (info.userOid > 0) gameLog_.SetUserId(info.userOid);
    };
    hooks.setOwnStatus = [this](uint32_t status) { ownData_.SetOwnStatus(status); };
    hooks.reportOldFashionFailure = [this](uint32_t serverCode) { Report(2, 1014, int32_t(serverCode), u""); };
    // A lost primary session: objects closed, and the service let go of, so that it does not keep
    // the user online (the event thread sends the detach: this may be its own call).
    hooks.closeSession = [this] {
        CloseAllObjects();
        EndAttachment(1);
        loggedIn_.store(false);
        if (CurrentLink()) detachWanted_.store(true);
    };
    // The host's callback when it set one, else the notice to every window.
    hooks.primaryClosed = [this](uint32_t reason) {
        if (const uint32_t id = authClosedCallback_.load()) {
            if (const plat::HostCallback callback = plat::FindHostCallback(id)) {
                callback(reason);
                return;
            }
        }
        ForwardEvent(CZTAuthConnectionClosedEvent(reason), true);
    };
    hooks.secondaryClosed = [this](uint32_t reason) {
        ForwardEvent(CZTAuthSecondaryConnectionClosedEvent(reason), true);
    };
    return hooks;
}

void CZTClientObject::StartLoginThreads() {
    auth_->StartKeepAlive();
    reloginThread_.reset();  // one a Finalize stopped ends within its login's slices
    reloginThread_ = std::make_unique<plat::Thread>();
    reloginThread_->Start([this](const plat::StopToken& stop) { MessengerLoginThread(stop); }, kReloginStack);
}

CZTClientObject::~CZTClientObject() {
    CLogReportManager& logs = *CLogReportManager::GetInstance();
    if (logs.GetHandler() == this) logs.SetHandler(nullptr);
    gameLog_.Stop();
    reloginThread_.reset();  // asks it to stop and joins it: a login under way ends within its slices
    auth_->StopKeepAlive();
    // Also after the service's close of the messenger, which clears the attached flag but keeps the
    // link: the service must see this client leave.
    if (CurrentLink() && !serviceGone_.load()) DetachFromZTCOServer();
    StopEventThread();
    // No thread routes to the objects any more; they go while all they reach of this client stands.
    objects_.TakeAll();
}

CZTClientObject& CZTClientObject::Instance() {
    // The cryptors that the last calls of an unload (the detach, a refresh pass still running) frame
    // with are made first, so that they are destroyed after the client, not before it.
    GetStreamCryptorRegistry();
    // Destroyed when the library is unloaded, which stops the event thread before the code goes.
    static CZTClientObject client(ExportTiming());
    return client;
}

// ---- the service channel ----

std::shared_ptr<ClientLink> CZTClientObject::CurrentLink() const {
    const std::lock_guard hold(linkMutex_);
    return link_;
}

uint32_t CZTClientObject::servicePid() const {
    const auto link = CurrentLink();
    return link ? link->servicePid() : 0;
}

std::u16string CZTClientObject::domain() const {
    const std::lock_guard hold(linkMutex_);
    return domain_;
}

uint32_t CZTClientObject::SendFuncToService(CZTFunc& call, int sliceMs) {
    if (gameCode_.load() == 0) return 0;
    const auto link = CurrentLink();
    // The flags only: the link looks at the process when a slice passes without a reply, and the
    // event thread looks at it every wait, so a call does not pay for the look.
    if (!link || serviceGone_.load()) return 0;
    // While a call waits, the event thread leaves a service's end to it: the call tells it.
    callsInFlight_.fetch_add(1);
    const ClientLink::CallOutcome outcome = link->Call(call, {.sliceMs = sliceMs, .deadlineMs = timing_.callDeadlineMs});
    callsInFlight_.fetch_sub(1);
    switch (outcome) {
        case ClientLink::CallOutcome::Replied:
        case ClientLink::CallOutcome::NoReply:  // the call keeps its preset
        case ClientLink::CallOutcome::BadReply:
        case ClientLink::CallOutcome::LockFailed: break;
        case ClientLink::CallOutcome::TooLarge:
        case ClientLink::CallOutcome::EncodeFailed: return 0;
        case ClientLink::CallOutcome::ServiceEnded:
        case ClientLink::CallOutcome::NoAnswer:  // a service that stays silent is as good as gone
            // Whoever sees the end first reports it, so it is reported once.
            if (!serviceGone_.exchange(true)) {
                ReportError({3, gameCode_.load(), ownData_.ownUserSerial(), int32_t(kServiceLostCode), 0,
                             u"Server Process Terminated"});
                ServiceLost(1);
            }
            break;
    }
    return call.replyResult;
}

void CZTClientObject::ServiceLost(uint32_t reason) {
    // The service-gone flag is set by then, so closing the objects sends nothing to it.
    CloseAllObjects();
    EndAttachment(reason);
    loggedIn_.store(false);
}

bool CZTClientObject::EndAttachment(uint32_t reason) {
    closingReason_.store(reason);
    loginAttached_.store(false);
    if (!attached_.exchange(false)) return false;
    attachmentEnded_.store(true);
    return true;
}

void CZTClientObject::AnnounceAttachmentEnd() {
    if (!attachmentEnded_.exchange(false)) return;
    ResetOwnData(auth_->primary().GetState() == CUAuthConnection::kSignedIn);
    ForwardEvent(CZTRefreshEvent(kRefreshAfterClose), true);
    // The host's own logout is no news to it.
    const bool quiet = noClosedNotice_.exchange(false);
    if (!quiet && loginWanted_.load()) ForwardEvent(CZTMsgConnectionClosedEvent(closingReason_.load()), true);
}

void CZTClientObject::SendDetach() {
    CZTDetachFromZTCOServerFunc detach;
    detach.processId = plat::CurrentProcessId();
    SendFuncToService(detach, timing_.sliceMs);
}

void CZTClientObject::HandOverServerEntries() {
    CZTSetServerInfoFunc handOver;
    CZTServerInfoManager::GetInstance()->GetLayerEntries(CZTServerInfoManager::kCustom, handOver.entries);
    if (!handOver.entries.empty()) SendFuncToService(handOver, timing_.sliceMs);
}

void CZTClientObject::Report(uint32_t eventType, int32_t code1, int32_t code2, const std::u16string& comment) {
    ReportError({eventType, gameCode_.load(), 0, code1, code2, comment});
}

void CZTClientObject::ReportError(const ErrorReport& report) {
    {
        const std::lock_guard hold(reportMutex_);
        if (reportSink_) {
            reportSink_(report);
            return;
        }
        if (reportsStarting_ && reportsWanted_) {
            if (reportsWaiting_.size() < CErrorReportManager::kQueueLimit) reportsWaiting_.push_back(report);
            return;
        }
    }
    QueueReport(report);
}

void CZTClientObject::QueueReport(const ErrorReport& report) {
    CErrorReportManager::GetInstance()->Report(report.eventType, report.gameCode, report.serial, report.code1,
                                               report.code2, report.comment.empty() ? nullptr : report.comment.c_str());
}

void CZTClientObject::SetReportSink(std::function<void(const ErrorReport&)> sink) {
    const std::lock_guard hold(reportMutex_);
    reportSink_ = std::move(sink);
}

uint32_t CZTClientObject::SetRegion(uint32_t region) {
    CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    if (!locales.FindRegionInfo(locales.GetCurrentLocale(), int32_t(region))) return 0;
    if (region == locales.GetCurrentRegion()) return 1;
    locales.SetCurrentRegion(region);
    CZTServerInfoManager::GetInstance()->Rebuild();
    return 1;
}

uint32_t CZTClientObject::SetLocaleId(uint32_t localeId) {
    CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    if (!locales.GetLocaleMap().contains(localeId)) return 0;
    if (localeId == locales.GetCurrentLocale()) return 1;
    locales.SetCurrentLocale(localeId);
    CZTServerInfoManager::GetInstance()->Rebuild();
    return 1;
}

// ---- starting and attaching ----

std::u16string CZTClientObject::ServiceProgramPath() {
    const std::string beside = plat::ParentFolder(plat::ModulePath(reinterpret_cast<const void*>(&ServiceProgramPath))) +
                               "/Quorhost";
    if (plat::FileExists(beside)) return plat::Widen(beside);
    if (const char* setting = std::getenv("QUOR_QUORHOST"); setting && *setting) return plat::Widen(setting);
    return plat::Widen(beside);
}

std::u16string CZTClientObject::PassportDomain(std::u16string_view passport) {
    PassportInfo parsed;
    parsed.Parse(passport);
    if (!parsed.valid) return {};
    return UserServiceDomain(parsed.userOid, int32_t(CZTLocaleManager::GetInstance()->GetCurrentRegion()));
}

bool CZTClientObject::AttachOnDemand(std::u16string_view passport) {
    const std::lock_guard attaching(attachMutex_);
    // A service stands for one user: the one its domain names, or the one it has online, who
    // answers the login and refuses any other's (0x1001 -7). One that still counts this client
    // with nobody online (its messenger closed) is left for the passport's user's own service:
    // staying, another user would log in inside the first user's service and hold its domain.
    if (const auto link = CurrentLink();
        link && !serviceGone_.load() && (link->domain() == PassportDomain(passport) || ServiceHasUserOnline()))
        return true;
    return StartZTCOServer(passport);
}

bool CZTClientObject::ServiceHasUserOnline() {
    // The service's own word: this client's copy of the record may not have heard of a close yet.
    CZTGetMyInfoFunc own;
    if (SendFuncToService(own, timing_.sliceMs) == 0) return false;
    return own.userInfo.status != 0 && own.userInfo.status != kOfflineStatus;
}

bool CZTClientObject::StartZTCOServer(std::u16string_view text) {
    const std::lock_guard attaching(attachMutex_);
    serviceSought_.store(true);
    PassportInfo passport;
    passport.Parse(text);
    const uint32_t serial = passport.valid ? passport.userOid : 0;
    const std::u16string program = programPath_ ? *programPath_ : ServiceProgramPath();
    if (program.empty()) {
        ReportError({4, gameCode_.load(), serial, 1001, 1, u"Quorhost FilePath is Empty"});
        return false;
    }
    if (!plat::FileExists(plat::Narrow(program))) {
        ReportError({4, gameCode_.load(), serial, 1001, 0, u"Quorhost File Not Exist"});
        return false;
    }
    const std::u16string domain = DomainOfLoginText(text, tick_());
    if (CheckCallerDomain(domain) != DomainCheck::Ok) {
        // The text may be a passport: it stays out of the report.
        Report(4, 1005, 0, u"CZTClientObject::AttachToZTCOServer");
        return false;
    }
    if (!AttachToZTCOServer(program, domain, serial)) {
        attached_.store(false);
        loginAttached_.store(false);
        return false;
    }
    RefreshOwnRecordAtAttach();
    // A given text whose user the service does not have online has no lists to fetch yet.
    if (text.empty() || ownData_.ownRecord().status != kOfflineStatus) {
        ownData_.Request(OwnDataRow::kUserData);
        ownData_.Request(OwnDataRow::kGuildList);
    }
    // The service takes the server addresses the host gave this library.
    HandOverServerEntries();
    return true;
}

void CZTClientObject::ShowAttachError(uint32_t eventType, uint32_t serial, const std::u16string& text, int error) {
    ReportError({eventType, gameCode_.load(), serial, int32_t(kAttachFailedCode), error, text});
    plat::ShowMessageBox(text, u"Error!", plat::kMessageBoxIconError);
}

bool CZTClientObject::AttachOnce(const std::u16string& domain, ClientLink::Opened& failed) {
    ClientLink::Opened opened = ClientLink::Open(domain);
    failed.step = opened.step;
    failed.endingPid = opened.endingPid;
    if (!opened.link) return false;
    std::shared_ptr<ClientLink> link(std::move(opened.link));
    {
        const std::lock_guard hold(linkMutex_);
        link_ = link;
        domain_ = domain;
    }
    serviceGone_.store(false);
    const auto& locales = *CZTLocaleManager::GetInstance();
    CZTAttachToZTCOServerFunc attach(plat::CurrentProcessId(), gameCode_.load(), flags_.load(),
                                     locales.GetCurrentLocale(), locales.GetCurrentRegion());
    attach.replyResult = 0;
    if (SendFuncToService(attach, timing_.sliceMs) == 0) {
        failed.step = ClientLink::OpenStep::Done;  // the step after opening: the attach call
        const std::lock_guard hold(linkMutex_);
        link_.reset();
        return false;
    }
    return true;
}

bool CZTClientObject::AttachToZTCOServer(const std::u16string& program, const std::u16string& domain,
                                         uint32_t serial) {
    // A closed messenger connection ends the attached state here, not in the service, which still
    // counts this process. That attach ends once the new one stands (never before: a service left
    // with no client and no login stops); counted twice, the process would be two readers of every
    // event, and each event would wait out the turn of a reader that never comes.
    uint32_t stillCountedBy = 0;
    bool otherDomain = false;
    // A service given up at a call's deadline may go on, and then still counts this process.
    if (const auto link = CurrentLink(); link && (!serviceGone_.load() || link->ServiceGivenUp()) && !link->ServiceEnded(0)) {
        stillCountedBy = link->servicePid();
        otherDomain = link->domain() != domain;
    }
    StopEventThread();
    AnnounceAttachmentEnd();  // the end of the attachment before, if it is not told yet
    noClosedNotice_.store(false);  // what silences an end belongs to the attachment it was set for
    // The service of another domain is left for good: it stops counting this process now.
    if (otherDomain) {
        SendDetach();
        stillCountedBy = 0;
    }
    {
        const std::lock_guard hold(linkMutex_);
        link_.reset();
    }
    for (int attempt = 1;; ++attempt) {
        if (!ClientLink::ServiceRuns(domain)) {
            ServiceStartWatch watch(domain);
            // Quoted path, no shell: the domain was checked to hold no blank.
            plat::StartResult started = plat::StartProcess(u"\"" + program + u"\" -domain:" + domain, true);
            if (!started.process.valid()) {
                ShowAttachError(4, serial, ErrorCodeText(u"Cannot Execute ZTCO Server!", started.error), started.error);
                return false;
            }
            if (!watch.WaitUntilRuns(timing_.startBudgetMs, timing_.startPollMs, &started.process)) {
                const int error = plat::LastSystemError();
                // A service on its way out (its last client left it a moment ago) holds the domain
                // until its process ends, and the one started meanwhile ends at once: the next
                // attempt starts another.
                if (!started.process.WaitForExit(0) || attempt >= timing_.attachAttempts) {
                    ShowAttachError(2, serial, ErrorCodeText(u"Cannot Open ZTCO Server!", error), error);
                    return false;
                }
                SleepMs(timing_.notAlivePauseMs);
                continue;
            }
        }
        ClientLink::Opened failed;
        if (AttachOnce(domain, failed)) break;
        const ClientLink::OpenStep step = failed.step;
        const int error = plat::LastSystemError();
        if (step == ClientLink::OpenStep::CheckSharedInfoValidity) {
            SleepMs(timing_.notAlivePauseMs);
            // A service on its way out (the last client left it a moment ago) keeps the domain's
            // objects until its process has ended, which a loaded machine may take longer for than
            // the attempts last: the next attempt starts a fresh service once it has.
            if (failed.endingPid != 0) plat::Process::Open(failed.endingPid).WaitForExit(timing_.startBudgetMs);
        }
        if (attempt >= timing_.attachAttempts) {
            const std::u16string name =
                step == ClientLink::OpenStep::Done ? u"CallZTFunc" : ClientLink::OpenStepName(step);
            ShowAttachError(2, serial,
                            u"ZTCO Server Attach Error! (" + name + u" : Error Code = " +
                                plat::Widen(std::to_string(error)) + u")",
                            error);
            return false;
        }
        SleepMs(timing_.attachPauseMs);
    }
    closingReason_.store(0);
    detachWanted_.store(false);
    loginAttached_.store(false);  // a login that made this attach marks it
    attached_.store(true);
    // Reading starts before any further call: the service counts this client among the readers of
    // what it offers from the attach on, and holds the calls' lock while it waits for them, so a
    // call made before reading starts would wait out the whole offer.
    stopEvents_.store(false);
    detachedReading_.store(false);
    eventThread_ = std::thread(&CZTClientObject::EventThread, this, CurrentLink());
    if (const auto link = CurrentLink(); stillCountedBy != 0 && link && link->servicePid() == stillCountedBy)
        SendDetach();
    return true;
}

void CZTClientObject::DetachFromZTCOServer() {
    const std::lock_guard attaching(attachMutex_);
    // Reading stops before the detach: the service counts the receivers of what it writes after the
    // detach without this client, whose reading would use up another client's turn. But what it
    // offers until then is this client's to read, or each such event waits out its readers' time
    // with the detach behind it (the events of the objects a logout closed a moment ago). So the
    // event thread reads on until this client holds the calls' lock, under which no offer stands and
    // none begins, and is told to stop before the detach goes out under that lock.
    const auto link = CurrentLink();
    const bool held = link && !serviceGone_.load() && HoldCallsWhileReading(*link);
    if (held) {
        detachedReading_.store(true);
        stopEvents_.store(true);
        SendDetach();
        link->ReleaseGlobalLock();
        StopEventThread();  // joined without the lock, which the thread may be waiting for
    } else {
        StopEventThread();
        if (!serviceGone_.load() && CurrentLink()) SendDetach();
    }
    attached_.store(false);
    const std::lock_guard hold(linkMutex_);
    link_.reset();
}

bool CZTClientObject::HoldCallsWhileReading(ClientLink& link) {
    // Only a running event thread, other than this one, reads what stands offered.
    if (!eventThread_.joinable() || eventThread_.get_id() == std::this_thread::get_id()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadOnBeforeDetachMs);
    for (;;) {
        if (link.TryHoldGlobalLock()) return true;
        // An offer a dead service left standing is never read.
        if (std::chrono::steady_clock::now() > until || serviceGone_.load() || link.ServiceEnded(0)) return false;
        SleepMs(1);
    }
}

void CZTClientObject::StopEventThread() {
    stopEvents_.store(true);
    if (eventThread_.joinable() && eventThread_.get_id() != std::this_thread::get_id()) eventThread_.join();
    else if (eventThread_.joinable()) eventThread_.detach();
}

// ---- initialization ----

void CZTClientObject::Initialize(uint32_t gameCode, uint32_t flags) {
    bool expected = false;
    if (!initialized_.compare_exchange_strong(expected, true)) return;
    // Initialized again after a Finalize: the re-login and keep-alive threads it ended are back,
    // or a 0x110D would answer 1 and never log in.
    if (loginThreadsStopped_.exchange(false)) StartLoginThreads();
    CLogReportManager& logs = *CLogReportManager::GetInstance();
    logs.InitClientLog();
    logs.SetHandler(this);
    WantErrorReports();
    if (gameCode_.load() != 0) return;  // the first values stay
    gameCode_.store(gameCode);
    const auto* games = GameInfo::CGameInfoManagerImpl::GetInstance();
    knownGameCode_.store(games->IsKnownGame(gameCode) ? gameCode : gameCode & 0xFFFF0000u);
    flags_.store(flags == kGameDefaultFlags ? games->GetDefaultFlags(gameCode) : flags);
}

void CZTClientObject::Finalize() {
    if (!initialized_.exchange(false)) return;  // once per initialization
    EndAttachment(2);
    auth_->SignOutBoth();
    reloginThread_->RequestStop();
    auth_->StopKeepAlive();
    loginThreadsStopped_.store(true);
    SendWaitingReports();  // what the end of the attachment and the sign-outs reported too
    {
        const std::lock_guard hold(reportMutex_);
        reportsWanted_ = false;
        ++reportChanges_;
        // What still waits stays for the start of a later initialization, which sends it.
        // A start that never ran has nothing to stop: the reports no longer wait for it.
        if (reportStartDeferred_) {
            reportStartDeferred_ = false;
            reportStartPending_.store(false);
            reportsStarting_ = false;
        }
    }
    CErrorReportManager::GetInstance()->Stop();  // a start under way stops it again itself
    // Also a service that still counts this client after its messenger closed lets go of it now.
    if (CurrentLink()) DetachFromZTCOServer();
    AnnounceAttachmentEnd();
}

void CZTClientObject::SendWaitingReports() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinalizeReportsMs);
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(std::max<int64_t>(ms.count(), 0));
    };
    bool startNow = false;
    {
        const std::lock_guard hold(reportMutex_);
        startNow = reportStartDeferred_ && !reportsWaiting_.empty();
        if (startNow) {
            reportStartDeferred_ = false;
            reportStartPending_.store(false);
        }
    }
    if (startNow) StartErrorReports();
    // The start queues what waits once the manager runs; then the manager's worker sends it.
    if (reportStart_.Join(left())) CErrorReportManager::GetInstance()->SendQueued(left());
}

void CZTClientObject::WantErrorReports() {
    const std::lock_guard hold(reportMutex_);
    reportsWanted_ = true;
    ++reportChanges_;
    if (reportsStarting_) return;  // the start under way (or still deferred) sees this initialization
    reportsStarting_ = true;       // reports wait from here until the start has run
    reportStartDeferred_ = true;
    reportStartPending_.store(true);
}

void CZTClientObject::StartReportsWhenDue(bool serviceSoughtBefore) {
    // A host with no window frees no event copy that would start them later, and it may make no
    // further call: its call that sought the service, or asked for the login that the re-login
    // thread makes, starts them, so that what is reported after (a lost service) goes out by the
    // manager's thread, not at a Finalize that may never come.
    const bool noWindow = (serviceSought_.load() || loginWanted_.load()) && !HasWindow();
    {
        const std::lock_guard hold(reportMutex_);
        if (!reportStartDeferred_ || (!serviceSoughtBefore && !noWindow && reportsWaiting_.empty())) return;
        reportStartDeferred_ = false;
        reportStartPending_.store(false);
    }
    StartErrorReports();
}

void CZTClientObject::StartErrorReports() {
    // The HTTP layer's library is loaded here, on the host's thread: the thread below would load it
    // at its first fetch, and an unloading host holds the loader's lock while it waits for that thread.
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const std::u16string& configUrl = locales.GetReportConfigUrl(locales.GetCurrentLocale());
    plat::UrlParts parsed;
    if (!configUrl.empty()) plat::ParseUrl(plat::Narrow(configUrl), parsed);
    // The report configuration is fetched over the network: off the host's thread. One of an
    // earlier initialization has said it ends: it only has to return.
    reportStart_.Join(kReportStartEndMs);
    if (!reportStart_.Start([this](const plat::StopToken& stop) { RunReportStart(stop); }, kReportStartStack)) {
        const std::lock_guard hold(reportMutex_);
        reportsStarting_ = false;
        reportsWaiting_.clear();
    }
}

void CZTClientObject::RunReportStart(const plat::StopToken& stop) {
    CErrorReportManager& manager = *CErrorReportManager::GetInstance();
    for (;;) {
        bool wanted = false;
        uint32_t seen = 0;
        {
            const std::lock_guard hold(reportMutex_);
            wanted = reportsWanted_ && !stop.StopRequested();
            seen = reportChanges_;
        }
        if (wanted) {
            const ServerAddress auth = CZTServerInfoManager::GetInstance()->GetAuthServer().GetAddress();
            manager.Start(MacTextToward(plat::Narrow(auth.GetHost().c_str())).c_str());
        } else {
            manager.Stop();  // a Finalize that came meanwhile found nothing to stop
        }
        const std::lock_guard hold(reportMutex_);
        // The client goes: a start it made is stopped on the next pass, and that pass ends here.
        if (stop.StopRequested() && !wanted) {
            reportsWaiting_.clear();
            reportsStarting_ = false;
            return;
        }
        if (reportChanges_ == seen && !stop.StopRequested()) {
            // Finalized meanwhile: what waits is kept for the next initialization's start.
            if (wanted) {
                for (const ErrorReport& report : reportsWaiting_) QueueReport(report);
                reportsWaiting_.clear();
            }
            reportsStarting_ = false;
            return;
        }
    }
}

// ---- the event thread ----

void CZTClientObject::EventThread(std::shared_ptr<ClientLink> link) {
    const bool plugHost = gameCode_.load() == kPlugHostGameCode;
    auto lastServiceLook = std::chrono::steady_clock::now();
    // However the thread ends, the copies go back to a user who is not logged in.
    struct ResetOnExit {
        CZTClientObject& client;
        const std::shared_ptr<ClientLink>& link;
        ~ResetOnExit() {
            client.ResetOwnData(client.ownData_.primaryAuth().signedIn);
            // What the host reads as the domain of a client whose service is no longer followed,
            // unless a newer attach (a thread left to end by itself) already stands.
            const std::lock_guard hold(client.linkMutex_);
            if (!client.link_ || client.link_ == link) client.domain_ = u"NULL";
        }
    } resetOnExit{*this, link};
    while (!stopEvents_.load()) {
        // A lost auth session ends the attachment for good: the service must not keep the user.
        if (detachWanted_.exchange(false)) return LeaveService(link);
        const bool offered = link->WaitForEvent(timing_.eventWaitMs);
        // Detached: what is offered now is the other readers'.
        if (detachedReading_.load()) break;
        // The service's life is looked at after every quiet wait, and while events keep coming at
        // least every kServiceLookPause, not at each one: the look is a system call.
        const auto now = std::chrono::steady_clock::now();
        const bool look = !offered || now - lastServiceLook >= kServiceLookPause;
        if (look) lastServiceLook = now;
        if (look && link->ServiceEnded(0)) {
            // A call that waits on the service sees the end within its slice and tells it itself.
            if (callsInFlight_.load() > 0) continue;
            if (!serviceGone_.exchange(true)) {
                ReportError({3, gameCode_.load(), ownData_.ownUserSerial(), int32_t(kServiceCrashCode), 0,
                             u"MsgConnectionClosed by ServerCrash"});
                ServiceLost(1);
            }
            AnnounceAttachmentEnd();
            return;
        }
        if (!offered) {
            AnnounceAttachmentEnd();
            RefreshLocalLists();
            continue;
        }
        ClientLink::ReadOutcome outcome;
        for (;;) {
            const HeldPosts held;  // out once the event-notify lock is released
            outcome = link->ReadEvent(
                plugHost, [&](uint32_t code, const uint8_t* frame, uint32_t available, uint32_t& value, uint32_t left) {
                    DecodedEvent decoded = DecodeEventFrame(EventCode(code), frame, available);
                    // A code without a class ends here, as no later reader could know it better; a frame
                    // that does not decode is dropped by this reader alone.
                    if (!decoded.event) return 0;
                    if (!decoded.accepted) return 1;
                    decoded.event->SetReturnValue(int(value));
                    const int propagate = OnEvent(*decoded.event, left);
                    value = uint32_t(decoded.event->GetReturnValue());
                    return propagate;
                });
            if (outcome != ClientLink::ReadOutcome::NotYourTurn || stopEvents_.load()) break;
            SleepMs(1);  // a plug host waits to read last
        }
        // Work that calls the service runs once the event is consumed, never under its lock.
        if (messengerClosed_.exchange(false)) AfterMessengerClosed();
        AnnounceAttachmentEnd();
        RefreshLocalLists();
    }
    AnnounceAttachmentEnd();
}

void CZTClientObject::LeaveService(const std::shared_ptr<ClientLink>& link) {
    if (!serviceGone_.load() && !link->ServiceEnded(0)) SendDetach();
    {
        const std::lock_guard hold(linkMutex_);
        if (link_ == link) link_.reset();
    }
    AnnounceAttachmentEnd();
}
