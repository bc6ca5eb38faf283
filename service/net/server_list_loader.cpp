#include "service/net/server_list_loader.h"

#include "infra/smart_stream.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kReservedPairs = 128;
constexpr uint32_t kReservedDwords = 128;
constexpr uint32_t kHostUnits = 32;  // 31 kept and the terminator

// The least a count's entries take in the stream (a string takes its count word at least).
constexpr std::size_t kLoginEntryBytes = 4 + 2 + 2 + 2;
constexpr std::size_t kStatEntryBytes = 4 + 2 + 2;
constexpr std::size_t kIgnoredEntry201Bytes = 4 + 2 + 2 + 2;
constexpr std::size_t kAddressEntryBytes = 2 + 2;
constexpr std::size_t kIgnoredEntry204Bytes = 4 + 2 + 2;

// The stream's reads, remembering whether any found its value cut short: the stream itself reads
// those as 0 without moving its signature, so a list cut between two fields would still check.
class ListReader {
public:
    explicit ListReader(CISmartStream& in) : in_(in) {}

    uint16_t Word() { return Has(2) ? in_.ReadWord() : 0; }
    uint32_t Dword() { return Has(4) ? in_.ReadDWord() : 0; }
    void Dwords(std::size_t count) {
        if (Has(4 * count))
            for (std::size_t i = 0; i < count; ++i) in_.ReadDWord();
    }
    void String(char16_t* buffer, uint32_t size) { short_ |= !in_.ReadString(buffer, size); }
    void SkipString() {
        std::u16string ignored;
        short_ |= !in_.ReadString(ignored);
    }
    // The count of a list whose entries take at least `entryBytes` each; 0, the list cut short,
    // when the rest of the stream cannot hold them.
    uint32_t Count(std::size_t entryBytes) {
        const uint32_t count = Word();
        if (count * entryBytes <= in_.RemainingLength()) return count;
        short_ = true;
        return 0;
    }
    bool IsShort() const { return short_; }

private:
    bool Has(std::size_t bytes) {
        if (in_.RemainingLength() < bytes) short_ = true;
        return !short_;
    }

    CISmartStream& in_;
    bool short_ = false;
};

ServerInfo ReadAddress(ListReader& in, uint32_t kind, uint32_t id) {
    char16_t host[kHostUnits] = {};
    in.String(host, kHostUnits);
    ServerInfo entry(kind, host, in.Word());
    entry.SetId(id);
    return entry;
}

// Reads `count` entries of the kind into `out`; false when the kind would hold too many.
template <class ReadEntry>
bool ReadEntries(uint32_t count, uint32_t kind, ServerInfoList& out, ReadEntry read) {
    uint32_t ofKind = 0;
    for (const ServerInfo& e : out) ofKind += e.GetKind() == kind;
    if (ofKind + count > kMostServersPerKind) return false;
    for (uint32_t i = 0; i < count; ++i) out.push_back(read());
    return true;
}

// A counted list whose entries (u32, string, then `words` u16 each) nobody uses.
void SkipEntries(ListReader& in, std::size_t entryBytes, int words) {
    const uint32_t count = in.Count(entryBytes);
    for (uint32_t i = 0; i < count; ++i) {
        in.Dword();
        in.SkipString();
        for (int w = 0; w < words; ++w) in.Word();
    }
}

bool ReadBody(ListReader& in, uint32_t version, ServerInfoList& out) {
    if (!ReadEntries(in.Count(kLoginEntryBytes), kServerKindLogin, out, [&] {
            const uint32_t id = in.Dword();
            ServerInfo entry = ReadAddress(in, kServerKindLogin, id);
            in.Word();
            return entry;
        }))
        return false;
    if (!ReadEntries(in.Count(kStatEntryBytes), kServerKindStat, out, [&] {
            const uint32_t id = in.Dword();
            return ReadAddress(in, kServerKindStat, id);
        }))
        return false;
    in.Dwords(2 * kReservedPairs);
    if (version >= 201) {
        SkipEntries(in, kIgnoredEntry201Bytes, 2);
        in.Dwords(kReservedDwords);
    }
    const auto readAddresses = [&](uint32_t kind) {
        return ReadEntries(in.Count(kAddressEntryBytes), kind, out, [&] { return ReadAddress(in, kind, 0); });
    };
    if (version >= 202 && !readAddresses(kServerKindSession)) return false;
    if (version >= 203 && !readAddresses(kServerKindChannel)) return false;
    if (version >= 204) SkipEntries(in, kIgnoredEntry204Bytes, 1);
    return !in.IsShort();
}

bool HoldsServer(const ServerInfoList& entries, const ServerInfo& server) {
    const ServerAddress wanted = server.GetAddress();
    for (const ServerInfo& e : entries) {
        if (e.GetKind() != kServerKindLogin) continue;
        const ServerAddress a = e.GetAddress();
        if (a.GetPort() == wanted.GetPort() && a.GetHost().view() == wanted.GetHost().view()) return true;
    }
    return false;
}

// The stream's entries when the configuration may take them: read cleanly and, from version 200
// on, holding the current first login server.
std::optional<ServerInfoList> AcceptedServerList(CISmartStream& in, CZTServerInfoManager& config) {
    uint32_t version = 0;
    auto entries = ReadServerList(in, &version);
    if (entries && version >= kServerListFirstVersion &&
        !HoldsServer(*entries, config.GetFirstServer(kServerKindLogin)))
        return std::nullopt;
    return entries;
}

}  // namespace

std::u16string ServerListPath(const std::u16string& dataFolder, uint32_t loginKind) {
    std::u16string path = dataFolder;
    plat::PathAppend(path, loginKind == kPassportLoginKind ? u"chnserver.cfg" : u"newserver.cfg");
    return path;
}

std::optional<ServerInfoList> ReadServerList(CISmartStream& in, uint32_t* versionRead) {
    ListReader reader(in);
    const uint32_t version = reader.Dword();
    if (versionRead) *versionRead = version;
    ServerInfoList entries;
    if (reader.IsShort() || (version >= kServerListFirstVersion && !ReadBody(reader, version, entries)))
        return std::nullopt;
    if (!in.IsSignatureValid()) return std::nullopt;
    return entries;
}

uint32_t ApplyServerList(CISmartStream& in, CZTServerInfoManager& config) {
    const auto entries = AcceptedServerList(in, config);
    if (!entries) return 0;
    config.SetLayerEntries(CZTServerInfoManager::kSystem, *entries);
    return 1;
}

uint32_t LoadServerList(const std::u16string& dataFolder, uint32_t loginKind, CZTServerInfoManager& config) {
    CISmartStream in;
    if (!ReadSealedFile(plat::Narrow(ServerListPath(dataFolder, loginKind)), in)) return 0;
    return ApplyServerList(in, config);
}

uint32_t OnServerConfigPacket(const CServerConfigPacket& packet, const std::u16string& dataFolder,
                              uint32_t loginKind, CZTServerInfoManager& config) {
    CISmartStream in;
    if (!in.Open(packet.serverList.data(), packet.serverList.size())) return 0;
    // Checked before it is stored: a list the configuration refuses must not replace the good file
    // that later logins read.
    const auto entries = AcceptedServerList(in, config);
    if (!entries) return 0;
    COSmartStream resealed(in);
    if (resealed.Seal(true, true, true, 0))
        WriteSealedFile(plat::Narrow(ServerListPath(dataFolder, loginKind)), resealed);
    config.SetLayerEntries(CZTServerInfoManager::kSystem, *entries);
    return 1;
}
