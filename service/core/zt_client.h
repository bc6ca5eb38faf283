// CZTClient: the service. One object holds the whole state of the service process; its service
// thread runs the loop that every call, connection notice, housekeeping tick and event delivery of
// the domain goes through, one step after the other.
//
// A pass of the loop waits up to 500 ms for the call event, the connection-notice event or the patch
// event (the lowest signalled one wins), runs the tick, then the call, the connection notice or the
// stop the wait chose, yields, and flushes the queued events. A tick that ends the service leaves the
// pass's call unanswered. The tick runs at most once a second:
// while the user is online it sends the keep-alive every 30 ticks and the queued statistics every
// 600th; it checks the client processes and applies the stop rules (no attach within 30 s of the
// start, or no client left while offline: the alive word is cleared; no client left while online:
// the user logs out first; the patch event stops the service leaving it set), then reaps dead
// sessions, rooms and channels.
//
// Sessions, rooms, channels, guild monitors, the reachability checks and the system-information
// reporter join the loop, the tick and the reaping through the duties of deferred_duties.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_factory.h"
#include "config/log_report_manager.h"
#include "link/service_link.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "serial/event.h"
#include "serial/records/guild.h"
#include "serial/records/user.h"
#include "serial/singleton.h"
#include "service/core/attached_clients.h"
#include "service/core/call_answer.h"
#include "service/core/cate_friend_core.h"
#include "service/core/client_side_calls.h"
#include "service/core/event_queue.h"
#include "service/core/find_user_results.h"
#include "service/core/friend_change_listener.h"
#include "service/core/note_call_handler.h"
#include "service/core/not_served_calls.h"
#include "service/core/own_packet_sender.h"
#include "service/core/profile_packet_sender.h"
#include "service/core/room_call_handler.h"
#include "service/core/service_network.h"
#include "service/core/session_call_handler.h"
#include "service/core/session_values.h"
#include "service/core/statistics_collector.h"
#include "service/core/sys_info_reporter.h"
#include "service/core/tick_schedule.h"
#include "service/core/user_data_list.h"
#include "service/core/word_filter_table.h"

// What a test may shorten; the defaults are the service's own.
struct ServiceOptions {
    int loopWaitMs = 500;
    uint32_t tickIntervalMs = 1000;
    uint32_t firstAttachLimitMs = 30000;  // 0xFFFFFFFF: no limit
    int eventReplyWaitMs = 5000;  // for the readers of one event (twice for the messenger reply)
    ServiceLinkTimeouts link;
};

class CZTClient : public Singleton<CZTClient>, public CLogReportHandler {
public:
    static constexpr uint32_t kStatusOffline = 14;
    static constexpr std::size_t kServiceThreadStack = 0x100000;

    // Why the service thread ended (or that it still runs).
    enum class EndReason {
        Running,
        BadDomain,      // empty, or 1024 units or longer: nothing was created
        OtherInstance,  // another service owns the domain: nothing was touched
        ObjectsFailed,
        NoFirstAttach,  // nobody attached in time: alive word cleared
        NoClientLeft,   // the last client left while offline: alive word cleared
        Patch,          // the patch event: alive word kept
        StopRequested,  // the object was destroyed
    };

    explicit CZTClient(ServiceOptions options = {});
    ~CZTClient() override;  // stops and joins the service thread
    CZTClient(const CZTClient&) = delete;
    CZTClient& operator=(const CZTClient&) = delete;

    // Starts the service thread for `domain`; 1 when it runs or ran already, 0 when it could not
    // be started.
    uint32_t Init(std::u16string_view domain);
    // The domain Init was given: the service stands for the user it names.
    const std::u16string& domain() const { return domain_; }
    // The messenger network the loop serves (before Init); without one the logins answer 0.
    void SetNetwork(std::unique_ptr<ServiceNetwork> network) { network_ = std::move(network); }
    ServiceNetwork* network() { return network_.get(); }
    // The program's own crash dumps: the handler is installed now, into the report folder of the
    // locale and region as they stand, and moved to the report folder of those the first attach
    // sets, which is where the announcements after a login look (not in tests, whose process keeps
    // its own handlers).
    void EnableCrashDumps();
    // True once the service thread has ended (waiting up to `timeoutMs`).
    bool WaitStopped(int timeoutMs);
    EndReason endReason() const { return endReason_.load(); }

    // Any thread: queues an event for the clients; 1 when queued, 0 for null.
    uint32_t PostEvent(std::unique_ptr<CZTEvent> event);
    // The events queued and not yet delivered, taken off the queue (for a caller that delivers
    // them itself).
    ServiceEventQueue::Events TakePostedEvents() { return queue_.TakeAll(); }
    // Signalled by the connection manager's workers when a connection has news.
    plat::Event& connectionNotice() { return connectionNotice_; }
    void OnLogReportSync(uint16_t logId) override;

