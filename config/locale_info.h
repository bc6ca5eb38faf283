// The built-in regional configuration: seventeen locale records, each with its regions, compiled in.
// There is no file behind them; the tables in locale_info.cpp are the only declaration of the data.
//
// A region carries its built-in server list, the note web-service addresses, the auth packet
// versions and two behaviour flags. Records and regions are built once, on the first use of a
// record's instance operation, and live until the process ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "serial/server_info.h"

// Ports of the built-in server entries, by kind.
inline constexpr uint16_t kAuthServerPort = 47611;
inline constexpr uint16_t kLoginServerPort = 36567;
inline constexpr uint16_t kSessionServerPort = 36456;
inline constexpr uint16_t kStatServerPort = 36210;

// The ten query addresses of the note web service: the base address followed by a fixed template
// per index. The note client reads them from other threads while a configuration layer may set a
// new base, so every access is under the table's own lock and readers get copies.
class NoteUrlTable {
public:
    static constexpr int32_t kUrlCount = 10;

    // Stores the base and rebuilds indexes 0 to 9; an empty base empties all ten.
    void SetBaseUrl(std::u16string_view base);
    // The text at `index`; empty for an index without an entry.
    std::u16string GetUrl(int32_t index) const;
    std::u16string GetBaseUrl() const;
    bool HasBaseUrl() const;

private:
    mutable std::mutex lock_;
    std::map<int32_t, std::u16string> urls_;
    std::u16string base_;
};

struct RegionInfo {
    std::vector<ServerInfo> servers;  // all kinds mixed, in insertion order
    NoteUrlTable noteUrls;
    std::u16string folderName;
    bool peerSessions = true;
    bool logReports = false;
    uint32_t signInVersion = 0;
    uint32_t signOutVersion = 0;
    uint32_t keepAliveVersion = 1;
    uint32_t signInAreaCode = 0;
};

class CZTLocaleInfo {
public:
    CZTLocaleInfo() = default;
    virtual ~CZTLocaleInfo();
    CZTLocaleInfo(const CZTLocaleInfo&) = delete;
    CZTLocaleInfo& operator=(const CZTLocaleInfo&) = delete;

    // Partition indexes, 0..127.
    virtual uint8_t PartitionOfValue(uint64_t value) const;
    // Null and empty give 0; only A-Z are lower-cased before hashing.
    virtual uint8_t PartitionOfText(const char16_t* text) const;
    // Mode 0: the high byte; any other mode: the byte sum.
    virtual uint8_t PartitionOfKey(uint32_t key) const;
    virtual uint8_t PartitionOfHighByte(uint32_t key) const;
    virtual uint8_t PartitionOfByteSum(uint32_t key) const;

    void Set(uint32_t localeId, uint16_t localeCode, std::u16string_view countryCode, std::u16string_view displayName,
             std::u16string_view platformUrl, std::u16string_view tpvFolderName, bool sharedFolder);

    uint32_t localeId = 0;
    uint16_t localeCode = 0;
    std::u16string platformUrl;
    std::u16string countryCode;
    std::u16string displayName;
    std::u16string tpvFolderName;
    std::u16string reportConfigUrl;
    std::u16string reportUrl;
    bool sharedFolder = false;
    bool authDomainFlag = false;
    std::u16string authDomain;
    uint32_t partitionMode = 1;
    std::map<int32_t, RegionInfo*> regions;  // not owned
};

// One record type per locale id, each a single object built on its first Instance().
template <uint32_t Id>
class CZTLocaleRecord final : public CZTLocaleInfo {
public:
    static CZTLocaleRecord& Instance();
    ~CZTLocaleRecord() override;

private:
    CZTLocaleRecord();
    std::vector<std::unique_ptr<RegionInfo>> ownRegions_;
};

using CZTLocaleInfo_KR = CZTLocaleRecord<0x001>;
using CZTLocaleInfo_JP = CZTLocaleRecord<0x100>;
using CZTLocaleInfo_CN = CZTLocaleRecord<0x101>;
using CZTLocaleInfo_TW_Tessel = CZTLocaleRecord<0x102>;
using CZTLocaleInfo_SG = CZTLocaleRecord<0x105>;
using CZTLocaleInfo_ID = CZTLocaleRecord<0x106>;
using CZTLocaleInfo_CN2 = CZTLocaleRecord<0x107>;
using CZTLocaleInfo_ID_Pallum = CZTLocaleRecord<0x108>;
using CZTLocaleInfo_TH2 = CZTLocaleRecord<0x109>;
using CZTLocaleInfo_VN_KLD = CZTLocaleRecord<0x10B>;
using CZTLocaleInfo_TW_Orvik = CZTLocaleRecord<0x10C>;
using CZTLocaleInfo_TH_Orvik = CZTLocaleRecord<0x10D>;
using CZTLocaleInfo_US = CZTLocaleRecord<0x200>;
using CZTLocaleInfo_EU = CZTLocaleRecord<0x300>;
using CZTLocaleInfo_RU = CZTLocaleRecord<0x301>;
using CZTLocaleInfo_RU2 = CZTLocaleRecord<0x302>;
using CZTLocaleInfo_BR = CZTLocaleRecord<0x400>;

// ---- the built-in data, one row per locale and one per region ----

enum class HostForm : uint8_t { kIPv4, kName };

struct LocaleRow {
    uint32_t id;
    std::u16string_view countryCode, displayName, tpvFolderName, platformUrl;
    bool sharedFolder;
    uint32_t partitionMode;
    bool authDomainFlag;
    std::u16string_view authDomain, reportConfigUrl, reportUrl;
};

struct RegionRow {
    uint32_t localeId;
    int32_t region;
    std::u16string_view folderName;
    uint8_t authCount, loginCount, sessionCount, statCount;
    HostForm authHost;  // the form of the auth entries; every other kind is an IPv4 literal
    uint32_t signInVersion, signOutVersion, keepAliveVersion, signInAreaCode;
    bool peerSessions, logReports;
    std::u16string_view noteHost;  // empty: no note base address
};

// The locales in the order the locale manager inserts them; the regions in building order.
const std::vector<LocaleRow>& BuiltInLocaleRows();
const std::vector<RegionRow>& BuiltInRegionRows();

// The built-in host of entry `index` (0-based) of a kind in a region row.
std::u16string BuiltInHost(const RegionRow& row, uint32_t kind, uint32_t index);

// The record of `id` (built on first use), or null for an id outside the table.
CZTLocaleInfo* LocaleRecordById(uint32_t id);
