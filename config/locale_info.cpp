/*
 * Holds the built-in tables of locales and their regions and turns them into one shared record per
 * locale id. LocaleRecordById picks the record class for an id, and the first request builds that
 * record: its constructor copies the matching locale row and makes a RegionInfo from each matching
 * region row, with generated server addresses. The record owns its regions, while the map in the
 * base class only points at them. Two helpers stand beside this: a locked table of note addresses
 * for each region, and functions that map values, texts and keys to a partition from 0 to 127.
 */
#include "config/locale_info.h"

#include <array>
#include <memory>

#include "platform/text.h"

namespace {

// The position in this array is the index that GetUrl takes, so entries must not be reordered.
// Each text is appended directly to the base address and so starts with '?'. The printf
// conversions are left in place for whoever uses the address.
constexpr std::array<std::u16string_view, NoteUrlTable::kUrlCount> kNoteTemplates = {
    u"?_vb=GetNoteUserInfo&_cs=0",
    u"?_vb=SendNote2&_cs=0&gc=%d&cif=%s&cit=%s&nt=%d&nst=%d&mm=%s&am=%s&cd=%s",
    u"?_vb=%s&_cs=0&ps=%d&pn=%d",
    u"?_vb=%s&_cs=0&nts=%d&rcu=%d",
    u"?_vb=%s&_cs=0&nts=%d",
    u"?_vb=%s&_cs=0&nts=%d",
    u"?_vb=GetRejectedUserList&_cs=0",
    u"?_vb=CreateRejectedUser&_cs=0&gc=%d&cib=%s&me=%s",
    u"?_vb=RemoveRejectedUser&_cs=0&gc=%d&csb=%d&cib=%s",
    u"?_vb=CreateReport&nts=%u&rrc=%d&rre=%s",
};

// Goes between a region's note host and the templates above: it brings its own leading slash, and
// the templates bring the '?'.
constexpr std::u16string_view kNotePath = u"/ajax/default.aspx";

// Built-in addresses are placeholders of the reserved documentation ranges (192.0.2.0/24,
// 198.51.100.0/24, 203.0.113.0/24) and of the reserved ".example" domain: a real deployment
// redirects them through the configuration layers, and nothing here can reach a stranger's host.
}  // namespace

// clang-format off
const std::vector<LocaleRow>& BuiltInLocaleRows() {
    // Built on the first call, so the tables are ready even when another static initialiser asks
    // for them. Rows are found by id and their order doesn't matter, but each id must also be in
    // QUOR_LOCALE_IDS below, or no record can be requested for it.
    static const std::vector<LocaleRow> rows = {
        // id     country    display      word    platform address                              shared mode authDomain
        {0x001, u"KR",     u"Brastel",   u"TPV", u"http://platform.brastel.example/",             true,  0, false, u"",
            u"http://platform.brastel.example/common/ReportConfig.xml", u"http://report.brastel.example/ifc/msg.aspx"},
        {0x100, u"JP",     u"BrastelJP", u"TPV", u"http://platform.jp.brastel.example/Auth",      true,  0, false, u"", u"", u""},
        {0x102, u"TW",     u"Tessel",    u"TPW", u"http://patch.tessel.example/",                 true,  1, false, u"", u"", u""},
        {0x101, u"CN",     u"Hanlu",     u"TPV", u"http://platform.hanlu.example/",               true,  0, true,  u"auth.hanlu.example", u"", u""},
        {0x200, u"US",     u"BrastelUS", u"TPV", u"http://tpv.us.brastel.example/tpv",            true,  1, false, u"", u"", u""},
        {0x300, u"EU",     u"BrastelEU", u"TPV", u"http://tpv.eu.brastel.example/tpv",            true,  1, false, u"", u"", u""},
        {0x301, u"RU",     u"BrastelRU", u"TPV", u"",                                             true,  0, false, u"", u"", u""},
        {0x400, u"BR",     u"Verdal",    u"TPV", u"http://tpv.verdal.example/",                   false, 1, false, u"", u"", u""},
        {0x105, u"SG",     u"BrastelSG", u"TPV", u"",                                             true,  0, false, u"", u"", u""},
        {0x106, u"ID",     u"Nusora",    u"TPV", u"",                                             true,  1, false, u"", u"", u""},
        {0x107, u"CN2",    u"Qinghe",    u"TPV", u"",                                             true,  1, false, u"", u"", u""},
        {0x108, u"ID2",    u"Pallum",    u"TPV", u"",                                             false, 1, false, u"", u"", u""},
        {0x109, u"TH2",    u"Siamra",    u"TPV", u"",                                             true,  1, false, u"", u"", u""},
        {0x302, u"RU2",    u"Volkar",    u"TPV", u"",                                             true,  1, false, u"", u"", u""},
        {0x10B, u"VN_KLD", u"KLD",       u"TPV", u"",                                             false, 1, false, u"", u"", u""},
        {0x10C, u"",       u"",          u"TPV", u"",                                             true,  1, false, u"", u"", u""},
        {0x10D, u"",       u"",          u"TPV", u"",                                             true,  1, false, u"", u"", u""},
    };
    return rows;
}