    // ---- the loop's steps (service thread) ----
    void OnTick();
    // What a tick does beside the stop rules: the keep-alive, the statistics and guild refresh as
    // their counts fall due, the system information.
    void RunTickDuties();
    void OnFuncCall();
    // Releases the waiting caller with no reply.
    void RefuseCall();
    void OnNetworkEvent();
    void FlushEvents();
    void ReapDeadObjects();
    void CheckClientProcesses();

    // Runs the call through the handler of its class (none for the classes of NotServed); the
    // handled flag after it. Handlers may run calls of their own through it.
    uint32_t OnFunc(CZTFunc& call);

    // ---- handlers: each sets the reply result and the handled flag of its call ----
    using NotServed = WireListJoin<ServiceNotServed, ServiceNeverServes>;
    void On(CZTAttachToZTCOServerFunc& call);
    void On(CZTDetachFromZTCOServerFunc& call);
    void On(CZTGetMyInfoFunc& call);
    void On(CZTGetMyGuildListExFunc& call);
    void On(CZTGetUserDataListFunc& call);
    void On(CZTGetConfigFunc& call);
    void On(CZTChangeConfigFunc& call);  // packet 32 through the own-packet sender; 1 in every case
    void On(CZTSetSessionValueFunc& call);
    void On(CZTGetSessionValueFunc& call);
    void On(CZTLogReportSyncFunc& call);
    void On(CZTSetServerInfoFunc& call);
    void On(CZTGetServerInfoFunc& call);
    void On(CZTCreateChannelFunc& call);
    void On(CZTGetLocalConfigFunc& call);
    void On(CZTChangeLocalConfigFunc& call);
    void On(CZTRestrictedWordsFunc& call);
    void On(CZTLoginPassportFunc& call);
    void On(CZTLoginBrastelPassportFunc& call);
    void On(CZTLogoutMessengerFunc& call);
    void On(CZTSendNoteInfoFunc& call);  // through the note-call handler; 0 while there is none
    // The game identities (service/core/identity_handlers.cpp): packet 17 through the own-packet
    // sender; 0 when it did not go out.
    void On(CZTLoginVirtualFunc& call);
    void On(CZTLogoutVirtualFunc& call);
    void On(CZTGetMyVirtualUserListFunc& call);
    void On(CZTChangeMyPositionFunc& call);
    void On(CZTChangeMyLevelFunc& call);
    void On(CZTRemoveMyVirtualUserFunc& call);
    void On(CZTChangeNicknameFunc& call);
    void On(CZTChangeMetaDataFunc& call);
    // The own profile, news and statistics (service/core/profile_handlers.cpp) and the calls about
    // other users (service/core/user_info_handlers.cpp): packets through the profile-packet sender,
    // result 0 when one that was needed did not go out.
    void On(CZTSendRefreshMessageFunc& call);
    void On(CZTChangeMyInfoFunc& call);
    void On(CZTRequestNewsFunc& call);
    void On(CZTCheckNewsFunc& call);
    void On(CZTSetStatInfoFunc& call);
    void On(CZTGetUserInfoFunc& call);
    void On(CZTFindUserFunc& call);
    void On(CZTGetFindUserResultFunc& call);
    void On(CZTSendNoteExMsgFunc& call);
    void On(CZTSendReportMsgFunc& call);
    void On(CZTCustomNotifyFunc& call);
    // The friend and category calls run in the friend core.
    template <class T>
        requires requires(CZTCateFriendCoreObject& core, T& call) { core.On(call); }
    void On(T& call) {
        friendCore_.On(call);
    }
    // The session requests and the sessions' calls run on the network's session side: without one a
    // request answers 0 and a session call stays unhandled.
    template <class T>
        requires requires(SessionCallHandler& handler, T& call) { handler.On(call); }
    void On(T& call) {
        if (sessionCalls_) return sessionCalls_->On(call);
        AnswerCall(call, 0);
    }
    template <class T>
        requires kInWireList<T, SessionObjectCalls>
    void On(T& call) {
        if (sessionCalls_) sessionCalls_->OnSessionFunc(call);
    }
    // Chat rooms, channels and guild presence run on the network's room side: without one a call
    // answers 0 and a room's or channel's call stays unhandled.
    template <class T>
        requires requires(RoomCallHandler& handler, T& call) { handler.On(call); }
    void On(T& call) {
        if (roomCalls_) return roomCalls_->On(call);
        AnswerCall(call, 0);
    }
    template <class T>
        requires kInWireList<T, RoomObjectCalls>
    void On(T& call) {
        if (roomCalls_) roomCalls_->OnRoomFunc(call);
    }
    template <class T>
        requires kInWireList<T, ChannelObjectCalls>
    void On(T& call) {
        if (roomCalls_) roomCalls_->OnChannelFunc(call);
    }

