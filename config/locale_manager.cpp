/*
 * Holds the set of built-in locale records and answers questions about the current or an explicit
 * locale and region. The constructor fills the map once; after that each query goes through Find
 * for a record or FindRegionInfo for a region. Three kinds of fallback sit on top: record getters
 * use Lookup and take the default record's value, GetRegionInfo takes the default region, and the
 * macro getters take a constant per field. A change to one of them does not carry over to the
 * others.
 */
#include "config/locale_manager.h"

// Walking the rows asks for every record in turn, so the records that did not exist yet are built
// here. The vector keeps the row order, which the map loses by sorting on id.
CZTLocaleManager::CZTLocaleManager() {
    for (const LocaleRow& row : BuiltInLocaleRows()) {
        locales_[row.id] = LocaleRecordById(row.id);
        insertionOrder_.push_back(row.id);
    }
}

// The map holds plain pointers to records it does not own, so only the containers go away here.
CZTLocaleManager::~CZTLocaleManager() = default;

const CZTLocaleInfo* CZTLocaleManager::Find(uint32_t locale) const {
    const auto it = locales_.find(locale);
    return it == locales_.end() ? nullptr : it->second;
}

// The last step dereferences without a check, so the built-in rows must contain kDefaultLocale.
const CZTLocaleInfo& CZTLocaleManager::Lookup(uint32_t locale) const {
    if (const CZTLocaleInfo* record = Find(locale)) return *record;
    return *Find(kDefaultLocale);
}

uint16_t CZTLocaleManager::GetLocaleCode(uint32_t locale) const { return Lookup(locale).localeCode; }
const std::u16string& CZTLocaleManager::GetCountryCode(uint32_t locale) const { return Lookup(locale).countryCode; }
const std::u16string& CZTLocaleManager::GetDisplayName(uint32_t locale) const { return Lookup(locale).displayName; }
const std::u16string& CZTLocaleManager::GetPlatformUrl(uint32_t locale) const { return Lookup(locale).platformUrl; }
const std::u16string& CZTLocaleManager::GetTPVFolderName(uint32_t locale) const {
    return Lookup(locale).tpvFolderName;
}
const std::u16string& CZTLocaleManager::GetReportConfigUrl(uint32_t locale) const {
    return Lookup(locale).reportConfigUrl;
}
const std::u16string& CZTLocaleManager::GetReportUrl(uint32_t locale) const { return Lookup(locale).reportUrl; }

// Goes through Find, not Lookup, because Lookup would hand an unknown locale the default record's
// flag.
bool CZTLocaleManager::UsesSharedFolder() const {
    const CZTLocaleInfo* record = Find(GetCurrentLocale());
    return record != nullptr && record->sharedFolder;
}
bool CZTLocaleManager::UsesAuthDomain() const { return Lookup(GetCurrentLocale()).authDomainFlag; }
const std::u16string& CZTLocaleManager::GetAuthDomain() const { return Lookup(GetCurrentLocale()).authDomain; }
// The record decides how a key is split: for 0x01020304, a mode 0 record gives 1, the high byte,
// and a mode 1 record gives 10, the byte sum.
uint8_t CZTLocaleManager::PartitionOfKey(uint32_t key) const { return Lookup(GetCurrentLocale()).PartitionOfKey(key); }
uint8_t CZTLocaleManager::PartitionOfText(const char16_t* text) const {
    return Lookup(GetCurrentLocale()).PartitionOfText(text);
}
uint8_t CZTLocaleManager::PartitionOfValue(uint64_t value) const {
    return Lookup(GetCurrentLocale()).PartitionOfValue(value);
}
uint8_t CZTLocaleManager::PartitionOfByteSum(uint32_t key) const {
    return Lookup(GetCurrentLocale()).PartitionOfByteSum(key);
}

