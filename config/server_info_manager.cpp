/*
 * Answers which server to use for a kind of service by merging several layers of settings into one
 * table. A query first refreshes: if a layer reports a change, all layers are reloaded and merged
 * in array order, a later layer's list for a kind replacing an earlier one's. Lookup then picks an
 * entry from the merged table under the read lock. Setters change only a layer, and the next query
 * brings the change into the table. The manager's lock is taken before a layer's own, an order new
 * code has to keep.
 */
#include "config/server_info_manager.h"

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "config/text_parse.h"
#include "infra/log_file.h"
#include "infra/simple_xml.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// The path helpers report failure with an empty path, which counts here as no file.
bool FileIsThere(const std::u16string& path) { return !path.empty() && plat::FileExists(plat::Narrow(path)); }

}  // namespace

const ServerInfo& GetEmptyServerInfo() {
    static const ServerInfo empty;
    return empty;
}

// On an empty path or a missing file the fields keep their former values, so a default-constructed
// stamp stays default and stands for "no file".
void FileStamp::Read(const std::u16string& filePath) {
    if (filePath.empty()) return;
    const auto info = plat::GetFileInfo(plat::Narrow(filePath));
    if (!info) return;
    path = filePath;
    size = info->size;
    lastWriteTime = info->lastWriteTime;
}

// Looks beside the program, then in the region folder, then beside the parent's program. The first
// two are returned only if the file exists; the last is returned unchecked and may be empty, so
// callers still have to test it.
std::u16string FindConfigFile(std::u16string_view fileName) {
    const std::u16string name(fileName);
    std::u16string path;
    GetModuleFilePath(path, nullptr, name.c_str());
    if (FileIsThere(path)) return path;
    if (GetRegionFolder(path, false) && plat::PathAppend(path, name) && FileIsThere(path)) return path;
    GetParentProcessFilePath(path, name.c_str());
    return path;
}

// Absent or unknown text gives null, which lets the caller keep its earlier setting; ParseBool
// would turn such text into true.
std::optional<bool> ParseFlagText(std::u16string_view text) {
    const std::u16string lower = config_text::TrimmedLower(text);
    if (lower == u"true" || lower == u"1") return true;
    if (lower == u"false" || lower == u"0") return false;
    return std::nullopt;
}

// Both read as the C library's strtol and strtoul with base 0 do when they must consume the whole
// text.
uint32_t ParseServerId(std::u16string_view text) {
    const auto n = config_text::ScanInteger(text, true);
    // The whole text has to be a number: "12a" gives 0, not 12.
    if (!n.digits || n.end != text.size() || n.overflow) return 0;
    // The signed 32-bit range, which reaches one further below zero: -2147483648 is accepted,
    // 2147483648 gives 0.
    if (n.magnitude > (n.negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX})) return 0;
    return n.low32;
}

uint16_t ParseServerPort(std::u16string_view text) {
    const auto n = config_text::ScanInteger(text, true);
    // Out-of-range ports become 0 instead of wrapping: 65537 must not turn into port 1.
    if (!n.digits || n.end != text.size() || n.overflow || n.magnitude > 65535) return 0;
    return n.negative ? 0 : static_cast<uint16_t>(n.magnitude);
}

// ---- layers ----

void ServerInfoLayer::StoreEntries(const ServerInfoList& entries) {
    // Takes no lock, because SetEntries and Reload already hold it for writing when they get here.
    table_.clear();
    // Entries of a kind keep their order from the list, which matters because Lookup chooses by
    // position.
    for (const ServerInfo& entry : entries) table_[entry.GetKind()].push_back(entry);
    MarkChanged();
}

void ServerInfoLayer::ReplaceEntries(const ServerEntryTable& table) {
    table_ = table;
    MarkChanged();
}

void ServerInfoLayer::SetEntries(const ServerInfoList& entries) {
    CSWriteGuard guard(lock_);
    StoreEntries(entries);
}

void ServerInfoLayer::SetEntry(const ServerInfo& entry) {
    CSWriteGuard guard(lock_);
    // Replaces the whole list of this kind with one entry and leaves the other kinds alone,
    // whereas SetEntries starts from an empty table.
    table_[entry.GetKind()] = ServerInfoList{entry};
    MarkChanged();
}

