// The login server of the messenger test servers (the service's main connection). A client logs in
// with id and password (10), which are checked against the user table; the reply (11) carries the
// user's record, a session value of its own and the session server's address, then the guilds of the
// user follow (14). The server keeps the
// local address and session port of each login and hands them, with the presence, to the user's
// online friends (21), and tells the new user of the friends online. Invitations (30) and their
// rejections (31) go between users with the names filled in and the peer fields naming the sender.
//
// The requests of a logged-in user (login_requests.cpp): a profile change (15) is answered with the
// own record (16) and told to the friends online (21); a virtual friend's block or memo (22) and a
// category request (25) change the user's stored list and come back as applied; a settings change
// (32) is kept, comes back as applied and is in the record of the user's next login; a friend request
// (23) goes to the user it names, online, with the names filled, and its acceptance (24, from that
// user only) makes the two friends and tells each of the other (21); a note (27) goes to each
// recipient online and is kept for one offline, and the sender hears how it went (28); a user asked
// about (37) or searched for (38) is answered (37, 39); the filtered-word file (41 kind 0) is sent in
// chunks when the client's copy differs from it; a news request (201) is answered (200); a dump or
// log announced (40, 43) is asked for or deleted as the options say. What users change lives in the
// user table, saved to the data file after every change, so a restarted server keeps it. A note's
// recipients and sender are named by their login ids (the table has no game characters); the
// sender is the server's to fill.
//
// A passport-text login (212) logs in the user whose table passport it is, as a passport-blob login
// (210) does with the passport text its blob holds; a blob login without a blob is one by id and
// password. The passport of a login (empty for id and password) goes on the presence board for the
// channel server's check.
//
// What the server picks: result 0 logs in, kResultRefused is a wrong id, password or passport,
// kResultAlreadyOnline a second login of a
// user; a refused client is closed once the reply is out. A login's reply is followed by the user's
// friend list (20, friend_list_blob.h): the friends with their presence, each also as a friend of
// the user's messenger identity (game code 0x10000, named by its login id, whose presence is the
// account's: a login tells online friends of it after the account's presence), each friend's game
// identities as friends of that messenger identity too (key: the friend's user key, owner 0x10000/1,
// the identity's game code and id; state 2 while it is logged in), the virtual friends, categories
// and filings the user set. A packet before the login, a second login or a packet whose class does
// not fit its code drops the client.
//
// Addresses: the own record (11, 16), the friend list and the presence told to friends (21) carry
// the login's local address and session port as the client sent them and, as the virtual address,
// the address the server sees the login come from.
//
// Game identities (17, login_requests.cpp): a login, logout, position, level, nickname or meta data
// change, or a removal, of one of the user's game identities is kept (logged-in state aside) and told
// to every online friend as that identity's virtual-friend record (22, the change mask naming what
// changed: 0x2 state, 0x4 nickname, 0x8 position, 0x10 level, 0x40 meta data; a logout or removal is
// state 0). A change of an identity the server never saw log in is only logged.
//
// An invitation (30) to a user who is not online (or not in the table) is answered at once with a
// rejection (31, reason kRejectNotOnline) naming the invitee and the session. A custom notification
// (42) goes unchanged to the user whose key its first 64-bit value is, when that user is online. A
// guild online request (80) is answered with the guild's record as the stat server gives it. What
// the server takes without an answer, because no answer is the service's to expect, is logged (one
// line "<login id> <code> ...", Logged() and the connection log): the logout notice (2), the game
// identity changes (17), the note box (26), reports (35), extended notes (36), custom notifications
// (42, with whom they went to), statistics (202), system information (203), and any other code.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/messenger_server.h"
#include "testpeers/messenger/presence_board.h"
#include "testpeers/messenger/user_state.h"
#include "testpeers/messenger/user_table.h"

