// The process-wide registry of the built-in locale records: the current locale and region, the
// lookups with their fallbacks to the default record (locale 1) and the default region (its region
// 0), and the partition operations that pick a server by key, text or value.
//
// The current locale and region are atomic words: the auth keep-alive threads read them while a
// host thread sets them. Lookups take no lock; the records never change after construction except
// for a region's note addresses, which guard themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/locale_info.h"
#include "serial/singleton.h"

class CZTLocaleManager : public AtomicSingleton<CZTLocaleManager> {
public:
    static constexpr uint32_t kDefaultLocale = 0x001;
    static constexpr int32_t kDefaultRegion = 0;

    ~CZTLocaleManager() override;

    // Unchecked, as callers validate what they set.
    uint32_t GetCurrentLocale() const { return currentLocale_.load(std::memory_order_acquire); }
    void SetCurrentLocale(uint32_t locale) { currentLocale_.store(locale, std::memory_order_release); }
    uint32_t GetCurrentRegion() const { return currentRegion_.load(std::memory_order_acquire); }
    void SetCurrentRegion(uint32_t region) { currentRegion_.store(region, std::memory_order_release); }

    // Ids in unsigned order, and the order in which they were inserted.
    const std::map<uint32_t, CZTLocaleInfo*>& GetLocaleMap() const { return locales_; }
    const std::vector<uint32_t>& GetInsertionOrder() const { return insertionOrder_; }

    // An id outside the map gives the default record's value.
    uint16_t GetLocaleCode(uint32_t locale) const;
    const std::u16string& GetCountryCode(uint32_t locale) const;
    const std::u16string& GetDisplayName(uint32_t locale) const;
    const std::u16string& GetPlatformUrl(uint32_t locale) const;
    const std::u16string& GetTPVFolderName(uint32_t locale) const;
    const std::u16string& GetReportConfigUrl(uint32_t locale) const;
    const std::u16string& GetReportUrl(uint32_t locale) const;

    // The current locale's values; an unknown current locale acts as the default record, except
    // that it uses no shared folder.
    bool UsesSharedFolder() const;
    bool UsesAuthDomain() const;
    const std::u16string& GetAuthDomain() const;
    uint8_t PartitionOfKey(uint32_t key) const;
    uint8_t PartitionOfText(const char16_t* text) const;
    uint8_t PartitionOfValue(uint64_t value) const;
    uint8_t PartitionOfByteSum(uint32_t key) const;

    // Null when the locale or its region is not there; no fallback.
    RegionInfo* FindRegionInfo(uint32_t locale, int32_t region) const;
    RegionInfo* GetDefaultRegionInfo() const;
    // Empty for an unknown pair or an index outside 0..9.
    std::u16string GetNoteUrl(uint32_t locale, int32_t region, int32_t index) const;
    // The current pair's note base; false, changing nothing, when the pair does not exist.
    bool SetNoteBaseUrl(std::u16string_view base);

    // Region values of the current pair, or of an explicit one. An unknown pair gives, by getter:
    // the default region, its folder word ("Common"), versions and area code 0, peer sessions
    // allowed, no log reports, no note service.
    RegionInfo* GetRegionInfo() const;
    RegionInfo* GetRegionInfo(uint32_t locale, int32_t region) const;
    const std::u16string& GetRegionFolderName() const;
    const std::u16string& GetRegionFolderName(uint32_t locale, int32_t region) const;
    uint32_t GetSignInVersion() const;
    uint32_t GetSignInVersion(uint32_t locale, int32_t region) const;
    uint32_t GetSignOutVersion() const;
    uint32_t GetSignOutVersion(uint32_t locale, int32_t region) const;
    uint32_t GetKeepAliveVersion() const;
    uint32_t GetKeepAliveVersion(uint32_t locale, int32_t region) const;
    uint32_t GetSignInAreaCode() const;
    uint32_t GetSignInAreaCode(uint32_t locale, int32_t region) const;
    bool AllowsPeerSessions() const;
    bool AllowsPeerSessions(uint32_t locale, int32_t region) const;
    bool KeepsLogReports() const;
    bool KeepsLogReports(uint32_t locale, int32_t region) const;
    bool HasNoteService() const;
    bool HasNoteService(uint32_t locale, int32_t region) const;

private:
    friend class AtomicSingleton<CZTLocaleManager>;
    CZTLocaleManager();

    const CZTLocaleInfo* Find(uint32_t locale) const;   // null when absent
    const CZTLocaleInfo& Lookup(uint32_t locale) const;  // the default record when absent
    RegionInfo* CurrentRegionInfo() const;

    std::atomic<uint32_t> currentLocale_{kDefaultLocale};
    std::atomic<uint32_t> currentRegion_{static_cast<uint32_t>(kDefaultRegion)};
    std::map<uint32_t, CZTLocaleInfo*> locales_;
    std::vector<uint32_t> insertionOrder_;
};
