#include "client/client_object.h"
#include "client/held_posts.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "calls/core.h"
#include "calls/login.h"
#include "calls/settings.h"
#include "config/error_report_manager.h"
#include "config/game_info.h"
#include "config/locale_manager.h"
#include "config/server_info_manager.h"
#include "infra/stream_cryptor.h"
#include "infra/system_info.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/host_callback.h"
#include "platform/host_window.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/text.h"
#include "serial/event.h"
#include "serial/events/connection_events.h"
#include "serial/events/event_factory.h"
#include "serial/func.h"
#include "serial/simple_stream.h"

namespace {

constexpr uint32_t kServiceLostCode = 1010;
constexpr uint32_t kServiceCrashCode = 1013;
constexpr std::size_t kReloginStack = std::size_t(1) << 20;
constexpr auto kServiceLookPause = std::chrono::milliseconds(20);

void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::u16string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return plat::Widen(text);
}

// A passport names its user's domain ("%08x_%d" of the user identifier and the current region), so
// the passport itself never becomes an object name; any other text is the domain; none, a fresh one.
std::u16string DomainOfLoginText(std::u16string_view text, uint32_t tick) {
    if (text.empty()) return Hex8(tick);
    PassportInfo passport;
    passport.Parse(text);
    if (!passport.valid) return std::u16string(text);
    return Hex8(passport.userOid) + u"_" +
           plat::Widen(std::to_string(int32_t(CZTLocaleManager::GetInstance()->GetCurrentRegion())));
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
    auth_ = std::make_unique<AuthLogins>(AuthHooks(), timing_.auth, timing_.keepAlive);
    auth_->StartKeepAlive();
    reloginThread_ = std::make_unique<plat::Thread>();
    reloginThread_->Start([this](const plat::StopToken& stop) { MessengerLoginThread(stop); }, kReloginStack);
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
    };
    hooks.setOwnStatus = [this](uint32_t status) { ownData_.SetOwnStatus(status); };
    hooks.reportOldFashionFailure = [this](uint32_t serverCode) { Report(2, 1014, int32_t(serverCode), u""); };
    // A lost primary session: objects closed, signed out of the messenger side too.
    hooks.closeSession = [this] {
        CloseAllObjects();
        closingReason_.store(1);
        loggedIn_.store(false);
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

CZTClientObject::~CZTClientObject() {
    gameLog_.Stop();
    reloginThread_.reset();  // asks it to stop and joins it: a login under way ends within its slices
    auth_->StopKeepAlive();
    // Also after a logout, which clears the attached flag but keeps the link: the service must see
    // this client leave.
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
    const ClientLink::CallOutcome outcome = link->Call(call, {.sliceMs = sliceMs, .deadlineMs = timing_.callDeadlineMs});
    switch (outcome) {
        case ClientLink::CallOutcome::Replied:
        case ClientLink::CallOutcome::NoReply:  // the call keeps its preset
        case ClientLink::CallOutcome::BadReply:
        case ClientLink::CallOutcome::LockFailed: break;
        case ClientLink::CallOutcome::TooLarge:
        case ClientLink::CallOutcome::EncodeFailed: return 0;
        case ClientLink::CallOutcome::ServiceEnded:
        case ClientLink::CallOutcome::NoAnswer:  // a service that stays silent is as good as gone
            Report(3, int32_t(kServiceLostCode), 0, u"Server Process Terminated");
            ServiceLost(1);
            break;
    }
    return call.replyResult;
}

void CZTClientObject::ServiceLost(uint32_t reason) {
    // First, so that closing the objects sends nothing to a service that is gone.
    serviceGone_.store(true);
    CloseAllObjects();
    closingReason_.store(reason);
    attached_.store(false);
    loggedIn_.store(false);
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
    }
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

std::u16string CZTClientObject::OnDemandDomain() { return Hex8(uint32_t(::getuid())) + u"_quor"; }

bool CZTClientObject::AttachOnDemand() {
    const std::lock_guard attaching(attachMutex_);
    return attached_.load() || StartZTCOServer(OnDemandDomain());
}

bool CZTClientObject::StartZTCOServer(std::u16string_view text) {
    const std::lock_guard attaching(attachMutex_);
    const std::u16string program = programPath_.empty() ? ServiceProgramPath() : programPath_;
    if (program.empty()) {
        Report(4, 1001, 1, u"Quorhost FilePath is Empty");
        return false;
    }
    if (!plat::FileExists(plat::Narrow(program))) {
        Report(4, 1001, 0, u"Quorhost File Not Exist");
        return false;
    }
    const std::u16string domain = DomainOfLoginText(text, tick_());
    if (CheckCallerDomain(domain) != DomainCheck::Ok) {
        // The text may be a passport: it stays out of the report.
        Report(4, 1005, 0, u"CZTClientObject::AttachToZTCOServer");
        return false;
    }
    if (!AttachToZTCOServer(program, domain)) {
        attached_.store(false);
        return false;
    }
    // The service takes the server addresses the host gave this library.
    HandOverServerEntries();
    return true;
}

bool CZTClientObject::AttachOnce(const std::u16string& domain, ClientLink::OpenStep& failedStep) {
    ClientLink::Opened opened = ClientLink::Open(domain);
    failedStep = opened.step;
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
        failedStep = ClientLink::OpenStep::Done;  // the step after opening: the attach call
        const std::lock_guard hold(linkMutex_);
        link_.reset();
        return false;
    }
    return true;
}