namespace qmsg {

// The messenger's own game code: the identity every user has under the messenger itself.
inline constexpr uint32_t kMessengerGameCode = 0x10000;

struct LoginOptions {
    std::string dataPath;   // where the table is saved after each change; empty: nowhere
    std::string wordsPath;  // the filtered-word file; empty: none to offer
    uint32_t reportAnswer = 0;  // to an announced dump or log: 0 nothing, 1 ask for it, 2 delete it
    uint32_t attendanceGameCode = kMessengerGameCode;  // the news answer (200)
    uint32_t attendanceResult = 1;
};

class LoginServer : public MessengerServer {
public:
    static constexpr uint32_t kResultRefused = 2;
    static constexpr uint32_t kResultAlreadyOnline = 3;
    static constexpr uint32_t kStatusOnline = 10;
    static constexpr uint32_t kStatusOffline = 14;
    static constexpr uint32_t kMaskStatus = 0x4;
    static constexpr uint32_t kMaskAddresses = 0x8;
    static constexpr uint32_t kRejectNotOnline = 1;  // the reason of the server's own rejection
    static constexpr std::size_t kMostLogLines = 1000;

    // `sessionAddress` IPv4 in network order; `presence` (may be null) learns who is online and
    // outlives the server.
    static constexpr uint32_t kNoteUnknownUser = 1;  // per-recipient results of a note reply
    static constexpr uint32_t kNoteBoxFull = 2;
    static constexpr std::size_t kMostPendingRequests = 1000;
    static constexpr std::size_t kMostWordFileBytes = 64u << 20;

    LoginServer(UserTable table, uint32_t sessionAddress, uint16_t sessionPort, PresenceBoard* presence = nullptr,
                LoginOptions options = {});
    // The table as it was started (what the server changes is its own thread's).
    const UserTable& Table() const { return startTable_; }
    // Any thread: sends what `make` builds to the user of `loginId`, or with an empty id to every user
    // logged in (a scripted server packet).
    void SendScripted(std::string loginId, std::function<CSPacket*()> make);
    // Saves of the data file that failed.
    int SaveFailures() const { return saveFailures_.load(); }
    // Any thread: the last kMostLogLines lines of the log, oldest first.
    std::vector<std::string> Logged() const;
    // A crash dump (40) or log file (43) uploaded after the server asked for it.
    struct ReportUpload {
        uint32_t code = 0;
        uint64_t key = 0;  // the version the file's name carries
        std::vector<uint8_t> content;
        std::vector<uint8_t> unpacked;  // a dump's content gunzipped; empty when it is no whole gzip stream
    };
    static constexpr std::size_t kMostUnpackedDump = 1 << 20;
    static constexpr std::size_t kMostUploads = 100;
    // Any thread: the uploads taken, oldest first (the last kMostUploads).
    std::vector<ReportUpload> Uploads() const;
    // Any thread: the session keys of the invitations (30) handed on, oldest first.
    std::vector<uint64_t> InvitedSessionKeys() const;
    // Any thread: orders every client logged in to another server (12), then closes it.
    void OrderSwitch(std::u16string host, uint16_t port);
    // Any thread: closes the connection of the user of `loginId`, or with an empty id of every user
    // logged in, with nothing sent ahead (the server ending a login of itself).
    void CloseUser(std::string loginId);
    ~LoginServer() override;

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override;
    void OnClosed(CPacketConnection& client) override;

private:
    struct Online {
        std::size_t user = 0;
        uint32_t localAddress = 0;
        uint16_t sessionPort = 0;
        uint32_t status = kStatusOnline;
        uint32_t virtualAddress = 0;  // where the server sees the login come from
    };
    struct PendingRequest {
        std::size_t from = 0;
        std::size_t to = 0;
    };