void ServerInfoLayer::GetEntries(ServerInfoList& out) {
    CSReadGuard guard(lock_);
    // Appends; whatever `out` held before stays in front.
    for (const auto& [kind, list] : table_) out.insert(out.end(), list.begin(), list.end());
}

ServerInfo ServerInfoLayer::GetEntry(uint32_t kind) {
    CSReadGuard guard(lock_);
    const auto it = table_.find(kind);
    // front() relies on a kind being in the table only with at least one entry; the code that
    // fills tables creates a kind by adding an entry to it.
    return it == table_.end() ? GetEmptyServerInfo() : it->second.front();
}

bool ServerInfoLayer::IsChanged() {
    // A write guard although this looks like a query, because CheckChanged may mark the layer as
    // changed.
    CSWriteGuard guard(lock_);
    CheckChanged();
    return changed_.load(std::memory_order_relaxed) != 0;
}

// A successful load always counts as a change. A failed one drops what the layer held, and counts
// as a change only if there was something to drop.
void ServerInfoLayer::Reload() {
    CSWriteGuard guard(lock_);
    if (Load()) {
        MarkChanged();
    } else if (!table_.empty()) {
        table_.clear();
        MarkChanged();
    } else {
        changed_.store(0, std::memory_order_relaxed);
    }
    AfterLoad();
}

void ServerInfoLayer::MergeInto(ServerEntryTable& merged) {
    CSReadGuard guard(lock_);
    // The list is replaced, not extended: a layer naming one login server hides all the login
    // servers of earlier layers.
    for (const auto& [kind, list] : table_) merged[kind] = list;
    // Written under a read guard, which is possible because the flag is atomic.
    changed_.store(0, std::memory_order_relaxed);
}

bool ServerInfoLayerDefault::Load() {
    StoreEntries(CZTLocaleManager::GetInstance()->GetRegionInfo()->servers);
    return true;
}

ServerInfoLayerFile::ServerInfoLayerFile(std::u16string_view fileName)
    : fileName_(fileName), path_(FindConfigFile(fileName)) {}

void ServerInfoLayerFile::AfterLoad() { stamp_.Read(path_); }

// Queries come through here by way of Refresh, so only the file's stamp is compared and its
// contents are not read.
void ServerInfoLayerFile::CheckChanged() {
    FileStamp fresh;
    fresh.Read(path_);
    if (!(fresh == stamp_)) MarkChanged();
}

bool ServerInfoLayerIni::Load() {
    const std::u16string path = FindConfigFile(FileName());
    if (!FileIsThere(path)) return false;
    const std::string narrow = plat::Narrow(path);
    const std::u16string host = plat::GetPrivateProfileString(u"Settings", u"ServerIp", u"", 1024, narrow);
    const auto port = static_cast<uint16_t>(plat::GetPrivateProfileInt(u"Settings", u"ServerPort", 0, narrow));
    // Half an address is no server. Returning false makes Reload drop the layer's entries.
    if (host.empty() || port == 0) {
        WriteCheckLog(u"Server configuration %s gives no server: [Settings] needs ServerIp and a ServerPort of 1 to 65535", path);
        return false;
    }
    ServerEntryTable table;
    table[kind_].emplace_back(kind_, host.c_str(), port);
    ReplaceEntries(table);
    return true;
}

namespace {

// Maps an element of the document to a kind of server. Elements without a row here are ignored, so
// a new kind needs one.
struct XmlList {
    const char16_t* element;
    uint32_t kind;
};
constexpr XmlList kXmlLists[] = {
    {u"LoginServer", kServerKindLogin}, {u"SessionServer", kServerKindSession}, {u"StatServer", kServerKindStat},
    {u"ChannelServer", kServerKindChannel}, {u"AuthServer", kServerKindAuth}, {u"NoteServer", kServerKindNote},
};

}  // namespace

