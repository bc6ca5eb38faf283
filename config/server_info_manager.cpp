#include "config/server_info_manager.h"

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "infra/log_file.h"
#include "infra/simple_xml.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

bool FileIsThere(const std::u16string& path) { return !path.empty() && plat::FileExists(plat::Narrow(path)); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// A whole text of an optional sign, a base prefix and digits, as the C library's strtol with
// base 0 reads it when it must consume everything. The value saturates above 2^33, far beyond
// what either caller accepts.
std::optional<int64_t> ParseWholeInteger(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == u'0') {
        base = 8;
    }
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        if (digit < 0 || digit >= base) return std::nullopt;
        value = std::min<int64_t>(value * base + digit, int64_t{1} << 33);
    }
    return negative ? -value : value;
}

}  // namespace

const ServerInfo& GetEmptyServerInfo() {
    static const ServerInfo empty;
    return empty;
}

void FileStamp::Read(const std::u16string& filePath) {
    if (filePath.empty()) return;
    const auto info = plat::GetFileInfo(plat::Narrow(filePath));
    if (!info) return;
    path = filePath;
    size = info->size;
    lastWriteTime = info->lastWriteTime;
}

std::u16string FindConfigFile(std::u16string_view fileName) {
    const std::u16string name(fileName);
    std::u16string path;
    GetModuleFilePath(path, nullptr, name.c_str());
    if (FileIsThere(path)) return path;
    if (GetRegionFolder(path, false) && plat::PathAppend(path, name) && FileIsThere(path)) return path;
    GetParentProcessFilePath(path, name.c_str());
    return path;
}

std::optional<bool> ParseFlagText(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    std::u16string lower(text);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    if (lower == u"true" || lower == u"1") return true;
    if (lower == u"false" || lower == u"0") return false;
    return std::nullopt;
}

uint32_t ParseServerId(std::u16string_view text) {
    const auto value = ParseWholeInteger(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(*value));
}

uint16_t ParseServerPort(std::u16string_view text) {
    const auto value = ParseWholeInteger(text);
    if (!value || *value < 0 || *value > 65535) return 0;
    return static_cast<uint16_t>(*value);
}

// ---- layers ----

void ServerInfoLayer::StoreEntries(const ServerInfoList& entries) {
    table_.clear();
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
    table_[entry.GetKind()] = ServerInfoList{entry};
    MarkChanged();
}

void ServerInfoLayer::GetEntries(ServerInfoList& out) {
    CSReadGuard guard(lock_);
    for (const auto& [kind, list] : table_) out.insert(out.end(), list.begin(), list.end());
}

ServerInfo ServerInfoLayer::GetEntry(uint32_t kind) {
    CSReadGuard guard(lock_);
    const auto it = table_.find(kind);
    return it == table_.end() ? GetEmptyServerInfo() : it->second.front();
}

bool ServerInfoLayer::IsChanged() {
    CSWriteGuard guard(lock_);
    CheckChanged();
    return changed_.load(std::memory_order_relaxed) != 0;
}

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
    for (const auto& [kind, list] : table_) merged[kind] = list;
    changed_.store(0, std::memory_order_relaxed);
}

bool ServerInfoLayerDefault::Load() {
    StoreEntries(CZTLocaleManager::GetInstance()->GetRegionInfo()->servers);
    return true;
}

ServerInfoLayerFile::ServerInfoLayerFile(std::u16string_view fileName)
    : fileName_(fileName), path_(FindConfigFile(fileName)) {}

void ServerInfoLayerFile::AfterLoad() { stamp_.Read(path_); }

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

struct XmlList {
    const char16_t* element;
    uint32_t kind;
};
constexpr XmlList kXmlLists[] = {
    {u"LoginServer", kServerKindLogin}, {u"SessionServer", kServerKindSession}, {u"StatServer", kServerKindStat},
    {u"ChannelServer", kServerKindChannel}, {u"AuthServer", kServerKindAuth}, {u"NoteServer", kServerKindNote},
};

}  // namespace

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
            if (list.kind == kServerKindNote && plat::PathIsURL(url)) {
                document.noteBaseUrls.push_back(url);
                continue;
            }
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
    if (document->ignoreForceRedirect) ignoreForceRedirect_.store(*document->ignoreForceRedirect ? 1 : 0);
    for (const std::u16string& url : document->noteBaseUrls) CZTLocaleManager::GetInstance()->SetNoteBaseUrl(url);
    if (!document->entries.empty()) ReplaceEntries(document->entries);
    return true;
}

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

CZTServerInfoManager::Layers CZTServerInfoManager::MakeLayers() {
    return {std::make_shared<ServerInfoLayerDefault>(),   std::make_shared<ServerInfoLayerSystem>(),
            std::make_shared<ServerInfoLayerDLLConfig>(), std::make_shared<ServerInfoLayerEXEConfig>(),
            std::make_shared<ServerInfoLayerXMLConfig>(), std::make_shared<ServerInfoLayerCustom>()};
}

void CZTServerInfoManager::RefreshLocked() {
    bool changed = false;
    for (const auto& layer : layers_) {
        if (layer->IsChanged()) {
            changed = true;
            break;
        }
    }
    if (!changed) return;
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
    return it->second[index % it->second.size()];
}

template <class Answer>
auto CZTServerInfoManager::Query(Answer answer) {
    Refresh();
    CSReadGuard guard(lock_);
    return answer();
}

ServerInfo CZTServerInfoManager::GetAuthServer() {
    return Query([&] { return Lookup(kServerKindAuth, 0); });
}

ServerInfo CZTServerInfoManager::GetAuthServerAt(uint8_t index) {
    return Query([&] { return Lookup(kServerKindAuth, index); });
}

ServerInfo CZTServerInfoManager::GetAuthServerFor(const char16_t* text) {
    const uint8_t index = CZTLocaleManager::GetInstance()->PartitionOfText(text);
    return Query([&] { return Lookup(kServerKindAuth, index); });
}

ServerInfo CZTServerInfoManager::GetServerForKey(uint32_t kind, uint32_t key) {
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const uint8_t index = kind == kServerKindChannel ? locales.PartitionOfByteSum(key) : locales.PartitionOfKey(key);
    return Query([&] { return Lookup(kind, index); });
}

ServerInfo CZTServerInfoManager::GetServerByValue(uint32_t kind, uint64_t value) {
    const uint8_t index = CZTLocaleManager::GetInstance()->PartitionOfValue(value);
    return Query([&] { return Lookup(kind, index); });
}

bool CZTServerInfoManager::IgnoreForceRedirect() {
    return Query([&] { return layers_[kXMLConfig]->IgnoreForceRedirect(); });
}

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
    layers_[static_cast<std::size_t>(index)]->SetEntries(entries);
}

void CZTServerInfoManager::SetLayerEntry(int index, const ServerInfo& entry) {
    if (index < 0 || index >= kLayerCount) return;
    CSWriteGuard guard(lock_);
    layers_[static_cast<std::size_t>(index)]->SetEntry(entry);
}

void CZTServerInfoManager::Rebuild() {
    Layers fresh = MakeLayers();  // file lookups outside the lock
    CSWriteGuard guard(lock_);
    layers_.swap(fresh);
}
