// The configured server addresses: six layers merged kind by kind into one table, a later layer
// replacing an earlier one's list of a kind.
//
//   0 Default  the built-in list of the current locale and region
//   1 System   what the owning program sets
//   2 DLL      "quorlink.ini", [Settings] ServerIp / ServerPort: one auth entry (kind 16)
//   3 EXE      "Quorhost.ini", the same keys: one login entry (kind 1)
//   4 XML      "quorlink.cfg": <ServerConfig IgnoreForceRedirect=".."> with the lists LoginServer,
//              SessionServer, StatServer, ChannelServer, AuthServer, NoteServer of
//              <Server ID=".." ClientPort=".." PublicIP=".." URL=".."/>
//   5 Custom   what the host's server-info calls set; a note entry (kind 255) becomes the current
//              region's note base address instead
//
// Every query first asks the layers, in order, whether anything changed (a file layer compares
// its file's size and last-write time with what it read last) and, when one did, reloads all of
// them and merges again, under the manager's write lock. A kind that no layer holds any more keeps
// the list an earlier merge gave it: the merged table is never emptied.
//
// Configuration files are sought beside this process's program, then in the region folder, then
// beside the parent process's program (the documented way for a launcher to redirect servers).
//
// Lock order: the manager's lock before a layer's; a thread holding the manager's read lock must
// not query (a query takes the write lock).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/locks.h"
#include "serial/server_info.h"
#include "serial/singleton.h"

using ServerInfoList = std::vector<ServerInfo>;
// Kind (ascending) -> entries in insertion order; no list is empty.
using ServerEntryTable = std::map<uint32_t, ServerInfoList>;

// Id 0, kind 0, empty host, port 0, empty URL: what a lookup that finds nothing yields.
const ServerInfo& GetEmptyServerInfo();

// Size and last-write time (FILETIME units) of a file from its directory entry.
struct FileStamp {
    std::u16string path;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;

    // Leaves every field as it was when the file does not exist.
    void Read(const std::u16string& filePath);
    // The path is not compared.
    bool operator==(const FileStamp& other) const { return size == other.size && lastWriteTime == other.lastWriteTime; }
};

// Beside the own program, else in the region folder, else beside the parent's program; the path
// of the last place tried, whether or not the file is there ("" when the parent is unreadable).
std::u16string FindConfigFile(std::u16string_view fileName);

// "true"/"1" and "false"/"0" after trimming blanks, any case; nothing for any other text.
std::optional<bool> ParseFlagText(std::u16string_view text);
// A whole-text integer with C base prefixes ("0x" hexadecimal, a leading "0" octal): a signed
// 32-bit id (kept as its u32 bits) or a port up to 65535; 0 for anything else.
uint32_t ParseServerId(std::u16string_view text);
uint16_t ParseServerPort(std::u16string_view text);

// What a "quorlink.cfg" document says.
struct ServerConfigDocument {
    std::optional<bool> ignoreForceRedirect;  // nothing when absent or not a flag
    ServerEntryTable entries;                 // URLs are not kept
    std::vector<std::u16string> noteBaseUrls;  // note servers given by a URL, in document order
};
// Reads the `size` bytes at `bytes` (narrow text: the system code page, or UTF-8 when the
// declaration says so); nothing when they hold no "ServerConfig" document.
std::optional<ServerConfigDocument> ParseServerConfig(const char* bytes, std::size_t size);

class ServerInfoLayer {
public:
    ServerInfoLayer() = default;
    virtual ~ServerInfoLayer() = default;
    ServerInfoLayer(const ServerInfoLayer&) = delete;
    ServerInfoLayer& operator=(const ServerInfoLayer&) = delete;

    // Empties the table, then appends each entry to its kind's list; marks the layer changed.
    virtual void SetEntries(const ServerInfoList& entries);
    virtual bool IgnoreForceRedirect() { return false; }

    // The kind's list becomes this one entry; other kinds stay.
    void SetEntry(const ServerInfo& entry);
    // Appends every entry, kinds ascending.
    void GetEntries(ServerInfoList& out);
    // The first entry of the kind, or the empty entry.
    ServerInfo GetEntry(uint32_t kind);
    bool IsChanged();
    void Reload();
    void MergeInto(ServerEntryTable& merged);

protected:
    // Load and its helpers run under the layer's write lock, which Reload holds.
    virtual bool Load() { return true; }
    virtual void AfterLoad() {}
    virtual void CheckChanged() {}
    void StoreEntries(const ServerInfoList& entries);  // SetEntries without the lock
    void ReplaceEntries(const ServerEntryTable& table);
    bool HasEntries() const { return !table_.empty(); }
    void MarkChanged() { changed_.store(1, std::memory_order_relaxed); }

private:
    std::atomic<uint8_t> changed_{1};
    ServerEntryTable table_;
    CSRWLock lock_;
};