    // ---- the logged-in user ----
    // The login calls this once it knows who logged in: the per-user path (the files of the user's
    // friend cache and settings are this path plus their suffix); the user's settings load from it.
    void SetUserDataFolder(std::u16string_view userPath);
    const std::u16string& GetUserDataFolder() const { return userDataFolder_; }
    // No user's files until the next login names them; the settings read as before any login.
    void ForgetUserDataFolder();
    // The own user record; its status is the service's (14 offline, 10 after a login).
    CZTRealUserInfo& selfInfo() { return selfInfo_; }
    void SetStatus(uint32_t status) { status_ = selfInfo_.status = status; }
    uint32_t status() const { return status_; }
    // The service program's own file version, read once at construction.
    uint64_t programVersion() const { return programVersion_; }
    // The events posted and not delivered yet.
    ServiceEventQueue& pendingEvents() { return queue_; }

    // ---- the filtered words (a null text counts as empty) ----
    bool HasRestrictedNickname(const char16_t* text) const;
    bool HasRestrictedWord(uint32_t category, const char16_t* text) const;
    std::u16string MaskRestrictedWords(uint32_t category, const char16_t* text) const;
    // Replaces the table with the cached file's; false, the table kept, when that does not load.
    bool LoadWordFilter();
    const std::u16string& wordFilterPath() const { return wordFilterPath_; }

    CZTCateFriendCoreObject& friendCore() { return friendCore_; }
    // The main connection's side, null while there is none; it outlives its setting.
    void SetNoteCallHandler(NoteCallHandler* handler) { noteCalls_ = handler; }
    // The main connection's side as the settings calls' sender, null while there is none.
    void SetOwnPacketSender(OwnPacketSender* sender) { ownPackets_ = sender; }
    // The network's session side, null while there is none; it outlives its setting.
    void SetSessionCalls(SessionCallHandler* handler) { sessionCalls_ = handler; }
    // The network's room side, null while there is none; it outlives its setting.
    void SetRoomCalls(RoomCallHandler* handler) { roomCalls_ = handler; }
    // The own guild list, as the login server last sent it.
    CZTGuildListExInfo& guildList() { return guildList_; }
    // The own record as the last login brought it (status 14 before any).
    CZTRealUserInfo& lastLoginInfo() { return lastLoginInfo_; }
    // The own virtual users (the user's game identities), as the friend list brings them.
    std::vector<CZTVirtualUserInfo>& myVirtualUsers() { return myVirtualUsers_; }
    // The own game identity of the two codes, null when the list has none; the messenger's own
    // identity (game 0x10000) is never one.
    CZTVirtualUserInfo* FindIdentity(uint32_t gameCode, uint32_t virtualId);

    // ---- the own state around a session (service/core/profile_handlers.cpp) ----
    // The main connection's side as the profile calls' sender, null while there is none.
    void SetProfilePacketSender(ProfilePacketSender* sender) { profilePackets_ = sender; }
    CZTStatisticsCollector& statistics() { return statistics_; }
    // A message of a chat session (kind 5) or a chat room (kind 6) sent by the client process: a
    // count for the game of that process (0 when it is not attached) and `value`.
    void CountChatSessionMessage(uint32_t processId, uint32_t value);
    void CountChatRoomMessage(uint32_t processId, uint32_t value);
    CZTUserSysInfoReporter& sysInfoReporter() { return sysInfo_; }
    // The main connection's side as the system-information sender, null while there is none.
    void SetSysInfoSender(SysInfoSender* sender) { sysInfoSender_ = sender; }
    const FindUserResults& searchResults() const { return searches_; }
    // An answer of the server for the search `serial`: kept when it is the latest search's.
    bool AddSearchResults(uint32_t serial, const std::vector<CZTFindUserInfo>& found) {
        return searches_.Append(serial, found);
    }
    // The session is over: the own record empty and offline, the friend list and the game
    // identities gone.
    void ResetOwnState();
    // The plug host's own identity (game 65538, id 1) logs in or out under the user's nickname.
    static constexpr uint32_t kPlugHostIdentityGame = 65538;
    void SendPlugHostIdentity(bool login);
    // The configuration's word not to follow the server's switch orders, read once as the service
    // starts (Init reads it).
    void ReadIgnoreForceRedirect();
    bool ignoreForceRedirect() const { return ignoreForceRedirect_.load(); }