const std::vector<RegionRow>& BuiltInRegionRows() {
    constexpr HostForm I = HostForm::kIPv4, N = HostForm::kName;
    // The four numbers after the folder say how many servers of each kind to generate, not which
    // ones: region 0 of locale 0x001 gets 1 + 4 + 2 + 2 = 9. Locale and region together must be
    // unique, because the record files its regions by region number; folder names may repeat. An
    // empty note host leaves the region without note addresses.
    static const std::vector<RegionRow> rows = {
        // locale region folder       auth login sess stat form  in out alive area peer   log    note host
        {0x001,    0, u"Common",        1,  4,  2,  2, N,  8, 2, 2,  0, true,  true,  u"note.brastel.example"},
        {0x100,  503, u"503",          10,  1,  0,  0, I,  8, 2, 2,  0, true,  false, u"198.51.100.200"},
        {0x100,  506, u"506",          10,  1,  0,  0, I,  8, 2, 2,  0, true,  false, u""},
        {0x100,  508, u"508",          10,  0,  0,  0, I,  8, 2, 2,  0, true,  false, u""},
        {0x102,    0, u"Common",        0,  5,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x102,  300, u"Lumen",         2,  9,  0,  0, I,  7, 2, 2,  0, true,  false, u"198.51.100.201"},
        {0x102,  301, u"301",           4,  4,  0,  0, I,  1, 1, 1,  0, true,  false, u""},
        {0x102,  303, u"Tidewall",      1,  2,  0,  0, I,  1, 1, 1,  0, true,  false, u""},
        {0x102,  304, u"Emberfall",     2,  0,  0,  0, I,  9, 2, 2,  0, true,  false, u""},
        {0x101,    0, u"Common",        0,  0,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x101,    3, u"Common",        0, 10,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x101,    5, u"Common",        1,  6,  0,  0, N,  9, 2, 2,  1, true,  false, u"198.51.100.202"},
        {0x101,    6, u"Common",        1,  5,  0,  0, N,  9, 2, 2,  2, true,  false, u"198.51.100.203"},
        {0x101,    7, u"Common",        1,  3,  0,  0, N,  9, 2, 2,  3, true,  false, u"198.51.100.204"},
        {0x101,   11, u"Common",        1,  0,  0,  0, N,  9, 2, 2, 11, true,  false, u""},
        {0x101,   12, u"Common",        1,  0,  0,  0, N,  9, 2, 2, 12, true,  false, u""},
        {0x101,   13, u"Common",        0, 10,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x101,   15, u"Common",        1,  5,  0,  0, N,  9, 2, 2, 11, true,  false, u"198.51.100.205"},
        {0x101,   16, u"Common",        1,  3,  0,  0, N,  9, 2, 2, 12, true,  false, u"198.51.100.206"},
        {0x101,   30, u"Common",        1,  2,  0,  0, N,  9, 2, 2,  1, true,  false, u""},
        {0x101,   33, u"Common",        1,  2,  0,  0, N,  9, 2, 2, 12, true,  false, u""},
        {0x101,   34, u"Common",        1,  2,  0,  0, N,  9, 2, 2,  3, true,  false, u""},
        {0x101,   35, u"Common",        1,  2,  0,  0, N,  9, 2, 2,  4, true,  false, u""},
        {0x101,   36, u"Common",        1,  2,  0,  0, N,  9, 2, 2, 13, true,  false, u""},
        {0x200,    0, u"Common",        0,  0,  0,  0, I,  1, 1, 1,  0, true,  false, u""},
        {0x200,  200, u"200",           8,  4,  0,  0, I,  8, 2, 2,  0, false, false, u"198.51.100.207"},
        {0x200,  201, u"201",           8,  0,  0,  0, I,  8, 2, 2,  0, false, false, u""},
        {0x200,  202, u"Stonereach",    8,  2,  0,  0, I,  8, 2, 2,  0, false, false, u""},
        {0x200,  203, u"Skyhold",       8,  2,  0,  0, I,  8, 2, 2,  0, false, false, u""},
        {0x200,  204, u"Brightmere",    8,  2,  0,  0, I,  8, 2, 2,  0, false, false, u""},
        {0x200,  205, u"Ironvale",      8,  1,  0,  0, I,  8, 2, 2,  0, false, false, u""},
        {0x200,  206, u"206",           8,  2,  0,  0, I,  8, 2, 2,  0, false, false, u""},
        {0x300,  600, u"600",           8,  5,  0,  0, I,  9, 2, 2,  0, false, false, u"198.51.100.208"},
        {0x300,  604, u"604",           8,  1,  0,  0, I,  9, 2, 2,  0, false, false, u"198.51.100.209"},
        {0x300,  602, u"602",           6,  0,  0,  0, I,  9, 2, 2,  0, false, false, u""},
        {0x300,  603, u"603",           6,  2,  0,  0, I,  9, 2, 2,  0, false, false, u"198.51.100.210"},
        {0x301,    0, u"Common",        0,  0,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x301,  800, u"800",           0,  1,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x400,  900, u"900",           1,  2,  0,  0, I,  9, 2, 2,  0, true,  false, u"198.51.100.211"},
        {0x105, 1000, u"1000",          1,  1,  0,  0, I,  0, 0, 1,  0, true,  false, u"198.51.100.212"},
        {0x106, 1200, u"1200",          1,  2,  0,  0, I,  0, 0, 1,  0, true,  false, u"198.51.100.213"},
        {0x107,    0, u"Common",        0,  0,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x107, 1105, u"1105",          0,  1,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x108, 1201, u"1201",          0,  1,  0,  0, I,  0, 0, 1,  0, true,  false, u""},
        {0x108, 1203, u"",              1,  1,  0,  0, I,  9, 2, 2,  0, true,  false, u""},
        {0x109,  401, u"Goldleaf",      1,  1,  0,  0, I,  6, 2, 2,  0, true,  false, u"198.51.100.214"},
        {0x109,  402, u"Riverrun",      1,  1,  0,  0, I,  6, 2, 2,  0, true,  false, u""},
        {0x302,  801, u"Halvorn",       1,  1,  0,  0, I,  6, 2, 2,  0, true,  false, u"198.51.100.215"},
        {0x10B, 1300, u"Lotusgate",     1,  2,  0,  0, I,  9, 2, 2,  0, true,  false, u"198.51.100.216"},
        {0x10C,  310, u"310",           2,  4,  0,  0, I,  9, 2, 2,  0, true,  false, u""},
        {0x10D,  403, u"403",           2,  4,  0,  0, I,  9, 2, 2,  0, true,  false, u""},
    };
    return rows;
}
// clang-format on