class ServerInfoLayerDefault : public ServerInfoLayer {
protected:
    bool Load() override;
};

class ServerInfoLayerSystem : public ServerInfoLayer {};

// A layer read from a configuration file, watched at the path found when the layer was made.
class ServerInfoLayerFile : public ServerInfoLayer {
public:
    explicit ServerInfoLayerFile(std::u16string_view fileName);
    const std::u16string& GetWatchedPath() const { return path_; }

protected:
    bool Load() override { return false; }
    void AfterLoad() override;
    void CheckChanged() override;
    const std::u16string& FileName() const { return fileName_; }

private:
    std::u16string fileName_;
    std::u16string path_;
    FileStamp stamp_;
};

// [Settings] ServerIp and ServerPort: one entry of the layer's kind.
class ServerInfoLayerIni : public ServerInfoLayerFile {
public:
    ServerInfoLayerIni(std::u16string_view fileName, uint32_t kind) : ServerInfoLayerFile(fileName), kind_(kind) {}

protected:
    bool Load() override;

private:
    uint32_t kind_;
};

class ServerInfoLayerDLLConfig : public ServerInfoLayerIni {
public:
    ServerInfoLayerDLLConfig() : ServerInfoLayerIni(u"quorlink.ini", kServerKindAuth) {}
};

class ServerInfoLayerEXEConfig : public ServerInfoLayerIni {
public:
    ServerInfoLayerEXEConfig() : ServerInfoLayerIni(u"Quorhost.ini", kServerKindLogin) {}
};

class ServerInfoLayerXMLConfig : public ServerInfoLayerFile {
public:
    // Files above this size are not read.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    ServerInfoLayerXMLConfig() : ServerInfoLayerFile(u"quorlink.cfg") {}
    bool IgnoreForceRedirect() override { return ignoreForceRedirect_.load(std::memory_order_relaxed) != 0; }

protected:
    bool Load() override;

private:
    std::atomic<uint8_t> ignoreForceRedirect_{0};
};

class ServerInfoLayerCustom : public ServerInfoLayer {
public:
    void SetEntries(const ServerInfoList& entries) override;
};

class CZTServerInfoManager : public AtomicSingleton<CZTServerInfoManager> {
public:
    static constexpr int kLayerCount = 6;
    enum Layer : int { kDefault = 0, kSystem, kDLLConfig, kEXEConfig, kXMLConfig, kCustom };

    ~CZTServerInfoManager() override = default;

    // Queries: each refreshes first, then answers with a copy.
    ServerInfo GetAuthServer();
    ServerInfo GetAuthServerAt(uint8_t index);  // the index modulo the list's size
    ServerInfo GetAuthServerFor(const char16_t* text);
    // The kind's entry at `index` (modulo the list's size); the configured login server is kind 1's first.
    ServerInfo GetServerAt(uint32_t kind, uint32_t index);
    // The kind's entry at the text partition of `text` (the passport login picks its login server so).
    ServerInfo GetServerForText(uint32_t kind, const char16_t* text);
    ServerInfo GetServerForKey(uint32_t kind, uint32_t key);
    ServerInfo GetServerByValue(uint32_t kind, uint64_t value);
    ServerInfo GetFirstServer(uint32_t kind);  // the head of the kind's merged list
    bool IgnoreForceRedirect();

    // Layer access; an index outside 0..5 is ignored.
    void GetLayerEntries(int index, ServerInfoList& out);
    ServerInfo GetCustomEntry(uint32_t kind);
    void SetLayerEntries(int index, const ServerInfoList& entries);
    void SetLayerEntry(int index, const ServerInfo& entry);

    // The change scan and, when something changed, the reload and merge, under the write lock.
    void Refresh();
    // New layers (file layers find their paths anew); System and Custom contents are lost, the
    // merged table stays until the next query merges again.
    void Rebuild();

protected:
    friend class AtomicSingleton<CZTServerInfoManager>;
    CZTServerInfoManager();

private:
    using Layers = std::array<std::shared_ptr<ServerInfoLayer>, kLayerCount>;
    static Layers MakeLayers();
    void RefreshLocked();
    ServerInfo Lookup(uint32_t kind, uint32_t index) const;
    template <class Answer>
    auto Query(Answer answer);

    Layers layers_;
    ServerEntryTable merged_;
    CSRWLock lock_;
};