    // ---- duties of components not built yet (service/core/deferred_duties.cpp): each is called where
    // the service needs it and does nothing until its component fills it ----
    // Sessions, chat rooms and channels: every one closed (sessions, whiteboards first).
    void CloseAllObjects();
    // Sessions: each sends the own member record again; at status 13 everything closes.
    void RefreshSessionMemberInfo();
    // Guild presence: the monitors of one process, or of every process.
    static constexpr uint32_t kAllProcesses = 0;
    void RemoveGuildMonitors(uint32_t processId);
    bool HasMonitoredGuilds() const;
    void RefreshMonitoredGuilds();
    // Sessions, rooms and channels announce themselves again to a client that attached.
    void AnnounceLiveObjects();
    // Reachability checks: every check connection deleted, both check maps empty.
    void DeleteCheckConnections();
    // The system-information reporter (sysInfoReporter()): its collector thread ended, the (game
    // code, serial) pairs of the logins, and their packets sent on the tick.
    void EndSystemEventThread();
    void RecordReporterPair(uint32_t gameCode, uint32_t serial);
    void ClearReporterPairs();
    void SendSystemInformation();

    // ---- state ----
    uint32_t NextChannelKey() { return ++nextChannelKey_; }
    uint32_t NextSerialKey() { return ++nextSerialKey_; }
    bool IsOnline() const { return status_ != kStatusOffline; }
    const std::u16string& dataFolder() const { return dataFolder_; }
    const AttachedClients& clients() const { return clients_; }
    AttachedClients& clients() { return clients_; }
    const SessionValueStore& sessionValues() const { return values_; }
    uint32_t HasClientWithFlags(uint32_t mask) const { return clients_.HasClientWithFlags(mask); }

private:
    void RunServiceLoop(const plat::StopToken& stop);
    void StopLoop(EndReason reason, bool clearAlive);
    void FirstAttach(uint32_t localeId, uint32_t region);
    void ProcessLeft(const AttachedClients::Record& record);
    void LogoutIfNoClientLeft();
    void LogoutUnusedSession();
    void CloseProcessObjects(uint32_t processId);
    void NotifyGameDetached(uint32_t gameCode);
    bool SendIdentityChange(OwnPacketSender::IdentityChange kind, const CZTVirtualUserInfo& identity,
                            uint8_t loginFlag, uint32_t extraValue);

    ServiceOptions options_;
    std::u16string domain_;
    std::unique_ptr<ServiceLink> link_;
    std::unique_ptr<ServiceNetwork> network_;
    plat::Thread thread_;
    // Starts the error reports, which fetch their configuration over the network, beside the loop:
    // the first client's attach does not wait for it.
    plat::Thread reportStart_;
    std::atomic<uint32_t> initialized_{0};
    std::atomic<uint32_t> loopRunning_{0};
    std::atomic<EndReason> endReason_{EndReason::Running};
    plat::Event connectionNotice_;

    uint32_t startTick_ = 0;
    uint32_t lastTick_ = 0;
    bool ticked_ = false;
    uint32_t noAttachYet_ = 1;
    TickSchedule schedule_;
    uint32_t status_ = kStatusOffline;

    ServiceEventQueue queue_;
    uint32_t eventSerial_ = 0;
    AttachedClients clients_;
    bool firstAttachDone_ = false;
    bool crashDumps_ = false;
    uint32_t firstLocale_ = 0;
    uint32_t firstRegion_ = 0;
    std::u16string dataFolder_;
    SessionValueStore values_;

    uint64_t programVersion_ = 0;
    uint32_t nextChannelKey_ = 0x70000000;
    uint32_t nextSerialKey_ = 1000;
    CZTRealUserInfo selfInfo_;
    CZTMyGameInfo myGameInfo_;  // the own game settings record, which the settings calls read
    CZTGuildListExInfo guildList_;
    std::u16string userDataFolder_;
    std::u16string wordFilterPath_;
    CWordFilterTable wordFilter_;
    CServiceFriendListener friendListener_{*this};
    CZTCateFriendCoreObject friendCore_{wordFilter_, &friendListener_};
    NoteCallHandler* noteCalls_ = nullptr;
    OwnPacketSender* ownPackets_ = nullptr;
    SessionCallHandler* sessionCalls_ = nullptr;
    RoomCallHandler* roomCalls_ = nullptr;
    CZTRealUserInfo lastLoginInfo_;
    std::vector<CZTVirtualUserInfo> myVirtualUsers_;
    CUserDataList userDataList_;

    ProfilePacketSender* profilePackets_ = nullptr;
    CZTStatisticsCollector statistics_;
    CZTUserSysInfoReporter sysInfo_;
    SysInfoSender* sysInfoSender_ = nullptr;
    FindUserResults searches_;
    // The refresh notices (0x1107) go out at most once a second (kinds 1 and 3) and once in five
    // seconds (kind 101).
    bool refreshSent_ = false, presenceRefreshSent_ = false;
    uint32_t refreshTick_ = 0, presenceRefreshTick_ = 0;
    std::atomic<bool> ignoreForceRedirect_{false};
};