// Null only when the text does not parse or has another root element; missing lists and unknown
// children are skipped.
std::optional<ServerConfigDocument> ParseServerConfig(const char* bytes, std::size_t size) {
    CSimpleXmlParser parser;
    if (!parser.Parse(std::string_view(bytes, size))) return std::nullopt;
    const CSimpleXmlNode* root = parser.GetRoot();
    if (root == nullptr || root->GetTagName() != u"ServerConfig") return std::nullopt;
    ServerConfigDocument document;
    document.ignoreForceRedirect = ParseFlagText(root->GetAttribute(u"IgnoreForceRedirect"));
    for (const XmlList& list : kXmlLists) {
        const CSimpleXmlNode* element = root->FindChild(list.element);
        if (element == nullptr) continue;
        for (int i = 0; i < element->GetChildCount(); ++i) {
            const CSimpleXmlNode* server = element->ChildAt(i);
            if (server->GetTagName() != u"Server") continue;
            const std::u16string& url = server->GetAttribute(u"URL");
            // A note server given by URL becomes a base address and no entry. With any other text
            // it falls through and is stored with address and port like the rest.
            if (list.kind == kServerKindNote && plat::PathIsURL(url)) {
                document.noteBaseUrls.push_back(url);
                continue;
            }
            // A port or ID that cannot be read becomes 0, and the entry is stored all the same.
            ServerInfo entry(list.kind, server->GetAttribute(u"PublicIP").c_str(),
                             ParseServerPort(server->GetAttribute(u"ClientPort")));
            entry.SetId(ParseServerId(server->GetAttribute(u"ID")));
            document.entries[list.kind].push_back(entry);
        }
    }
    return document;
}

bool ServerInfoLayerXMLConfig::Load() {
    const std::u16string path = FindConfigFile(FileName());
    if (!FileIsThere(path)) return false;
    std::vector<uint8_t> bytes;
    if (plat::ReadWholeFile(plat::Narrow(path), bytes, kMaxFileBytes) != plat::FileResult::Ok) {
        WriteCheckLog(u"Server configuration %s cannot be read; ignored", path);
        return false;
    }
    const auto document = ParseServerConfig(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!document) {
        WriteCheckLog(u"Server configuration %s is not a ServerConfig document; ignored", path);
        return false;
    }
    // Written only when the document states the flag clearly; otherwise the value from an earlier
    // load stays.
    if (document->ignoreForceRedirect) ignoreForceRedirect_.store(*document->ignoreForceRedirect ? 1 : 0);
    for (const std::u16string& url : document->noteBaseUrls) CZTLocaleManager::GetInstance()->SetNoteBaseUrl(url);
    // A document without servers leaves the table as it was but still counts as loaded, since its
    // flag and note addresses have been applied.
    if (!document->entries.empty()) ReplaceEntries(document->entries);
    return true;
}

// Note servers are never kept as entries here: a valid URL goes to the locale manager and anything
// else is dropped. The base method takes the layer's lock, so this loop runs without it.
void ServerInfoLayerCustom::SetEntries(const ServerInfoList& entries) {
    ServerInfoList kept;
    for (const ServerInfo& entry : entries) {
        if (entry.GetKind() != kServerKindNote) {
            kept.push_back(entry);
            continue;
        }
        const CZTFixedString<2048> url = entry.GetUrl();
        if (plat::PathIsURL(url.view())) CZTLocaleManager::GetInstance()->SetNoteBaseUrl(url.view());
    }
    ServerInfoLayer::SetEntries(kept);
}

// ---- the manager ----

CZTServerInfoManager::CZTServerInfoManager() : layers_(MakeLayers()) {}

// The order is the precedence, lowest first. It also has to match the index constants, such as
// kXMLConfig and kCustom, that the manager uses to reach a layer.
CZTServerInfoManager::Layers CZTServerInfoManager::MakeLayers() {
    return {std::make_shared<ServerInfoLayerDefault>(),   std::make_shared<ServerInfoLayerSystem>(),
            std::make_shared<ServerInfoLayerDLLConfig>(), std::make_shared<ServerInfoLayerEXEConfig>(),
            std::make_shared<ServerInfoLayerXMLConfig>(), std::make_shared<ServerInfoLayerCustom>()};
}

// The caller holds lock_ for writing, since this may rewrite merged_.
void CZTServerInfoManager::RefreshLocked() {
    bool changed = false;
    for (const auto& layer : layers_) {
        if (layer->IsChanged()) {
            changed = true;
            break;
        }
    }
    if (!changed) return;
    // One change reloads and merges everything. Merging only the changed layer would let, for
    // example, a default list overwrite the custom one that should win.
    for (const auto& layer : layers_) layer->Reload();
    for (const auto& layer : layers_) layer->MergeInto(merged_);
}