std::u16string BuiltInHost(const RegionRow& row, uint32_t kind, uint32_t index) {
    // Hosts are numbered from 1, so index 0 gives an address ending in 1.
    const std::u16string number = plat::Widen(std::to_string(index + 1));
    switch (kind) {
        case kServerKindAuth:
            // A named host ignores the index, so several servers would all get the same name; the
            // rows that use kName have one auth server each. Every locale other than 0x001 gets
            // the second name, so a kName row for a further locale needs its own case here.
            if (row.authHost == HostForm::kName) {
                return row.localeId == 0x001 ? u"auth.brastel.example" : u"auth.hanlu.example";
            }
            return u"192.0.2." + number;
        case kServerKindLogin: return u"198.51.100." + number;
        case kServerKindSession: return u"203.0.113." + number;
        // Stat servers share the session servers' range but start 100 higher: index 0 gives 101
        // here and 1 above. The two stay apart up to 100 session servers, and the last number
        // stays within 255 up to 155 stat servers.
        default: return u"203.0.113." + plat::Widen(std::to_string(100 + index + 1));
    }
}

// Replaces the base and rebuilds every address under one lock, so a reader never meets a
// half-changed table. Two separate reads may still fall on either side of a change.
void NoteUrlTable::SetBaseUrl(std::u16string_view base) {
    std::lock_guard guard(lock_);
    base_ = base;
    for (int32_t i = 0; i < kUrlCount; ++i) {
        // An empty base clears the addresses instead of leaving bare queries behind. The entries
        // stay in the map as empty texts, so GetUrl then answers the same as for an unknown index.
        urls_[i] = base.empty() ? std::u16string() : std::u16string(base) + std::u16string(kNoteTemplates[i]);
    }
}

