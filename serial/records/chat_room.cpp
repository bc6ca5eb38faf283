/*
 * Converts room descriptions between the extended and the older form: both directions share one
 * field-by-field copy, then handle the guild key and level names separately because their width
 * and shape differ.
 */
#include "serial/records/chat_room.h"

namespace {

// The fields both forms hold alike (texts of the same capacities), in either direction.
template <class To, class From>
void CopySharedRoomFields(To& to, const From& from) {
    to.roomType = from.roomType;
    to.roomSerial = from.roomSerial;
    to.uGameCode = from.uGameCode;
    to.guildName = from.guildName;
    to.roomName = from.roomName;
    to.levelLimit = from.levelLimit;
    to.capacity = from.capacity;
    to.roomFlags = from.roomFlags;
    to.password = from.password;
    to.owner = from.owner;
    to.status = from.status;
    to.ownerProcess = from.ownerProcess;
}

}  // namespace

CZTChatRoomInfo& CZTChatRoomInfo::operator=(const CZTChatRoomInfoEx& room) {
    CopySharedRoomFields(*this, room);
    // Drops the high half: 0x0000000500000007 becomes 7, and converting back cannot restore the 5.
    guildKey = uint32_t(room.guildKey);
    for (const CZTGuildMemberLevelInfo& entry : room.levels) {
        // LevelName indexes its table with level - 1, so without this check level 0 or 6 would
        // reach outside the five slots.
        if (entry.level >= 1 && entry.level <= kLevelCount) LevelName(entry.level) = entry.levelName;
    }
    return *this;
}

CZTChatRoomInfoEx CZTChatRoomInfo::GetChatRoomInfoEx() const {
    CZTChatRoomInfoEx room;
    CopySharedRoomFields(room, *this);
    room.guildKey = guildKey;
    room.levels.reserve(kLevelCount);
    for (uint8_t level = 1; level <= kLevelCount; ++level) room.levels.emplace_back(level, LevelName(level));
    return room;
}