bool CZTClientObject::AttachToZTCOServer(const std::u16string& program, const std::u16string& domain) {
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
            // Quoted path, no shell: the domain was checked to hold no blank.
            const plat::StartResult started = plat::StartProcess(u"\"" + program + u"\" -domain:" + domain, true);
            if (!started.process.valid()) {
                Report(4, 1002, started.error,
                       plat::Widen("Cannot Execute ZTCO Server! (Error Code = " + std::to_string(started.error) + ")"));
                return false;
            }
            bool runs = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.startBudgetMs);
            while (!runs && std::chrono::steady_clock::now() < until) {
                SleepMs(timing_.startPollMs);
                runs = ClientLink::ServiceRuns(domain);
            }
            if (!runs) {
                Report(2, 1002, 0, u"Cannot Open ZTCO Server! (Error Code = 0)");
                return false;
            }
        }
        ClientLink::OpenStep step = ClientLink::OpenStep::NoService;
        if (AttachOnce(domain, step)) break;
        if (step == ClientLink::OpenStep::CheckSharedInfoValidity) SleepMs(timing_.notAlivePauseMs);
        if (attempt >= timing_.attachAttempts) {
            const std::u16string name =
                step == ClientLink::OpenStep::Done ? u"CallZTFunc" : ClientLink::OpenStepName(step);
            Report(2, 1002, 0, u"ZTCO Server Attach Error! (" + name + u" : Error Code = 0)");
            return false;
        }
        SleepMs(timing_.attachPauseMs);
    }
    closingReason_.store(0);
    attached_.store(true);
    ownData_.Request(OwnDataRow::kUserData);
    ownData_.Request(OwnDataRow::kGuildList);
    // Reading starts before any further call: the service counts this client among the readers of
    // what it offers from the attach on, and holds the calls' lock while it waits for them, so a
    // call made before reading starts would wait out the whole offer.
    stopEvents_.store(false);
    eventThread_ = std::thread(&CZTClientObject::EventThread, this, CurrentLink());
    if (const auto link = CurrentLink(); stillCountedBy != 0 && link && link->servicePid() == stillCountedBy)
        SendDetach();
    RefreshOwnRecordAtAttach();
    return true;
}

void CZTClientObject::DetachFromZTCOServer() {
    const std::lock_guard attaching(attachMutex_);
    // Reading stops first: the service counts the receivers of what it writes after the detach
    // without this client, whose reading would use up another client's turn.
    StopEventThread();
    if (!serviceGone_.load() && CurrentLink()) SendDetach();
    attached_.store(false);
    const std::lock_guard hold(linkMutex_);
    link_.reset();
}

void CZTClientObject::StopEventThread() {
    stopEvents_.store(true);
    if (eventThread_.joinable() && eventThread_.get_id() != std::this_thread::get_id()) eventThread_.join();
    else if (eventThread_.joinable()) eventThread_.detach();
}

// ---- initialization ----

void CZTClientObject::Initialize(uint32_t gameCode, uint32_t flags) {
    bool expected = false;
    if (!initialized_.compare_exchange_strong(expected, true)) return;  // the first values stay
    gameCode_.store(gameCode);
    const auto* games = GameInfo::CGameInfoManagerImpl::GetInstance();
    knownGameCode_.store(games->IsKnownGame(gameCode) ? gameCode : gameCode & 0xFFFF0000u);
    flags_.store(flags == kGameDefaultFlags ? games->GetDefaultFlags(gameCode) : flags);
}

void CZTClientObject::Finalize() {
    bool expected = false;
    if (!finalized_.compare_exchange_strong(expected, true)) return;
    closingReason_.store(2);
    auth_->SignOutBoth();
    auth_->StopKeepAlive();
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
        const bool offered = link->WaitForEvent(timing_.eventWaitMs);
        // The service's life is looked at after every quiet wait, and while events keep coming at
        // least every kServiceLookPause, not at each one: the look is a system call.
        const auto now = std::chrono::steady_clock::now();
        const bool look = !offered || now - lastServiceLook >= kServiceLookPause;
        if (look) lastServiceLook = now;
        if (look && link->ServiceEnded(0)) {
            if (!serviceGone_.load()) {
                Report(3, int32_t(kServiceCrashCode), 0, u"MsgConnectionClosed by ServerCrash");
                ServiceLost(1);
            }
            return;
        }
        if (!offered) {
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
        RefreshLocalLists();
    }
}
