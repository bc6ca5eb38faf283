/*
 * Keeps short logs in memory by id and writes one out only on request. A caller's text goes to
 * LogArgs, which formats and masks it, then to Append, which adds it to the id's ring and drops
 * the oldest lines beyond the byte limit. DumpLog later moves the ring's content into a new file.
 * An id has to be registered before its lines are kept. One lock guards the table, the rings, the
 * client kind and the handler.
 */
#include "config/log_report_manager.h"

#include "config/path_utils.h"
#include "config/report_text.h"
#include "infra/constants.h"
#include "infra/default_security.h"
#include "infra/file_version.h"
#include "platform/clock.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "platform/sync.h"
#include "platform/text.h"

void CLogReportHandler::OnLogReportSync(uint16_t /*logId*/) {}

CLogReportManager::CLogReportManager() = default;
CLogReportManager::~CLogReportManager() = default;

void CLogReportManager::RegisterLogData() {
    CSLockGuard guard(lock_);
    // A repeated registration keeps the existing record with its lines and its disabled flag, so
    // it cannot bring a disabled log back.
    if (table_.count(kClientLogId)) return;
    auto data = std::make_shared<LogData>();
    data->id = kClientLogId;
    table_.emplace(kClientLogId, std::move(data));
}

void CLogReportManager::InitClientLog() {
    SetClientKind(kClientKindLibrary);
    RegisterLogData();
}

void CLogReportManager::SetClientKind(uint32_t kind) {
    CSLockGuard guard(lock_);
    clientKind_ = kind;
}

void CLogReportManager::SetHandler(CLogReportHandler* handler) {
    CSLockGuard guard(lock_);
    handler_ = handler;
}

CLogReportHandler* CLogReportManager::GetHandler() const {
    CSLockGuard guard(lock_);
    return handler_;
}

// The caller must hold lock_, as the ring and its total change together here.
void CLogReportManager::Append(LogData& data, const std::u16string& line) {
    if (data.disabled) return;
    data.lines.push_back(line);
    data.total += static_cast<uint32_t>(line.size() * sizeof(char16_t));
    // With 10200 bytes stored, an 80-byte line makes 10280; dropping a 100-byte oldest line leaves
    // 10180 and the loop stops.
    while (data.total > kRingBytes && !data.lines.empty()) {
        data.total -= static_cast<uint32_t>(data.lines.front().size() * sizeof(char16_t));
        data.lines.pop_front();
    }
}

void CLogReportManager::LogArgs(uint16_t id, std::u16string_view format, std::span<const plat::FormatArg> args) {
    const plat::SystemTime now = plat::GetLocalTime();
    std::u16string line = plat::FormatWide(u"[%02d/%02d %02d:%02d:%02d.%03d] <0x%04x> ", now.wMonth, now.wDay,
                                           now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                                           plat::CurrentThreadId());
    // Masking follows formatting because the secret values arrive through the arguments; the ring
    // and the dump then hold only the masked text.
    line += MaskSecrets(plat::FormatWideArgs(format, args));
    line += u"\r\n";
    // The line is built before locking, so threads do not wait for each other's formatting. Lines
    // of two threads may therefore be stored in another order than their times.
    CSLockGuard guard(lock_);
    if (id == 0) {
        for (auto& [key, data] : table_) Append(*data, line);
    } else if (auto it = table_.find(id); it != table_.end()) {
        Append(*it->second, line);
    }
}

void CLogReportManager::DumpLog(uint16_t id) {
    std::shared_ptr<LogData> data;
    uint32_t kind = 0;
    {
        CSLockGuard guard(lock_);
        auto it = table_.find(id);
        if (it == table_.end() || it->second->disabled || it->second->lines.empty()) return;
        data = it->second;
        kind = clientKind_;
    }
    const uint64_t version = GetFileVersion(nullptr);
    std::u16string folder;
    if (!GetReportFolder(folder, true)) return;

    const CDefaultSecurity::SecurityAttributes* security = CDefaultSecurity::GetInstance().GetFileSecurityAttributes();
    plat::OutputFile file;
    bool created = false;
    uint32_t tick = plat::GetTickCount();
    // Only a name that is already taken leads to another attempt, with the tick raised by one; any
    // other failure ends the dump with the lines still in the ring.
    for (uint32_t attempt = 0; attempt < quor::constants::kLogDumpNameAttempts && !created; ++attempt, ++tick) {
        std::u16string path = folder;
        if (!plat::PathAppend(path, plat::FormatWide(u"BQL_%u_%u_%016I64X_%08X.log", id, kind, version, tick))) return;
        bool exists = false;
        created = file.CreateNew(plat::Narrow(path), security->mode, &exists);
        if (!created && !exists) return;
    }
    if (!created) return;

    // The ring is read only now, so lines logged since the first check are written too, and none
    // can slip in between writing and clearing.
    CSLockGuard guard(lock_);
    std::string bytes;
    for (const std::u16string& line : data->lines) {
        bytes.clear();
        // Low byte first whatever the machine's byte order: the unit 0x4E2D becomes 2D 4E.
        for (char16_t unit : line) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        file.Write(bytes);
    }
    data->lines.clear();
    data->total = 0;
    file.Close();
}

void CLogReportManager::DisableLog(uint16_t id) {
    CSLockGuard guard(lock_);
    auto it = table_.find(id);
    if (it == table_.end()) return;
    it->second->disabled = 1;
    it->second->lines.clear();
    it->second->total = 0;
}

std::vector<std::u16string> CLogReportManager::GetLines(uint16_t id) const {
    CSLockGuard guard(lock_);
    auto it = table_.find(id);
    if (it == table_.end()) return {};
    return {it->second->lines.begin(), it->second->lines.end()};
}

uint32_t CLogReportManager::GetTotal(uint16_t id) const {
    CSLockGuard guard(lock_);
    auto it = table_.find(id);
    return it == table_.end() ? 0 : it->second->total;
}