// The map stores plain pointers, so a const manager still hands out a region that can be changed;
// SetNoteBaseUrl relies on this.
RegionInfo* CZTLocaleManager::FindRegionInfo(uint32_t locale, int32_t region) const {
    const CZTLocaleInfo* record = Find(locale);
    if (record == nullptr) return nullptr;
    const auto it = record->regions.find(region);
    return it == record->regions.end() ? nullptr : it->second;
}

RegionInfo* CZTLocaleManager::GetDefaultRegionInfo() const { return FindRegionInfo(kDefaultLocale, kDefaultRegion); }

// The region is stored unsigned but the map key is signed, so the cast turns 0xFFFFFFFB back into
// -5. Locale and region are two separate loads, not one joint read.
RegionInfo* CZTLocaleManager::CurrentRegionInfo() const {
    return FindRegionInfo(GetCurrentLocale(), static_cast<int32_t>(GetCurrentRegion()));
}

std::u16string CZTLocaleManager::GetNoteUrl(uint32_t locale, int32_t region, int32_t index) const {
    const RegionInfo* info = FindRegionInfo(locale, region);
    if (info == nullptr || index < 0 || index >= NoteUrlTable::kUrlCount) return std::u16string();
    return info->noteUrls.GetUrl(index);
}

// An empty base for an existing pair also returns true: it clears the addresses.
bool CZTLocaleManager::SetNoteBaseUrl(std::u16string_view base) {
    RegionInfo* info = CurrentRegionInfo();
    if (info == nullptr) return false;
    info->noteUrls.SetBaseUrl(base);
    return true;
}

RegionInfo* CZTLocaleManager::GetRegionInfo(uint32_t locale, int32_t region) const {
    RegionInfo* info = FindRegionInfo(locale, region);
    return info != nullptr ? info : GetDefaultRegionInfo();
}
RegionInfo* CZTLocaleManager::GetRegionInfo() const {
    return GetRegionInfo(GetCurrentLocale(), static_cast<int32_t>(GetCurrentRegion()));
}

// The fallback depends on the pair, not the text: a known region with an empty folder name returns
// the empty string.
const std::u16string& CZTLocaleManager::GetRegionFolderName(uint32_t locale, int32_t region) const {
    return GetRegionInfo(locale, region)->folderName;
}

// Each region value with the fallback of its field for an unknown pair.
#define QUOR_REGION_GETTER(Type, Name, Expr, Fallback)                                  \
    Type CZTLocaleManager::Name(uint32_t locale, int32_t region) const {                \
        const RegionInfo* info = FindRegionInfo(locale, region);                        \
        return info != nullptr ? (Expr) : (Fallback);                                   \
    }                                                                                   \
    Type CZTLocaleManager::Name() const {                                               \
        return Name(GetCurrentLocale(), static_cast<int32_t>(GetCurrentRegion()));      \
    }

// Each use defines two overloads, one for an explicit pair and one for the current pair. Expr is
// evaluated only when info is not null.
QUOR_REGION_GETTER(uint32_t, GetSignInVersion, info->signInVersion, 0u)
QUOR_REGION_GETTER(uint32_t, GetSignOutVersion, info->signOutVersion, 0u)
QUOR_REGION_GETTER(uint32_t, GetKeepAliveVersion, info->keepAliveVersion, 0u)
QUOR_REGION_GETTER(uint32_t, GetSignInAreaCode, info->signInAreaCode, 0u)
QUOR_REGION_GETTER(bool, AllowsPeerSessions, info->peerSessions, true)
QUOR_REGION_GETTER(bool, KeepsLogReports, info->logReports, false)
QUOR_REGION_GETTER(bool, HasNoteService, info->noteUrls.HasBaseUrl(), false)
#undef QUOR_REGION_GETTER

const std::u16string& CZTLocaleManager::GetRegionFolderName() const {
    return GetRegionFolderName(GetCurrentLocale(), static_cast<int32_t>(GetCurrentRegion()));
}
