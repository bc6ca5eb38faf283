// Calls that open a general session of the service, or answer an invitation to one. The plain forms
// name the friend by a peer key, the Ex forms by the whole virtual-friend key; the fields after the
// key are the same in both.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/session_keys.h"
#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/file.h"
#include "serial/records/friend.h"
#include "serial/records/session.h"

// A one-to-one chat session; one that exists with the same peer is reused.
template <class D, CallCode kCallCode, class Key>
struct ChatSessionCall : Call<D, kCallCode> {
    Key key;
    uint32_t processId = 0;  // the client library fills in the host's
    CZTReplyKeyPair keys;

    ChatSessionCall() = default;
    ChatSessionCall(Key peer, uint32_t process) : key(peer), processId(process) {}

    using S = ChatSessionCall;
    static constexpr auto request = wire::fields(&S::key, &S::processId);
    static constexpr auto reply = wire::fields(&S::keys);
};

struct CZTRequestChatSessionFunc : ChatSessionCall<CZTRequestChatSessionFunc, CallCode(0xA001), CZTPeerKey> {
    using ChatSessionCall::ChatSessionCall;
};
struct CZTRequestChatSessionExFunc
    : ChatSessionCall<CZTRequestChatSessionExFunc, CallCode(0xA00B), CZTVirtualFriendKey> {
    using ChatSessionCall::ChatSessionCall;
};

// A multi-user chat session in the name of the own identity, one invitation per invitee. The keys
// travel inline after their count; the service's answer to 0xA002 carries the new session's serial
// key as the reply value.
template <class D, CallCode kCallCode, class Key>
struct MultiChatSessionCall : Call<D, kCallCode> {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    std::vector<Key> invitees;
    uint32_t processId = 0;
    uint32_t sessionKey = 0;

    MultiChatSessionCall() = default;
    MultiChatSessionCall(uint32_t gameCode, uint32_t virtualIdCode, const std::vector<Key>& inviteeKeys,
                         uint32_t process)
        : uGameCode(gameCode), uVirtualIDcode(virtualIdCode), invitees(inviteeKeys), processId(process) {}

    using S = MultiChatSessionCall;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::processId, &S::invitees);
    static constexpr auto reply = wire::fields(&S::sessionKey);
};

struct CZTRequestMultiChatSessionFunc
    : MultiChatSessionCall<CZTRequestMultiChatSessionFunc, CallCode(0xA002), CZTPeerKey> {
    using MultiChatSessionCall::MultiChatSessionCall;
};
// Made by no factory and handled by no side.
struct CZTRequestMultiChatSessionExFunc
    : MultiChatSessionCall<CZTRequestMultiChatSessionExFunc, CallCode(0xA00C), CZTVirtualFriendKey> {
    using MultiChatSessionCall::MultiChatSessionCall;
};

// A file-upload session to the friend; an upload session that exists with the same peer takes the
// files instead.
template <class D, CallCode kCallCode, class Key>
struct FileUploadSessionCall : Call<D, kCallCode> {
    Key key;
    uint32_t processId = 0;
    std::vector<CZTFilePath> files;
    CZTReplyKeyPair keys;

    FileUploadSessionCall() = default;
    FileUploadSessionCall(Key peer, uint32_t process, const std::vector<CZTFilePath>& paths)
        : key(peer), processId(process), files(paths) {}

    using S = FileUploadSessionCall;
    static constexpr auto request = wire::fields(&S::key, &S::processId, &S::files);
    static constexpr auto reply = wire::fields(&S::keys);
};

struct CZTRequestFileUploadSessionFunc
    : FileUploadSessionCall<CZTRequestFileUploadSessionFunc, CallCode(0xA003), CZTPeerKey> {
    using FileUploadSessionCall::FileUploadSessionCall;
};
struct CZTRequestFileUploadSessionExFunc
    : FileUploadSessionCall<CZTRequestFileUploadSessionExFunc, CallCode(0xA00D), CZTVirtualFriendKey> {
    using FileUploadSessionCall::FileUploadSessionCall;
};

// A whiteboard session inside the chat session of the given key.
template <class D, CallCode kCallCode, class Key>
struct WBSessionCall : Call<D, kCallCode> {
    Key key;
    uint32_t chatSessionKey = 0;
    uint32_t processId = 0;
    CZTReplyKeyPair keys;

    WBSessionCall() = default;
    WBSessionCall(Key peer, uint32_t chatSession, uint32_t process)
        : key(peer), chatSessionKey(chatSession), processId(process) {}

