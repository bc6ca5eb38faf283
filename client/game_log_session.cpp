#include "client/game_log_session.h"

#include <array>
#include <optional>

#include "client/web_service_text.h"
#include "config/passport_info.h"
#include "config/report_text.h"
#include "config/server_info_manager.h"
#include "config/text_parse.h"
#include "infra/system_info.h"
#include "infra/secret_mask.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace {

constexpr std::size_t kWorkerStackBytes = 1u << 20;
// The worker looks at its stop request at least this often, whatever else it waits for.
constexpr int kWorkerWaitMs = 500;
constexpr std::u16string_view kPassportPrefix = u"QS";

// The adapter the system routes toward the auth server, by name or dotted address.
std::u16string MachineIdTowardAuthServer() {
    const CZTFixedString<32> host = CZTServerInfoManager::GetInstance()->GetAuthServer().GetAddress().GetHost();
    const std::string name = plat::Narrow(host.view());
    std::optional<uint32_t> address = ParseDottedIPv4(name);
    if (!address && !name.empty()) address = plat::CurrentSystemSources().ResolveIPv4(name);
    if (!address) return {};
    const std::optional<std::array<uint8_t, 6>> mac = AdapterMacToward(*address);
    return mac ? MacAddressBase64(*mac) : std::u16string();
}

std::u16string UserAgent(const std::u16string& application) {
    return plat::FormatWide(u"%s(%s; %s; %s; %s, %s; %s; %s; %s;)", application, GetOSDescription(), GetIEVersion(),
                            GetDirectXVersionName(), GetLanguageName(), GetCountryName(), GetCpuDescription(),
                            GetMemorySizeString(), GetGpuDescription(true));
}

std::u16string GeneratedSessionId() {
    const uint64_t counter = plat::PerformanceCounter();
    if (counter != 0) return plat::FormatWide(u"%I64u", counter);
    return plat::FormatWide(u"%u", plat::GetTickCount());
}

bool EndsCandidate(char16_t c) { return c == u' ' || c == u'\t' || c == u'\'' || c == u'"'; }

}  // namespace

bool FindCommandLinePassportUser(std::u16string_view commandLine, uint32_t& userId) {
    for (std::size_t at = commandLine.find(kPassportPrefix); at != std::u16string_view::npos;
         at = commandLine.find(kPassportPrefix, at + 1)) {
        std::size_t end = at;
        while (end < commandLine.size() && !EndsCandidate(commandLine[end])) ++end;
        PassportInfo passport;
        passport.Parse(commandLine.substr(at, end - at));
        if (passport.valid) {
            userId = passport.userOid;
            return true;
        }
    }
    return false;
}

GameLogSession::GameLogSession() : commandLine_([] { return plat::CurrentCommandLine(); }) {}

GameLogSession::~GameLogSession() { Stop(); }

int GameLogSession::Start(std::u16string_view applicationName, std::u16string_view baseUrl,
                          std::u16string_view sessionId) {
    if (started_) return 0;
    machineId_ = MachineIdTowardAuthServer();
    if (!applicationName.empty()) applicationName_ = applicationName;
    agent_ = UserAgent(applicationName_);
    if (baseUrl.empty()) return 0;
    baseUrl_ = baseUrl;

    const std::u16string_view given = config_text::Trim(sessionId);
    if (!given.empty() && given != kGeneratedSessionMark) {
        sessionId_ = given;
        lastStage_ = kGivenSessionStage;
    } else {
        sessionId_ = GeneratedSessionId();
        lastStage_ = kGeneratedSessionStage;
    }
    RegisterSecretValue(sessionId_);  // the "_SID" cookie
    if (uint32_t user = userId_.load(); commandLine_ && FindCommandLinePassportUser(commandLine_(), user))
        userId_.store(user);

    // Reports kept from an earlier run wait for the first wake of this worker.
    auto worker = std::make_unique<plat::Thread>();
    const std::string agent = plat::Narrow(agent_);
    if (!worker->Start([this, agent](const plat::StopToken& stop) { Work(stop, agent); }, kWorkerStackBytes)) {
        return 0;
    }
    worker_ = std::move(worker);
    started_ = true;
    return 1;
}