// Returns a copy, which stays valid after the lock is released and the table is rebuilt. An index
// outside the table, negative ones included, gives an empty text.
std::u16string NoteUrlTable::GetUrl(int32_t index) const {
    std::lock_guard guard(lock_);
    const auto it = urls_.find(index);
    return it == urls_.end() ? std::u16string() : it->second;
}

std::u16string NoteUrlTable::GetBaseUrl() const {
    std::lock_guard guard(lock_);
    return base_;
}

bool NoteUrlTable::HasBaseUrl() const {
    std::lock_guard guard(lock_);
    return !base_.empty();
}

// Drops the pointers only. The RegionInfo objects belong to the derived record, which has already
// destroyed them by the time this runs.
CZTLocaleInfo::~CZTLocaleInfo() { regions.clear(); }

// Keeps the low seven bits, so 200 falls in partition 72.
uint8_t CZTLocaleInfo::PartitionOfValue(uint64_t value) const { return static_cast<uint8_t>(value & 0x7F); }

// Hashes the text in 8-bit arithmetic, starting at 0x67 and taking the low byte and then the high
// byte of each unit. For "B", folded to 'b' (98), the low byte gives 103 * 9 + 98 = 1025, which
// wraps to 1, and the high byte gives 1 * 9 + 0 = 9, so the partition is 9. A null or empty text
// is partition 0.
uint8_t CZTLocaleInfo::PartitionOfText(const char16_t* text) const {
    if (text == nullptr || *text == 0) return 0;
    uint8_t h = 0x67;
    for (const char16_t* p = text; *p != 0; ++p) {
        // Only A to Z are folded, so "B" and "b" share a partition, while accented or other
        // letters still count by case.
        const char16_t unit = (*p >= u'A' && *p <= u'Z') ? static_cast<char16_t>(*p + (u'a' - u'A')) : *p;
        h = static_cast<uint8_t>(h * 9 + (unit & 0xFF));
        h = static_cast<uint8_t>(h * 9 + (unit >> 8));
    }
    return h & 0x7F;
}

// The locale's mode decides how a key is spread, and the two ways disagree: 0x01020304 is
// partition 1 by its high byte and 10 by its byte sum. Changing a locale's mode therefore moves
// its keys to other partitions.
uint8_t CZTLocaleInfo::PartitionOfKey(uint32_t key) const {
    return partitionMode != 0 ? PartitionOfByteSum(key) : PartitionOfHighByte(key);
}

uint8_t CZTLocaleInfo::PartitionOfHighByte(uint32_t key) const { return static_cast<uint8_t>((key >> 24) & 0x7F); }

// Four bytes add up to at most 1020, so the sum can't overflow; the mask then folds it, and
// 0xFFFFFFFF ends in partition 124.
uint8_t CZTLocaleInfo::PartitionOfByteSum(uint32_t key) const {
    const uint32_t sum = (key & 0xFF) + ((key >> 8) & 0xFF) + ((key >> 16) & 0xFF) + (key >> 24);
    return static_cast<uint8_t>(sum & 0x7F);
}

// Sets the identity fields only. The partition mode, the auth domain and the report addresses are
// not touched here; the record's constructor fills them in.
void CZTLocaleInfo::Set(uint32_t id, uint16_t code, std::u16string_view country, std::u16string_view display,
                        std::u16string_view platform, std::u16string_view tpvFolder, bool shared) {
    localeId = id;
    localeCode = code;
    countryCode = country;
    displayName = display;
    platformUrl = platform;
    tpvFolderName = tpvFolder;
    sharedFolder = shared;
}