    using S = WBSessionCall;
    static constexpr auto request = wire::fields(&S::key, &S::chatSessionKey, &S::processId);
    static constexpr auto reply = wire::fields(&S::keys);
};

struct CZTRequestWBSessionFunc : WBSessionCall<CZTRequestWBSessionFunc, CallCode(0xA004), CZTPeerKey> {
    using WBSessionCall::WBSessionCall;
};
// Made by no factory and handled by no side.
struct CZTRequestWBSessionExFunc : WBSessionCall<CZTRequestWBSessionExFunc, CallCode(0xA00E), CZTVirtualFriendKey> {
    using WBSessionCall::WBSessionCall;
};

// Accepts (flag non-zero) or declines the pending invitation of one session id.
struct CZTReplySessionRequestFunc : Call<CZTReplySessionRequestFunc, CallCode(0xA005)> {
    uint64_t sessionId = 0;
    uint32_t processId = 0;
    uint32_t acceptFlag = 0;  // travels as a byte

    CZTReplySessionRequestFunc() = default;
    CZTReplySessionRequestFunc(uint64_t session, uint32_t accept) : sessionId(session), acceptFlag(accept) {}

    using S = CZTReplySessionRequestFunc;
    static constexpr auto request = wire::fields(&S::sessionId, &S::processId, wire::u8(&S::acceptFlag));
    static constexpr auto reply = wire::fields();
};

// CZTRequestSessionToOtherFunc takes the session types of the session record
// (serial/records/session.h): chat, a file upload with the file list, or a whiteboard tied to the
// chat session key.
// How its request id names the other user.
inline constexpr uint32_t kSessionToFriend = 0;         // a friend of the vkey identity
inline constexpr uint32_t kSessionToGuildMember = 1;
inline constexpr uint32_t kSessionToNickname = 2;       // any user, invited by name

// A session of one type with a user named by text. The vkey (0, 0) and a requestee game code 0 stand
// for the caller's current identity and its game code; the client library substitutes them.
struct CZTRequestSessionToOtherFunc : Call<CZTRequestSessionToOtherFunc, CallCode(0xA008)> {
    uint32_t sessionType = 0;
    uint32_t mode = kSessionToNickname;
    uint32_t processId = 0;
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<32> requestId;  // compared without regard to case
    uint32_t requesteeGameCode = 0;
    std::vector<CZTFilePath> files;
    uint32_t chatSessionKey = 0;
    CZTReplyKeyPair keys;

    CZTRequestSessionToOtherFunc() = default;
    CZTRequestSessionToOtherFunc(uint32_t type, uint32_t requestMode, uint32_t gameCode, uint32_t virtualIdCode,
                                 const char16_t* id, uint32_t requesteeGame, const std::vector<CZTFilePath>& paths)
        : sessionType(type), mode(requestMode), uGameCode(gameCode), uVirtualIDcode(virtualIdCode), requestId(id),
          requesteeGameCode(requesteeGame), files(paths) {}
    CZTRequestSessionToOtherFunc(uint32_t type, uint32_t requestMode, uint32_t gameCode, uint32_t virtualIdCode,
                                 const char16_t* id, uint32_t requesteeGame, uint32_t chatSession)
        : sessionType(type), mode(requestMode), uGameCode(gameCode), uVirtualIDcode(virtualIdCode), requestId(id),
          requesteeGameCode(requesteeGame), chatSessionKey(chatSession) {}

    using S = CZTRequestSessionToOtherFunc;
    static constexpr auto request =
        wire::fields(&S::sessionType, &S::mode, &S::processId, &S::uGameCode, &S::uVirtualIDcode, &S::requestId,
                     &S::requesteeGameCode, &S::files, &S::chatSessionKey);
    static constexpr auto reply = wire::fields(&S::keys);
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTRequestChatSessionFunc);
QUOR_CALL_INSTANCE(CZTRequestChatSessionExFunc);
QUOR_CALL_INSTANCE(CZTRequestMultiChatSessionFunc);
QUOR_CALL_INSTANCE(CZTRequestFileUploadSessionFunc);
QUOR_CALL_INSTANCE(CZTRequestFileUploadSessionExFunc);
QUOR_CALL_INSTANCE(CZTRequestWBSessionFunc);
QUOR_CALL_INSTANCE(CZTReplySessionRequestFunc);
QUOR_CALL_INSTANCE(CZTRequestSessionToOtherFunc);