void CZTServerInfoManager::Refresh() {
    CSWriteGuard guard(lock_);
    RefreshLocked();
}

ServerInfo CZTServerInfoManager::Lookup(uint32_t kind, uint32_t index) const {
    const auto it = merged_.find(kind);
    if (it == merged_.end() || it->second.empty()) return GetEmptyServerInfo();
    // The remainder keeps any index inside the list: index 5 with three servers picks entry 2.
    return it->second[index % it->second.size()];
}

// The write lock is released before the read lock is taken, so another thread may refresh in
// between; the answer then comes from the newer table. The result is returned by value and stays
// usable after the lock is gone.
template <class Answer>
auto CZTServerInfoManager::Query(Answer answer) {
    Refresh();
    CSReadGuard guard(lock_);
    return answer();
}

ServerInfo CZTServerInfoManager::GetAuthServer() { return GetServerAt(kServerKindAuth, 0); }

ServerInfo CZTServerInfoManager::GetAuthServerAt(uint8_t index) { return GetServerAt(kServerKindAuth, index); }

ServerInfo CZTServerInfoManager::GetAuthServerFor(const char16_t* text) { return GetServerForText(kServerKindAuth, text); }

ServerInfo CZTServerInfoManager::GetServerAt(uint32_t kind, uint32_t index) {
    return Query([&] { return Lookup(kind, index); });
}

ServerInfo CZTServerInfoManager::GetServerForText(uint32_t kind, const char16_t* text) {
    const uint8_t index = CZTLocaleManager::GetInstance()->PartitionOfText(text);
    return Query([&] { return Lookup(kind, index); });
}

ServerInfo CZTServerInfoManager::GetServerForKey(uint32_t kind, uint32_t key) {
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    // Channel servers are spread by the key's byte sum, the other kinds by PartitionOfKey, so one
    // key can lead to different positions for different kinds.
    const uint8_t index = kind == kServerKindChannel ? locales.PartitionOfByteSum(key) : locales.PartitionOfKey(key);
    return Query([&] { return Lookup(kind, index); });
}

ServerInfo CZTServerInfoManager::GetServerByValue(uint32_t kind, uint64_t value) {
    const uint8_t index = CZTLocaleManager::GetInstance()->PartitionOfValue(value);
    return Query([&] { return Lookup(kind, index); });
}

ServerInfo CZTServerInfoManager::GetFirstServer(uint32_t kind) {
    return Query([&] { return Lookup(kind, 0); });
}

bool CZTServerInfoManager::IgnoreForceRedirect() {
    // Going through Query reloads a changed file first, so the flag is read after that load.
    return Query([&] { return layers_[kXMLConfig]->IgnoreForceRedirect(); });
}

// Shows a layer as it stands, without a refresh. An index out of range leaves `out` untouched.
void CZTServerInfoManager::GetLayerEntries(int index, ServerInfoList& out) {
    if (index < 0 || index >= kLayerCount) return;
    CSReadGuard guard(lock_);
    layers_[static_cast<std::size_t>(index)]->GetEntries(out);
}

ServerInfo CZTServerInfoManager::GetCustomEntry(uint32_t kind) {
    CSReadGuard guard(lock_);
    return layers_[kCustom]->GetEntry(kind);
}

void CZTServerInfoManager::SetLayerEntries(int index, const ServerInfoList& entries) {
    if (index < 0 || index >= kLayerCount) return;
    CSWriteGuard guard(lock_);
    // merged_ is not touched here; the layer marks itself changed and the next query merges it.
    layers_[static_cast<std::size_t>(index)]->SetEntries(entries);
}

void CZTServerInfoManager::SetLayerEntry(int index, const ServerInfo& entry) {
    if (index < 0 || index >= kLayerCount) return;
    CSWriteGuard guard(lock_);
    layers_[static_cast<std::size_t>(index)]->SetEntry(entry);
}

// File layers fix their watched path in the constructor, so new layers are needed to look it up
// again. Entries set by callers go with the old layers.
void CZTServerInfoManager::Rebuild() {
    // Declared before the guard, so after the swap the old layers are destroyed once the lock is
    // released.
    Layers fresh = MakeLayers();  // file lookups outside the lock
    CSWriteGuard guard(lock_);
    layers_.swap(fresh);
}