void GameLogSession::Stop() {
    if (!started_) return;
    if (worker_) {
        worker_->RequestStop();
        // A request in flight ends within about 100 ms of the stop, so the worker is all but
        // certainly joined within the wait. Threads here are never killed: should it not be, the
        // thread object's end joins it.
        worker_->Join(kStopWaitMs);
        worker_.reset();
    }
    started_ = false;
}

int GameLogSession::WriteStageLog(int32_t stage, std::u16string_view comment) {
    const int queued = Write(u"%s?type=stage&stageTo=%d&stageFrom=%d&comment=%s&_oid=%u&_sid=%s&_mid=%s", stage, comment);
    if (started_) lastStage_ = stage;
    return queued;
}

int GameLogSession::WriteErrorLog(int32_t error, std::u16string_view comment) {
    return Write(u"%s?type=error&error=%d&stageFrom=%d&comment=%s&_oid=%u&_sid=%s&_mid=%s", error, comment);
}

int GameLogSession::Write(std::u16string_view format, int32_t code, std::u16string_view comment) {
    if (!started_) return 0;
    return Enqueue(plat::FormatWide(format, baseUrl_, code, lastStage_, EscapeQueryValueWithin(comment, kEscapedCommentUnits),
                                    userId_.load(), sessionId_, machineId_));
}

int GameLogSession::Enqueue(const std::u16string& url) {
    Entry entry;
    entry.machineId = machineId_.c_str();
    entry.userId = plat::FormatWide(u"%u", userId_.load()).c_str();
    entry.sessionId = sessionId_.c_str();
    // A cut URL must not end in half an escape, which the service would read as a broken query.
    std::u16string kept = url;
    CutEscapedUrl(kept, 1023);
    entry.url = kept.c_str();
    bool appended = false;
    {
        CSLockGuard hold(queueLock_);
        if (queue_.size() < kQueueLimit) {
            queue_.push_back(std::move(entry));
            appended = true;
        }
    }
    wake_.Set();
    return appended ? 1 : 0;
}

std::size_t GameLogSession::queued() {
    CSLockGuard hold(queueLock_);
    return queue_.size();
}

bool GameLogSession::TakeOldest(Entry& out) {
    CSLockGuard hold(queueLock_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void GameLogSession::Work(const plat::StopToken& stop, const std::string& agent) {
    for (;;) {
        const int woke = plat::WaitAny({stop.target(), wake_.target()}, kWorkerWaitMs);
        if (woke == 0 || woke == plat::kWaitFailed) return;
        if (woke != 1) continue;
        // What is still queued when a stop comes stays for the next worker.
        Entry entry;
        while (!stop.StopRequested() && TakeOldest(entry)) Send(entry, agent, stop);
    }
}

void GameLogSession::Send(const Entry& entry, const std::string& agent, const plat::StopToken& stop) {
    const std::string url = plat::Narrow(entry.url.view());
    // The cookies belong to the report's own URL; a value the cookie store refuses is left out.
    plat::SetUrlCookie(url, "_MID", plat::Narrow(entry.machineId.view()));
    plat::SetUrlCookie(url, "_OID", plat::Narrow(entry.userId.view()));
    plat::SetUrlCookie(url, "_SID", plat::Narrow(entry.sessionId.view()));

    plat::HttpRequest request;
    request.url = url;
    request.userAgent = agent;
    request.headers.push_back({"Pragma", "no-cache"});
    request.stop = &stop;
    plat::HttpError error;
    // Only the reply's arrival is waited for; its body is never read, and a failure changes nothing.
    plat::HttpTransfer::Open(request, error);
}
