// MessengerLogin: the service's login to the messenger and the main connection's life. The two login
// calls choose the login server by the locale's partition rule and connect; a connect failure moves
// once to the configured login server, a second one posts 0x1001(-99). Connected, the login packet
// (210, 212 or 10) goes out; the reply (11) takes the user online or ends the attempt; a switch order
// (12) makes the coming close reconnect to the named server; any other close takes the user offline.
//
// It is also the main connection's packet side: the packets of the main connection are dispatched by
// class to its On overloads, and the classes without one are named in MainConnectionNotServed.
//
// Service thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calls/login.h"
#include "config/passport_info.h"
#include "serial/server_info.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/data_list_receiver.h"
#include "service/net/friend_list_receiver.h"
#include "service/net/friend_packets.h"
#include "service/net/reachability_checks.h"
#include "service/net/login_secret.h"
#include "service/net/main_connection.h"
#include "service/net/main_packets_never_received.h"
#include "service/net/main_packets_not_served.h"
#include "service/net/note_packets.h"
#include "service/net/packets/server_packets.h"
#include "service/net/room/room_service.h"
#include "service/net/session/session_service.h"

class MessengerLogin : public SessionLoginLink, public RoomLoginLink, private FriendPacketDuties {
public:
    // Also the kind the server-list files are chosen by ("chnserver.cfg" for kLoginPassport).
    enum LoginKind : uint32_t { kLoginPlain = 0, kLoginPassport = 1, kLoginMakerPassport = 3 };
    static constexpr uint32_t kStatusOnline = 10;
    static constexpr std::size_t kMaxPassportBytes = 4095;
    static constexpr std::size_t kMaxMakerPassportUnits = 4095;
    // How long a login waits for the server's reply, connect included. A server that takes the
    // connection and then says nothing (or stops inside a frame) would keep it under way for good;
    // the host's own waits are 30 to 60 s, so the login gives up well inside them.
    static constexpr uint32_t kLoginReplyLimitMs = 25000;

    // The main connection's connections register with `manager` and file their notices for `notices`.
    MessengerLogin(CZTClient& service, CConnectionManager& manager, plat::Event& notices);
    ~MessengerLogin() override;
    MessengerLogin(const MessengerLogin&) = delete;
    MessengerLogin& operator=(const MessengerLogin&) = delete;

    uint32_t LoginPassport(const CZTLoginPassportFunc& call);
    uint32_t LoginBrastelPassport(const CZTLoginBrastelPassportFunc& call);
    // `announce`: the close posts its event.
    uint32_t Logout(bool announce);
    void SendKeepAlive();
    // Every pass of the service loop: a login whose reply has not come within kLoginReplyLimitMs
    // ends as a failed one (0x1001 with -99), its connection dropped.
    void CheckLoginReplyDue();

    bool IsMain(const CPacketConnection* connection) const { return main_.Is(connection); }
    bool HasMainConnection() const { return main_.Exists(); }
    // A notice of the main connection: connect result, packet, close (accepts are ignored).
    void OnMainNotice(const CConnectionNotice& notice);

    // ---- the main connection's packets ----
    using NotServed = WireListJoin<MainConnectionNotServed, MainConnectionNeverReceived>;
    void On(CLoginReplyPacket& reply);
    void On(CSwitchServerPacket& order);
    void On(CServerConfigPacket& config);
    void On(CConfigPacket& settings);
    void On(CDataListPacket& list);
    void On(CFriendListPacket& list);
    void On(CRealFriendInfoPacket& change);
    void On(CVirtualFriendInfoPacket& change);
    void On(CRequestNewFriendPacket& request);
    void On(CNoteInfoPacket& note);
    void On(CNoteReplyPacket& reply);
    // The session packets go to the session side.
    void On(CSessionServerInfoPacket& packet);
    void On(CInviteVirtualUserPacket& invitation);
    void On(CRejectInvitePacket& refusal);

    // The session side, null while there is none; it outlives its setting.
    void SetSessions(SessionService* sessions) { sessions_ = sessions; }
    // The reachability checks of the friends, run with the main connection's notices.
    ReachabilityChecks& checks() { return checks_; }
    // The guild packets go to the room side (null while there is none; it outlives its setting).
    void On(CGuildListPacket& packet);
    void On(CGuildOnlineInfoPacket& packet);
    void SetRooms(RoomService* rooms) { rooms_ = rooms; }
    // ---- RoomLoginLink ----
    std::u16string LoginPassportText() const override;
    // ---- SessionLoginLink ----
    bool SendMainPacket(CSPacket& packet) override { return main_.SendMainPacket(packet); }
    ServerInfo LoginSessionServer() const override { return sessionServer_; }
    uint64_t NextSessionKey() override { return sessionKeyCounter_++; }

