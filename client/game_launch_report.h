// The game-launch time report: the game manager writes "history.dat" as it starts a game, and the
// first auth sign-in of that game reports how long the start took.
//
// "history.dat": 24-byte records, little-endian: u64 launch time (ms since 1970 UTC), u32 (unused),
// u32 mode, u32 game code, u32 (unused). A file that is empty or not whole records is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct GameLaunchRecord {
    uint64_t launchTimeMs = 0;
    uint32_t mode = 0;
    uint32_t gameCode = 0;
};

// The last record of the `size` bytes at `bytes`; nothing for an empty file or one of partial records.
std::optional<GameLaunchRecord> LastGameLaunch(const uint8_t* bytes, std::size_t size);

// Where the file lies: the shared folder (its "TPV" sub-folder for a locale that uses one), else the
// bare name.
std::u16string GameLaunchHistoryPath();

// The report's comment when the file's last launch is of `gameCode`, `nowMs` the wall clock in ms
// since 1970; nothing otherwise.
std::optional<std::u16string> GameLaunchComment(const std::string& path, uint32_t gameCode, uint64_t nowMs);
