/*
 * Takes reports on the callers' threads and sends them one at a time from a worker thread. Start
 * fetches the locale's configuration and runs the worker only when that allows reports; Report
 * then builds the whole URL under lock_, queues it and sets wake_. Work pops an entry and passes
 * it to Send with the lock released, so a slow server holds up neither Report nor Stop's first
 * step. Stop leaves waiting entries in the queue, and the next successful Start sends them.
 * SendQueued reads the queue together with sending_ to learn whether anything is still on its way.
 */
#include "config/error_report_manager.h"

#include <array>
#include <chrono>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "config/report_text.h"
#include "infra/constants.h"
#include "infra/file_version.h"
#include "infra/http_client.h"
#include "infra/simple_xml.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace {

// Any object of this library names the module whose version the reports carry.
const char kModuleAnchor = 0;

constexpr std::size_t kConfigReadPiece = 4096;

}  // namespace

CErrorReportManager::CErrorReportManager() = default;

// The worker's callable holds this, so the worker is asked to end before the members go.
CErrorReportManager::~CErrorReportManager() { Stop(); }

const char16_t* CErrorReportManager::AgentOf(uint32_t clientType) {
    switch (clientType) {
    case 1: return u"Dll";
    case 2: return u"Srv";
    case 3: return u"Plug";
    default: return u"Unknown";
    }
}

bool CErrorReportManager::IsStarted() const {
    CSLockGuard guard(lock_);
    return started_ != 0;
}

int CErrorReportManager::Start(const char16_t* md, uint32_t clientType) {
    {
        // The lock is given up again before the join and the configuration fetch, since both can
        // take long and Report and IsStarted need it.
        CSLockGuard guard(lock_);
        if (started_) return 0;
    }
    // A worker that outlived an earlier Stop must be gone before another one starts.
    if (!worker_.Join(kStopWaitMs)) return 0;
    std::u16string reportUrl;
    const bool enabled = LoadConfig(reportUrl);
    // Another thread may have finished its own Start during the fetch, so started_ is tested a
    // second time under the lock that also covers the changes below.
    CSLockGuard guard(lock_);
    if (started_) return 0;
    // A refusal leaves started_ at 0, so a later Start asks for the configuration again.
    enabled_ = enabled ? 1 : 0;
    if (!enabled) return 0;
    reportUrl_ = std::move(reportUrl);
    md_ = md ? std::u16string(md) : std::u16string();
    // Drops a signal left from an earlier run; it has to come before the wake_.Set() below, or
    // that one would be lost.
    wake_.Reset();
    clientType_ = clientType;
    version_ = GetModuleFileVersion(&kModuleAnchor);
    if (!worker_.Start([this](const plat::StopToken& stop) { Work(stop); }, 1024 * 1024)) return 0;
    // Set last: a Report that sees started_ under the lock also finds the URL, version and client
    // type filled in.
    started_ = 1;
    // Reports left from before a Stop would otherwise wait for a wake that a full queue never gives.
    if (!queue_.empty()) wake_.Set();
    return 1;
}

void CErrorReportManager::Stop() {
    {
        CSLockGuard guard(lock_);
        if (!started_) return;
        // Cleared before the worker is told to stop, so that no new report is queued meanwhile.
        // The lock ends here because Work needs it to take an entry; a join under the lock could
        // hold both up until the time-out.
        started_ = 0;
        enabled_ = 0;
    }
    // The stop also cancels a report in flight, so the worker ends within the wait even when the
    // report server stalls; nothing is ended from outside. Should it still run, Start waits for it.
    worker_.RequestStop();
    worker_.Join(kStopWaitMs);
}

bool CErrorReportManager::SendQueued(int timeoutMs) {
    // One fixed deadline, so repeated wake-ups can't stretch the total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            CSLockGuard guard(lock_);
            // Tested before started_ and the time left: an empty queue gives true even after Stop,
            // and a time-out of 0 still gets one look. sending_ covers the report that has left
            // the queue while its request still runs.
            if (queue_.empty() && !sending_) return true;
            if (!started_) return false;
        }
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // A set left from an earlier empty queue only brings the next look sooner.
        idle_.Wait(int(left.count()));
    }
}

int CErrorReportManager::Report(uint32_t eventType, uint32_t gameCode, uint32_t serial, int32_t code1, int32_t code2,
                                const char16_t* comment, std::span<const ReportField> fields) {
    CSLockGuard guard(lock_);
    if (!started_ || !enabled_) return 0;
    // Counts waiting entries only. The one being sent is already off the queue, so nine can be
    // outstanding at once.
    if (queue_.size() >= kQueueLimit) return 0;
    ReportEntry entry;
    // The entry carries its own copy of the starter's text and client type, so one that waits
    // through a Stop keeps the values it was queued with.
    entry.md = md_;
    entry.clientType = clientType_;
    entry.eventType = eventType;
    entry.serial = serial;
    entry.url = plat::FormatWide(u"%s?ct=%u&&ver=%016I64X&&et=%u&&gc=%u&&sn=%u&&ec1=%d&&ec2=%d", reportUrl_,
                                 clientType_, version_, eventType, gameCode, serial, code1, code2);
    // Masking comes before escaping because it has to see the plain text. A null comment adds no
    // field, while an empty one still adds "&&comment=".
    if (comment) entry.url += u"&&comment=" + EscapeQueryValue(MaskSecrets(comment));
    // A field with a secret name has its whole value replaced; in other fields only the secrets
    // found inside the value are masked.
    for (const ReportField& field : fields) {
        const std::u16string value = IsSecretName(field.name) ? std::u16string(quor::constants::kMaskedSecret)
                                                               : MaskSecrets(field.value);
        entry.url += u"&&" + EscapeQueryValue(field.name) + u"=" + EscapeQueryValue(value);
    }
    // Cut last, so the limit covers the extra fields too, and what stands at the end of the URL is
    // lost first.
    CutEscapedUrl(entry.url, kUrlUnits - 1);
    queue_.push_back(std::move(entry));
    wake_.Set();
    return 1;
}