namespace {

void AppendServers(RegionInfo& region, const RegionRow& row, uint32_t kind, uint8_t count, uint16_t port) {
    for (uint32_t i = 0; i < count; ++i) {
        // The host text is a temporary that dies at the end of this statement, so the pointer
        // passed here must not be kept beyond it.
        region.servers.emplace_back(kind, BuiltInHost(row, kind, i).c_str(), port);
    }
}

// Expects a fresh region: servers are appended, so a second call would list them twice. They are
// stored in the order auth, login, session, stat, and a count of 0 adds nothing.
void BuildRegion(RegionInfo& region, const RegionRow& row) {
    AppendServers(region, row, kServerKindAuth, row.authCount, kAuthServerPort);
    AppendServers(region, row, kServerKindLogin, row.loginCount, kLoginServerPort);
    AppendServers(region, row, kServerKindSession, row.sessionCount, kSessionServerPort);
    AppendServers(region, row, kServerKindStat, row.statCount, kStatServerPort);
    region.folderName = row.folderName;
    region.signInVersion = row.signInVersion;
    region.signOutVersion = row.signOutVersion;
    region.keepAliveVersion = row.keepAliveVersion;
    region.signInAreaCode = row.signInAreaCode;
    region.peerSessions = row.peerSessions;
    region.logReports = row.logReports;
    // Without a note host the base address is never set, so HasBaseUrl stays false and GetUrl
    // gives an empty text for every index.
    if (!row.noteHost.empty()) {
        region.noteUrls.SetBaseUrl(u"http://" + std::u16string(row.noteHost) + std::u16string(kNotePath));
    }
}

}  // namespace

// Takes from both tables the rows that carry this class's id.
template <uint32_t Id>
CZTLocaleRecord<Id>::CZTLocaleRecord() {
    for (const LocaleRow& row : BuiltInLocaleRows()) {
        if (row.id != Id) continue;
        // The cast to 16 bits loses nothing, as the largest id in the table is 0x400.
        Set(row.id, static_cast<uint16_t>(row.id), row.countryCode, row.displayName, row.platformUrl,
            row.tpvFolderName, row.sharedFolder);
        partitionMode = row.partitionMode;
        authDomainFlag = row.authDomainFlag;
        authDomain = row.authDomain;
        reportConfigUrl = row.reportConfigUrl;
        reportUrl = row.reportUrl;
    }
    for (const RegionRow& row : BuiltInRegionRows()) {
        if (row.localeId != Id) continue;
        // Each region is allocated on its own, so its address stays the same when the vector
        // grows. The plain pointers in the map depend on that.
        ownRegions_.push_back(std::make_unique<RegionInfo>());
        BuildRegion(*ownRegions_.back(), row);
        // A region number that came twice would point the map at the later row's object, with the
        // earlier one still owned but no longer found.
        regions[row.region] = ownRegions_.back().get();
    }
}

template <uint32_t Id>
CZTLocaleRecord<Id>::~CZTLocaleRecord() {
    // The map is emptied before the regions go, so it never holds a pointer to a destroyed one.
    regions.clear();
    while (!ownRegions_.empty()) ownRegions_.pop_back();  // reverse order of construction
}

template <uint32_t Id>
CZTLocaleRecord<Id>& CZTLocaleRecord<Id>::Instance() {
    // One record per id, built on the first call; the language makes that first call safe when
    // several threads race for it. All callers share this object, so a change made by one is seen
    // by the others.
    static CZTLocaleRecord record;
    return record;
}

// The one list of locale ids, used both to instantiate the record classes and to build the lookup
// below. An id listed here without a locale row would get a record whose Set was never called.
#define QUOR_LOCALE_IDS(X) \
    X(0x001) X(0x100) X(0x101) X(0x102) X(0x105) X(0x106) X(0x107) X(0x108) X(0x109) X(0x10B) X(0x10C) X(0x10D) \
    X(0x200) X(0x300) X(0x301) X(0x302) X(0x400)

#define QUOR_INSTANTIATE(ID) template class CZTLocaleRecord<ID>;
// The template's members are defined in this source file, so other files can link only against the
// ids instantiated here.
QUOR_LOCALE_IDS(QUOR_INSTANTIATE)
#undef QUOR_INSTANTIATE

CZTLocaleInfo* LocaleRecordById(uint32_t id) {
    // Only the record asked for gets built. The pointer refers to a static object, so the caller
    // must not delete it, and an unlisted id gives null, which the caller has to check.
    switch (id) {
#define QUOR_RECORD_CASE(ID) \
    case ID: return &CZTLocaleRecord<ID>::Instance();
        // Expands to one case per id, so an id listed twice would not compile.
        QUOR_LOCALE_IDS(QUOR_RECORD_CASE)
#undef QUOR_RECORD_CASE
        default: return nullptr;
    }
}
