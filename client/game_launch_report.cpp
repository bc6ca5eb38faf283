/*
 * Reads the launch history, takes its last record and, when that record is of the asked game,
 * formats its mode and the time since the launch as a report comment. An unreadable file, a
 * malformed one or another game's launch gives no comment.
 */
#include "client/game_launch_report.h"

#include <vector>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace {

constexpr std::size_t kRecordBytes = 24;
// A launch history is a few records; a larger file is not one the game manager wrote.
constexpr std::size_t kMaxHistoryBytes = 1 << 20;

// Builds the value from the highest byte down, so the bytes 34 12 give 0x1234 on a machine of
// either byte order and at an unaligned address.
uint64_t Le(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

}  // namespace

std::optional<GameLaunchRecord> LastGameLaunch(const uint8_t* bytes, std::size_t size) {
    if (!bytes || size == 0 || size % kRecordBytes != 0) return std::nullopt;
    // For 72 bytes the last record starts at 48, with its mode at 60 and its game code at 64.
    const uint8_t* last = bytes + size - kRecordBytes;
    return GameLaunchRecord{Le(last, 8), uint32_t(Le(last + 12, 4)), uint32_t(Le(last + 16, 4))};
}

std::u16string GameLaunchHistoryPath() {
    std::u16string folder;
    if (!GetSharedFolder(folder, false)) return u"history.dat";
    if (CZTLocaleManager::GetInstance()->UsesSharedFolder()) folder += u"/TPV";
    return folder + u"/history.dat";
}

std::optional<std::u16string> GameLaunchComment(const std::string& path, uint32_t gameCode, uint64_t nowMs) {
    std::vector<uint8_t> bytes;
    if (plat::ReadWholeFile(path, bytes, kMaxHistoryBytes) != plat::FileResult::Ok) return std::nullopt;
    const auto record = LastGameLaunch(bytes.data(), bytes.size());
    if (!record || record->gameCode != gameCode) return std::nullopt;
    // LET is the elapsed time: a launch at 1000 and a clock of 4500 give 3500.
    return plat::FormatWide(u"&&MODE=%u&&LET=%I64u", record->mode, nowMs - record->launchTimeMs);
}
