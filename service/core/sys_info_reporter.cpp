/*
 * Gathers the machine's facts on a separate thread and later sends them for the recorded pairs.
 * OnEnable starts the thread, Collect stores the facts, and Send needs the running flag, the facts
 * and at least one pair. One lock guards the flags, record and pairs, but it is held neither while
 * the facts are gathered nor while the thread is joined.
 */
#include "service/core/sys_info_reporter.h"

#include "infra/constants.h"
#include "infra/system_info.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

constexpr char16_t kStartPageKey[] = u"SOFTWARE\\Microsoft\\Internet Explorer\\Main";
constexpr std::size_t kStartPageMostUnits = 64;  // 128 bytes
constexpr char16_t kUnknownHost[] = u"Unknown";

}  // namespace

CZTUserSysInfoReporter::CZTUserSysInfoReporter(Collector collect) : collect_(std::move(collect)) {}

CZTUserSysInfoReporter::~CZTUserSysInfoReporter() { EndThread(); }

void CZTUserSysInfoReporter::OnEnable(uint32_t enable) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (enable == 0) {
            running_ = false;
            pairs_.clear();
            return;
        }
        if (running_ || collected_) return;
    }
    // A body that gave up, or was switched off, may still be on its way out and need the lock: it
    // is joined outside it before the next start.
    thread_.Join(kStopWaitMs);
    std::lock_guard<std::mutex> guard(lock_);
    // Checked again because the lock was free during the join: a body that was switched off may
    // have finished its collection meanwhile, and another call may have started one.
    if (running_ || collected_) return;
    // Started under the lock: a body that fails at once must wait for it in Collect, so its
    // clearing of the running flag comes after this assignment and isn't overwritten.
    running_ = thread_.Start([this](const plat::StopToken& stop) { Collect(stop); });
}

void CZTUserSysInfoReporter::EndThread() {
    thread_.RequestStop();
    // Joined without the lock, since Collect takes it at its end and would otherwise hold up the
    // join until the wait runs out.
    thread_.Join(kStopWaitMs);
    std::lock_guard<std::mutex> guard(lock_);
    // With the facts at hand the flag stays set, so pairs of a later login go out without another
    // 204.
    if (!collected_) running_ = false;
}

void CZTUserSysInfoReporter::Collect(const plat::StopToken& stop) {
    const uint32_t start = plat::GetTickCount();
    CZTSysInfoRecord facts;
    bool filled = true;
    try {
        // Runs without the lock, so a slow collection doesn't block AddPair, Send or the state
        // queries.
        facts = collect_();
    } catch (...) {
        filled = false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!filled || stop.StopRequested()) {
        running_ = false;  // nothing collected: a later 204 may start a collection again
        return;
    }
    record_ = std::move(facts);
    collected_ = true;
    // The unsigned 32-bit difference holds across a wrap of the tick count: from 0xFFFFFFF0 to
    // 0x10 gives 32 ms.
    collectionTimeMs_ = plat::GetTickCount() - start;
}

void CZTUserSysInfoReporter::AddPair(uint32_t gameCode, uint32_t serial) {
    std::lock_guard<std::mutex> guard(lock_);
    pairs_.push_back({gameCode, serial});
}

void CZTUserSysInfoReporter::ClearPairs() {
    std::lock_guard<std::mutex> guard(lock_);
    pairs_.clear();
}

void CZTUserSysInfoReporter::Send(SysInfoSender* sender) {
    if (!sender) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_ || !collected_ || pairs_.empty()) return;
    CZTSysInfoRecord facts = record_;
    facts.collectionTimeMs = collectionTimeMs_;
    for (const Pair& pair : pairs_) sender->SendSysInfo(pair.gameCode, pair.serial, facts);
    // The collection time goes out with the first batch only; later batches carry 0.
    collectionTimeMs_ = 0;
    pairs_.clear();
}

bool CZTUserSysInfoReporter::running() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_;
}

bool CZTUserSysInfoReporter::collected() const {
    std::lock_guard<std::mutex> guard(lock_);
    return collected_;
}

std::vector<CZTUserSysInfoReporter::Pair> CZTUserSysInfoReporter::pairs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pairs_;
}

CZTSysInfoRecord CZTUserSysInfoReporter::CollectSystemFacts() {
    CZTSysInfoRecord r;
    r.country = uint32_t(GetCountryCode());
    r.language = GetLanguageId();
    r.processorClock = GetCpuMHz();
    r.screenSize = GetScreenSize();
    r.monitors = uint32_t(GetMonitorCount());
    r.memoryMiB = uint32_t(GetPhysicalMemorySize() >> 20);
    // A 64-bit build has 8-byte pointers and needs no query; a 32-bit build asks whether it runs
    // under WOW64.
    r.is64BitSystem = sizeof(void*) == 8 || IsRunningUnderWow64() ? 1 : 0;
    r.osVersion = GetOSVersionNumber();
    r.directXVersion = GetDirectXVersion();
    r.browserVersion = GetIEVersionNumber();
    r.processorDescription = GetCpuDescription();
    r.graphicsAdapter = GetGpuDescription(false);
    r.defaultBrowser = GetDefaultBrowserName();
    r.startPageHost = GetBrowserStartPageHost();
    return r;
}

std::u16string StartPageHostOf(std::u16string_view startPage, std::u16string_view makerSuffix) {
    plat::UrlParts url;
    if (!plat::ParseUrl(plat::Narrow(startPage), url, true) || url.host.empty()) return kUnknownHost;
    const std::u16string host = plat::Widen(url.host);
    // An empty suffix would be found at position 0 and give an empty host, so it counts as not
    // found.
    const std::size_t at = makerSuffix.empty() ? std::u16string::npos : host.find(makerSuffix);
    if (at == std::u16string::npos) return kUnknownHost;
    return host.substr(0, at);
}

std::u16string GetBrowserStartPageHost() {
    const auto key = plat::RegKey::Open(plat::RegHive::CurrentUser, kStartPageKey);
    std::u16string page;
    if (!key || key->ReadString(u"Start Page", page) != plat::RegResult::Ok) return kUnknownHost;
    if (page.size() > kStartPageMostUnits) page.resize(kStartPageMostUnits);
    return StartPageHostOf(page, quor::constants::kMakerWebDomainSuffix);
}
