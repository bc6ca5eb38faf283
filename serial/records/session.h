// Session records: a general session (chat, file transfer or whiteboard between users).
//   CZTSessionInfo "si"  u32 type, u32 game code, u32 virtual id, u8 mode, u32 value 1, u32 value 2,
//                        u64 value 1, u64 value 2, u32 value 3, u32 value 4, u32 status, u32 process
//   CZTSessionMemberInfo "sm"  u64 user key, wstr(32) login id, wstr(64) Word, u32 game code,
//                        u32 virtual id, wstr(32) nickname, u32 status, "ai" v2 section
//   CZTSessionMemberList "ml"  list "sm"
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/records/user.h"
#include "serial/wire_class.h"

// The session types of a session record.
inline constexpr uint32_t kSessionTypeChat = 1;
inline constexpr uint32_t kSessionTypeFileUpload = 2;
inline constexpr uint32_t kSessionTypeFileDownload = 3;
inline constexpr uint32_t kSessionTypeWhiteboard = 4;

// The notification flags with which a client process lets its host present sessions of a kind.
inline constexpr uint32_t kSessionFlagChat = 0x1;
inline constexpr uint32_t kSessionFlagFile = 0x2;
inline constexpr uint32_t kSessionFlagWhiteboard = 0x4;

// The states of a session record's `status`, as the service moves a session through them.
namespace session_status {
enum Status : uint32_t {
    kStatus_Connecting = 0,
    kStatus_Connected = 1,
    kStatus_Inviting = 2,
    kStatus_SessionEstablished = 3,
    kStatus_SwitchingServer = 4,
    kStatus_Rejoined = 5,
    kStatus_Closed = 6,
    kStatus_ConnectionFailed = 7,
};
}  // namespace session_status

struct CZTSessionInfo : Record<CZTSessionInfo, SectionTag('s', 'i')> {
    uint32_t sessionType = 0;     // kSessionType..., as in the session request
    uint32_t uGameCode = 0;       // the own game identity under which the user takes part
    uint32_t uVirtualIDcode = 0;
    int32_t mode = 0;             // of the session request; travels as its low byte
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint64_t wideValue1 = 0;
    uint64_t wideValue2 = 0;
    uint32_t value3 = 0;
    uint32_t value4 = 0;
    uint32_t status = 0;          // a session_status::Status (7 for a new session object)
    uint32_t processId = 0;       // of the host process that opened the session

    using S = CZTSessionInfo;
    static constexpr auto fields =
        wire::fields(&S::sessionType, &S::uGameCode, &S::uVirtualIDcode, wire::u8(&S::mode), &S::value1, &S::value2,
                     &S::wideValue1, &S::wideValue2, &S::value3, &S::value4, &S::status, &S::processId);
};

// One member of a session: the user and the game identity under which he takes part.
struct CZTSessionMemberInfo : Record<CZTSessionMemberInfo, SectionTag('s', 'm')> {
    uint64_t userKey = 0;
    CZTFixedString<32> szLoginID;
    CZTFixedString<64> Word;
    uint32_t uGameCode = 0;  // of the member's game identity
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<32> szNickName;  // of that game identity
    uint32_t status = 0;            // 10 to 12 online, 14 offline
    CZTAvatarFullInfo avatar;

    using S = CZTSessionMemberInfo;
    static constexpr auto fields = wire::fields(&S::userKey, &S::szLoginID, &S::Word, &S::uGameCode,
                                                &S::uVirtualIDcode, &S::szNickName, &S::status, &S::avatar);
};

struct CZTSessionMemberList : Record<CZTSessionMemberList, SectionTag('m', 'l')> {
    std::vector<CZTSessionMemberInfo> members;

    using S = CZTSessionMemberList;
    static constexpr auto fields = wire::fields(&S::members);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTSessionInfo);
QUOR_RECORD_INSTANCE(CZTSessionMemberInfo);
QUOR_RECORD_INSTANCE(CZTSessionMemberList);