    // The own record, messages, user answers and attendance (service/net/profile_packets.h).
    void On(CUserInfoChangedPacket& change);
    void On(CMessagePacket& message);
    void On(CGetUserInfoPacket& answer);
    void On(CFindUserReplyPacket& reply);
    void On(CCustomNotifyPacket& notice);
    void On(CAttendanceEventPacket& answer);
    // The server's answers to the announced crash dumps and log files.
    void On(CExceptionDataPacket& answer);
    void On(CLogReportPacket& answer);
    // The system-information collection switched on or off.
    void On(CEnableCollectSysEventPacket& order);

    MainConnection& mainConnection() { return main_; }
    FriendListReceiver& friendList() { return friendList_; }
    // What a test looks at.
    const ServerInfo& loginServer() const { return loginServer_; }
    const ServerInfo& sessionServer() const { return sessionServer_; }
    uint64_t sessionKeyCounter() const { return sessionKeyCounter_; }
    bool SecretHeld() const { return !secret_.Empty(); }
    bool PassportHeld() const { return !passportBlob_.empty() || !makerPassport_.empty(); }

private:
    void OnConnectResult(int error);
    void OnMainPacket();
    void OnMainClosed(int error);
    // `cause` names why for the operator's line when `error` is no system error number.
    void GoOffline(int error, std::string_view cause = {});
    // A logout whose close has not come yet ends now, quietly, so a login can start.
    void EndLoggedOutSession();
    // Starts the connect to `server` as the current login server; false when it did not start.
    bool ConnectTo(const ServerInfo& server);
    uint32_t StartLogin(const ServerInfo& server);
    void SendLogin();
    // The attempt is over without a login: its secrets go, the server's close takes the user offline.
    void EndAttempt(int32_t result);
    // One readable line per failed login or lost connection, on standard error and in the log:
    // the host sees only a result code or a close reason, and whoever runs the service needs the cause.
    void TellOperator(const std::string& what);
    void TellFailedLogin(const std::string& cause);
    // "HOST:PORT: why" of a connect that failed, for the line of the attempt's end.
    std::string ConnectFailure(int error) const;
    // "HOST:PORT" of the login server.
    std::string LoginServerText() const;
    // From now the login waits for its reply (see CheckLoginReplyDue).
    void AwaitLoginReply();
    static std::string ErrorText(int error);
    // The login id, the secret and both passports.
    void ForgetCredentials();
    void RequestWordFilterFile();
    // What a successful login reply does after the user is online and told so.
    void FinishLogin(const PassportInfo& passport);
    // The dumps and log files of the crash reports, announced to the server after a login unless
    // the user opted out.
    void AnnouncePendingReports();
    // The cached friend list of the user now logging in, for the login packet: the files of a maker
    // passport's user are known before the reply; of the others only after it, so 0 (no cache).
    uint32_t LoadCachedFriendList();
    void Post(std::unique_ptr<CZTEvent> event);
    // ---- FriendPacketDuties ----
    void RestartChecks(uint64_t friendKey, uint32_t virtualAddress, uint32_t localAddress, uint16_t port) override {
        checks_.Restart(friendKey, virtualAddress, localAddress, port);
    }
    void ResetChecks(uint64_t friendKey) override { checks_.Reset(friendKey); }
    void RestartFailedChats(uint64_t friendKey) override {
        if (sessions_) sessions_->RestartFailedChats(friendKey);
    }
    void EndSessionsWith(const CZTVirtualFriendKey& key) override {
        if (sessions_) sessions_->EndSessionsWith(key);
    }

    CZTClient& service_;
    MainConnection main_;
    ReachabilityChecks checks_;
    FriendListReceiver friendList_{service_};
    DataListReceiver dataList_{service_};
    NoteCallServer noteCalls_{service_, main_};
    uint32_t kind_ = kLoginPlain;
    uint64_t loginValue_ = 0;
    uint32_t hostGameCode_ = 0;
    uint32_t loginFlags_ = 0;
    uint32_t serverListResult_ = 0;
    LoginSecret secret_;
    std::vector<uint8_t> passportBlob_;
    std::u16string makerPassport_;
    ServerInfo loginServer_;
    ServerInfo sessionServer_;
    bool fallbackTried_ = false;
    std::string firstConnectFailure_;  // of the server tried before the configured one
    bool logoutRequested_ = false;
    bool announceLogout_ = true;  // the requested logout's close posts its event (set with it)
    bool switchPending_ = false;
    bool awaitingReply_ = false;
    uint32_t replyAwaitedSince_ = 0;  // tick count
    uint64_t sessionKeyCounter_ = 0;
    SessionService* sessions_ = nullptr;
    RoomService* rooms_ = nullptr;
};

// Drops blanks, tabs, carriage returns and line feeds at both ends.
std::u16string TrimBlanks(std::u16string_view text);
// The system's international dialling code as a number, 0 when the locale names none.
uint32_t SystemCountryCode();
// Whether the service of `domain` may log in the passport's user: a domain of the form the library
// makes of a passport ("%08x_%d" of the user id and the region) names the one user it serves; any
// other domain (a login id's fresh one) names none.
bool PassportFitsDomain(const PassportInfo& passport, std::u16string_view domain);