    // `user` checked already; `passport` the text it logged in with.
    // The user of the block's id and password, or of a passport text, logged in; else refused.
    void LoginByPassword(CPacketConnection& client, const CLoginBlock& login);
    void LoginByPassport(CPacketConnection& client, const CLoginBlock& login, const std::string& passport);
    void OnLogin(CPacketConnection& client, const CLoginBlock& login, const MessengerUser& user,
                 const std::string& passport);
    // Answers with the refusal and closes; `why` goes to the log.
    void Refuse(CPacketConnection& client, uint32_t result, const std::string& why);
    void OnInvite(CPacketConnection& client, const Online& from, CInviteVirtualUserPacket& invite);
    void OnReject(const Online& from, CRejectInvitePacket& reject);
    // Tells each online friend of `who` its presence, and `who` (when online) of each friend online.
    void SendPresence(const Online& who, uint32_t status, bool toSelfToo);
    CRealFriendInfoPacket* PresenceOf(const Online& who, uint32_t status, uint32_t mask) const;
    CPacketConnection* ConnectionOf(std::size_t user);
    const Online* OnlineOf(std::size_t user);
    // The user's record as the user's own state and login make it (status 14 when offline).
    CZTRealUserInfo RecordOf(std::size_t user);
    std::u16string NicknameOf(std::size_t user) const;
    static CZTVirtualFriendInfo MessengerIdentityOf(const CZTRealFriendInfo& real);
    // `identity` of `user` as a friend's virtual friend, owned by the friend's messenger identity.
    CZTVirtualFriendInfo GameIdentityOf(std::size_t user, const UserState::GameIdentity& identity) const;
    void Log(std::size_t user, const std::string& what);
    // The user's friend list as the sealed stream packet 20 carries.
    std::vector<uint8_t> FriendListOf(std::size_t user);
    void Save();

    // login_requests.cpp
    void OnRequest(CPacketConnection& client, Online& me, CSPacket& packet);
    void OnChangeUserInfo(CPacketConnection& client, Online& me, const CChangeUserInfoPacket& change);
    void OnVirtualFriend(CPacketConnection& client, const Online& me, CVirtualFriendInfoPacket& info);
    void OnFriendRequest(const Online& me, CRequestNewFriendPacket& request);
    void OnFriendAnswer(const Online& me, const CConfirmNewFriendPacket& answer);
    void OnCategory(CPacketConnection& client, const Online& me, CCategoryInfoPacket& request);
    void OnNote(CPacketConnection& client, const Online& me, const CNoteInfoPacket& note);
    void OnGetUserInfo(CPacketConnection& client, const CGetUserInfoPacket& ask);
    void OnFindUser(CPacketConnection& client, const Online& me, const CFindUserPacket& find);
    void OnDataList(CPacketConnection& client, const CDataListPacket& offer);
    void OnReportAnnounce(CPacketConnection& client, CSPacket& packet);
    void SendWaitingNotes(CPacketConnection& client, std::size_t user);
    void OnGameIdentity(const Online& me, const CVirtualUserInfoPacket& change);
    void OnCustomNotify(const Online& me, CCustomNotifyPacket& notify);

    const UserTable startTable_;
    UserTable table_;  // the server thread's, as are the states
    std::vector<UserState> states_;  // one per user of the table
    const LoginOptions options_;
    std::map<uint32_t, PendingRequest> pending_;
    uint32_t requestCount_ = 0;
    std::atomic<int> saveFailures_{0};
    const uint32_t sessionAddress_;
    const uint16_t sessionPort_;
    std::map<CPacketConnection*, Online> online_;  // the server thread's
    // The connection of each user in online_: presence asks it for every friend of every login.
    std::unordered_map<std::size_t, CPacketConnection*> connectionOf_;
    PresenceBoard ownPresence_;  // when none is shared
    PresenceBoard* const presence_;
    uint32_t loginCount_ = 0;
    mutable CSLock logLock_{4000};
    std::deque<std::string> logged_;  // under logLock_
    std::deque<ReportUpload> uploads_;  // under logLock_
    std::vector<uint64_t> invitedKeys_;  // under logLock_, at most kMostLogLines
};

}  // namespace qmsg