void CErrorReportManager::Work(const plat::StopToken& stop) {
    try {
        for (;;) {
            // The stop target stands first, so index 0 means stop and index 1 means new reports. A
            // failed wait ends the worker instead of spinning in the loop.
            const int woken = plat::WaitAny({stop.target(), wake_.target()}, quor::constants::kReportWorkerWaitSliceMs);
            if (woken == 0 || woken == plat::kWaitFailed || stop.StopRequested()) return;
            if (woken == plat::kWaitTimeout) continue;
            // Empties the queue on one wake, since several Report calls may have set wake_ before
            // the worker got to look.
            while (!stop.StopRequested()) {
                ReportEntry entry;
                {
                    CSLockGuard guard(lock_);
                    // Changed under the same lock as the pop, so SendQueued can't see an empty
                    // queue with sending_ false while an entry is between queue and server.
                    sending_ = !queue_.empty();
                    if (!sending_) {
                        idle_.Set();
                        break;
                    }
                    entry = std::move(queue_.front());
                    queue_.pop_front();
                }
                // Runs without lock_, so callers can go on queueing during the request.
                Send(entry, stop);
            }
        }
    } catch (...) {
        // A failed report must never take the host down; the worker just ends.
    }
}

void CErrorReportManager::Send(const ReportEntry& entry, const plat::StopToken& stop) {
    const std::string url = plat::Narrow(entry.url);
    plat::SetUrlCookie(url, "md", plat::Narrow(entry.md));
    // The cookie shows the serial as signed, the query as unsigned: 0x80000001 is -2147483647 here
    // and 2147483649 in the URL.
    plat::SetUrlCookie(url, "sn", std::to_string(static_cast<int32_t>(entry.serial)));
    plat::SetUrlCookie(url, "cType", std::to_string(entry.clientType));
    plat::SetUrlCookie(url, "eType", std::to_string(entry.eventType));
    plat::HttpRequest request;
    request.url = url;
    request.userAgent = plat::Narrow(AgentOf(entry.clientType));
    request.timeoutMs = quor::constants::kReportRequestTimeoutMs;
    request.systemProxy = false;
    // Lets Stop break off a request that is already running.
    request.stop = &stop;
    plat::HttpError error;
    // Opened and closed at once: the reply is not read and a failure is not retried.
    plat::HttpTransfer::Open(request, error);
}

bool CErrorReportManager::ConfigAllowsReports(const CSimpleXmlNode* root) {
    if (!root) return false;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        const CSimpleXmlNode* child = root->ChildAt(i);
        if (child->GetName() != u"config") continue;
        // A missing or unreadable version doesn't count as above 0, so "msg" then decides. A
        // higher version ends the search at once, whatever later "config" children say.
        if (ParseInt(child->GetAttribute(u"version")) > 0) return false;
        const CSimpleXmlNode* msg = child->FindChild(u"msg");
        if (!msg) continue;
        return ParseBool(msg->GetAttribute(u"enable"));
    }
    return false;
}

bool CErrorReportManager::LoadConfig(std::u16string& reportUrl) {
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const std::u16string& configUrl = locales.GetReportConfigUrl(locales.GetCurrentLocale());
    if (configUrl.empty()) return false;
    const std::size_t slashes = configUrl.find(u"//");
    if (slashes == std::u16string::npos) return false;
    std::u16string_view rest = std::u16string_view(configUrl).substr(slashes + 2);
    const std::size_t slash = rest.find(u'/');
    const std::u16string_view host = rest.substr(0, slash);
    const std::u16string_view path = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);

    // A host that names a port is reached there, not on the scheme's default port; an https
    // address is fetched over TLS, never as plain HTTP.
    std::u16string scheme(configUrl.substr(0, slashes));
    for (char16_t& c : scheme)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    const bool secure = scheme == u"https:";
    CHTTPClient http(secure);
    // Any failed step or a status other than 200 counts as no permission, so reports stay off.
    if (!http.Open(quor::constants::kReportConfigTimeoutMs) || !http.Connect(host, nullptr, nullptr, 0, 0) ||
        !http.OpenRequest(path, -1, nullptr, 1) || http.GetStatusCode() != 200)
        return false;
    std::string body;
    std::array<char, kConfigReadPiece> piece;
    for (;;) {
        const int n = http.Read(piece.data(), static_cast<uint32_t>(piece.size()));
        if (n < 1) break;
        // Tested before the append, so the body never grows past the limit; a larger document is
        // refused, not cut.
        if (body.size() + static_cast<std::size_t>(n) > quor::constants::kReportConfigMaxBytes) return false;
        body.append(piece.data(), static_cast<std::size_t>(n));
    }
    if (body.empty()) return false;

    CSimpleXmlParser parser;
    if (!parser.Parse(std::string_view(body)) || !ConfigAllowsReports(parser.GetRoot())) return false;
    // The document only gives permission. The address comes from the locale, and without one
    // reports stay off.
    reportUrl = locales.GetReportUrl(locales.GetCurrentLocale());
    return !reportUrl.empty();
}
