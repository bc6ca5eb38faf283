// CZTClientObject: the one client of a host process. It answers the calls the library answers
// itself, carries the others to the domain's service (starting and attaching to it when needed),
// reads the service's events on its event thread and posts them to the host's windows.
//
// Threads: host threads enter through the exports (one at a time, under the exports' lock); the
// event thread runs while attached. Locks, always taken in this order and never held across a call
// to the service unless named so: linkMutex_ (the current link; held by SendFuncToService only to
// copy the pointer), stateMutex_ (windows, queue, flags, login state). attachMutex_ comes before
// both; the event thread never takes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "calls/login.h"
#include "client/auth/auth_logins.h"
#include "client/character_link.h"
#include "client/client_object_host.h"
#include "client/friend_cache.h"
#include "client/game_log_session.h"
#include "client/handed_out_blocks.h"
#include "client/note_system.h"
#include "client/object_maps.h"
#include "client/own_data_cache.h"
#include "config/log_report_manager.h"
#include "link/client_link.h"
#include "platform/named.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "serial/records/guild.h"

class CZTChannelObject;
class CZTChatRoomObject;
class CZTEvent;
class CZTFunc;
class CZTSessionObject;
struct CZTChannelMemberInfo;
struct CZTChatRoomInfoEx;
struct CZTChatRoomMemberInfo;
struct CZTClientChannelInfo;
struct CZTPeerKey;
struct CZTSessionInfo;
struct CZTSessionMemberInfo;
struct CZTVirtualFriendKey;

// Waits and counts; tests shorten them.
struct ClientTiming {
    int sliceMs = 5000;       // one wait slice of a service call
    int loginSliceMs = 3000;  // the same for the two login calls
    int callDeadlineMs = ClientLink::kCallDeadlineMs;  // a service silent this long is given up
    // How long a started service may take to make its objects (60 polls of 500 ms), and how often
    // the library looks when its ready event cannot tell (link/service_start_watch.h).
    int startBudgetMs = 30000;
    int startPollMs = 5;
    int attachAttempts = 6;
    int attachPauseMs = 100;
    int notAlivePauseMs = 500;
    int eventWaitMs = 200;     // the event thread's wake-up
    uint32_t replayWindowMs = 10000;  // queued friend requests reach a window registered this soon after a reset
    int reloginWaitMs = 60000;        // the re-login thread looks at least this often
    // How long a room or channel join waits for the service's event that makes its object: the
    // service answers the call before it passes the event on.
    int objectWaitMs = 2000;
    AuthTiming auth;                  // the auth exchanges
    KeepAliveTiming keepAlive;        // the auth keep-alive threads
};

class CZTClientObject : public CLogReportHandler {
public:
    using Timing = ClientTiming;
    // The timing of the exports: the defaults, with QUOR_CLIENT_SLICE_MS shortening the call slices
    // and QUOR_CLIENT_CALL_DEADLINE_MS the call deadline.
    static Timing ExportTiming();

    explicit CZTClientObject(Timing timing = Timing());
    ~CZTClientObject() override;  // detaches and joins the event thread: an unloaded library leaves no thread
    CZTClientObject(const CZTClientObject&) = delete;
    CZTClientObject& operator=(const CZTClientObject&) = delete;

    // The client of the exports, made at the first call.
    static CZTClientObject& Instance();

    // ---- calls ----
    // The dispatcher: always 1; the call's reply result tells the outcome.
    int CallZTFunc(CZTFunc& call);
    // Carries the call to the service and its reply back; the call's reply result afterwards.
    uint32_t SendFuncToService(CZTFunc& call, int sliceMs);
    int sliceMs() const { return timing_.sliceMs; }
    int loginSliceMs() const { return timing_.loginSliceMs; }
    HandedOutBlocks& handedOut() { return handedOut_; }

    // ---- the service ----
    // Finds the service program: beside this library, else the QUOR_QUORHOST setting.
    static std::u16string ServiceProgramPath();
    // The program this client starts instead (tests); an empty path is a path that names nothing.
    void SetServiceProgramPath(std::u16string path) { programPath_ = std::move(path); }
    // Attaches to the domain's service, starting it first when it does not run; the attached flag.
    bool StartZTCOServer(std::u16string_view text);
    // The host's own maker-passport login (0x110C) on the service it is about to reach: a login
    // the host asked for, which the attachment now carries.
    void MarkHostLogin();
    // The service of the host's own maker-passport login (0x110C): the one that still counts this
    // client while it is the passport's domain's or has a user online, else the passport's
    // domain's (started when it does not run), as for the other logins. Other calls never start one.
    bool AttachOnDemand(std::u16string_view passport);
    void DetachFromZTCOServer();
    bool attached() const { return attached_.load(); }
    // Attached by a messenger login (or by a host's own 0x110C), not merely for a call that needed
    // the service: a login then counts as a re-login attempt instead of logging in.
    bool loginAttached() const { return attached_.load() && loginAttached_.load(); }
    // Whether the host asked for the messenger login (0x110A, 0x110C, 0x110D): the end of the
    // attachment is then told as 0x1002.
    bool loginWanted() const { return loginWanted_.load(); }
    uint32_t closingReason() const { return closingReason_.load(); }
    uint32_t servicePid() const;
    std::u16string domain() const;
    // The domain of the service a passport's logins reach ("%08x_%d" of its user and the current
    // region): one per messenger user; empty for a text that is no passport.
    static std::u16string PassportDomain(std::u16string_view passport);

    // ---- the room, channel and session objects (client/client_objects.cpp) ----
    // Every session hears it is closed and, while the service lives, asks it to close the session;
    // rooms and channels are closed while the service lives; the maps are empty afterwards. Rooms
    // and channels go too: every caller has lost the messenger connection they live on (the
    // service closes its own on the same road), and a kept one would answer from a dead view.
    void CloseAllObjects();
    ObjectMaps& objects() { return objects_; }
    ObjectHost& objectHost() { return objectHost_; }
    int objectWaitMs() const { return timing_.objectWaitMs; }
    // The object of the record's type, stored under the key (a live one stored already is answered
    // instead); with two or more members it hears at once that the session stands, taken.
    // `callerValue`: the readers left of the event that made it.
    std::shared_ptr<CZTSessionObject> CreateSession(uint32_t key, const CZTSessionInfo& record,
                                                    const std::vector<CZTSessionMemberInfo>& members,
                                                    uint32_t callerValue);
    // Only for a room or channel this process asked for (its owner process); null otherwise.
    std::shared_ptr<CZTChatRoomObject> CreateChatRoom(uint32_t key, const CZTChatRoomInfoEx& room,
                                                      const CZTChatRoomMemberInfo& member);
    std::shared_ptr<CZTChannelObject> CreateChannel(uint32_t key, const CZTClientChannelInfo& channel,
                                                    const CZTChannelMemberInfo& member);
    // The live session of the key, else one made from what the service says of it (0xC003); a
    // whiteboard fetches its associated key at once. Null when the service knows no session of a
    // type the library serves.
    std::shared_ptr<CZTSessionObject> FindOrCreateSession(uint32_t key);
    // The first live session of the type (in key order) with the target. A session names its
    // target in its record: the peer's user key, the own game identity under which it was asked
    // for, and the peer's game identity. The plain key is the peer's user key and the identity of
    // the request (matched against the record's peer identity, where the service stores it); the
    // virtual-friend key matches all three: its owner identity against the own one.
    std::shared_ptr<CZTSessionObject> FindSessionByTarget(uint32_t type, const CZTPeerKey& target) const;
    std::shared_ptr<CZTSessionObject> FindSessionByTarget(uint32_t type, const CZTVirtualFriendKey& target) const;

    // ---- initialization ----
    // 2.3.13.777, 16 bits a part.
    static constexpr uint64_t kInterfaceVersion = 0x0002'0003'000D'0309;
    // Game code and flags, once (kGameDefaultFlags: the game's own); the initialized flag. Also
    // starts the error reports and takes the log-report syncs.
    void Initialize(uint32_t gameCode, uint32_t flags);
    bool initialized() const { return initialized_.load(); }
    uint32_t gameCode() const { return gameCode_.load(); }
    // The game code when the game table knows the game, else only its locale half.
    uint32_t knownGameCode() const { return knownGameCode_.load(); }
    uint32_t flags() const { return flags_.load(); }
    // Once per initialization: detached, signed out, and the re-login, keep-alive and report
    // threads ended (a later Initialize starts them again).
    void Finalize();
    // A log-report sync the manager asks for: the lines dumped, every window told, the service too.
    void OnLogReportSync(uint16_t logId) override;

    // ---- host windows and events ----
    void RegisterCallback(uint32_t window, uint32_t message);
    void ResetCallback(uint32_t window);
    // Routes one event read from the block; `receiversLeft` counts this reader. The pass-on flag.
    int OnEvent(CZTEvent& event, uint32_t receiversLeft);
    // Posts the event to the first window (broadcast false) or to all; with no window a friend
    // request is queued and anything else dropped.
    void ForwardEvent(const CZTEvent& event, bool broadcast);
    // A recorded heap copy of the frame posted to the window; false (the copy stays recorded)
    // when the post fails.
    bool PostToWindow(uint32_t window, uint32_t message, uint32_t code, const uint8_t* frame, uint32_t size);
    std::size_t queuedEvents() const;
    // The last presence record of a guild the service told of (0x1012).
    std::optional<CZTGuildOnlineInfoEx> GuildOnline(uint64_t guildKey) const;

    // Login state that events change (the login entry points of later work read it).
    bool autoRelogin() const { return autoRelogin_.load(); }
    void SetLoggedIn(bool loggedIn) { loggedIn_.store(loggedIn); }

    // The end of the attachment by a host's logout: closing reason `reason`, the service left (it
    // then sees this client go and keeps no user online for it) and the end told; with `quiet`, to
    // the windows as a refresh only (the host knows why).
    void LeaveByHost(uint32_t reason, bool quiet);
    // The attached flag cleared with its closing reason; true when it was set. What the end tells
    // the windows waits for AnnounceAttachmentEnd.
    bool EndAttachment(uint32_t reason);
    // Once per ended attachment: the own data back to a user who is not logged in, a refresh of
    // kind 3 to every window and, unless the end was the host's own or no login was wanted, a
    // 0x1002 with the closing reason.
    void AnnounceAttachmentEnd();
    // The region of a login: taken by the locale manager, and the server addresses rebuilt, when the
    // current locale knows it and it is not the current one already. 0 when the locale knows no such
    // region, else 1.
    uint32_t SetRegion(uint32_t region);
    // Hands the custom server entries to the service. A library given none has nothing to say: an
    // empty list would wipe what another client of the service gave it.
    void HandOverServerEntries();
    // The same as SetRegion for a locale id: 0 when the locale manager knows no such locale, else 1.
    uint32_t SetLocaleId(uint32_t localeId);
    // Whether the host's one locale choice (0x2104) was taken.
    bool localeSet() const { return localeSet_.load(); }
    void MarkLocaleSet() { localeSet_.store(true); }
    // Whether the server's last attendance answer for the messenger switched statistics on.
    bool attendanceOn() const { return attendance_.load(); }
    // The host's function for a closed primary auth connection, by its callback id (0: none, the
    // notice then goes to every window as an event).
    void SetAuthClosedCallback(uint32_t id) { authClosedCallback_.store(id); }
    void SetMessengerLogoutFlag(uint32_t flag) { messengerLogoutFlag_.store(flag); }

    // ---- the messenger login (client/messenger_login.cpp) ----
    // 0x110A: flags, region and game code filled in, the blob taken as the primary auth passport,
    // then LoginPassport. The service's result, or 0.
    uint32_t OnLoginPassportFunc(CZTLoginPassportFunc& call);
    uint32_t LoginPassport(CZTLoginPassportFunc& call);
    // 0x110C with `passport` after starting or attaching to its domain's service; the service's
    // result, or 0 (another login runs, the client is attached, the plug host is too old, or the
    // service could not be reached: the last two post a reply event of -5 or -99 to every window).
    uint32_t LoginMessenger(std::u16string_view passport);
    // A host's own 0x110C: refused (a reply event of -17) for a text that is no passport, else
    // carried to the passport's service; a refusal of a service logged in as another user posts -7.
    // Each refusal says why on standard error. The call's reply result.
    uint32_t HostPassportLogin(CZTLoginBrastelPassportFunc& call);
    // 0x110D: 1 when the re-login thread was woken; 0 and a reply event of -17 when the primary auth
    // connection is not signed in.
    uint32_t OnLoginMessengerFunc(const CZTLoginMessengerFunc& call);
    // 0x110E while attached: objects closed, detached, no automatic re-login; 1.
    uint32_t OnLogoutMessengerFunc();
    void SignalRelogin() { reloginTrigger_.Set(); }
    bool loggedIn() const { return loggedIn_.load(); }
    uint32_t reloginCount() const { return reloginCount_.load(); }
    // Passes the re-login thread has finished (each wake-up that took its decision).
    uint32_t reloginPasses() const { return reloginPasses_.load(); }
    // The installed plug-in's version, which a plug host must not be older than (tests set their own).
    void SetPlugInVersionSource(std::function<uint64_t()> source);

    // ---- error reports ----
    struct ErrorReport {
        uint32_t eventType = 0;
        uint32_t gameCode = 0;
        uint32_t serial = 0;
        int32_t code1 = 0;
        int32_t code2 = 0;
        std::u16string comment;
    };
    // Queues a report with the error-report manager, or hands it to the sink a test set.
    void ReportError(const ErrorReport& report);
    void SetReportSink(std::function<void(const ErrorReport&)> sink);

    // The auth connections, their logins and keep-alive threads (from construction to Finalize).
    AuthLogins& auth() { return *auth_; }
    // ---- the own data cache ----
    OwnDataCache& ownData() { return ownData_; }
    // The friend cache; its changed friends go to every window. Not to be used with the state lock held.
    ClientFriendCache& friendCache() { return friendCache_; }
    // The character-link reports, signed in as the primary auth connection is.
    CBqGameCharacterLink& characterLink() { return characterLink_; }
    // The note web service's client, reset at each sign-in and sign-out of the primary connection.
    CBqNoteSystem& noteSystem() { return noteSystem_; }
    // The game's stage and error reports to the game-log service (0xF010-0xF014).
    GameLogSession& gameLog() { return gameLog_; }
    // One pass of the periodic refresh (event thread): takes the requests the events raised, then,
    // with the domain's global lock tried and held, fetches and announces (client/own_data_refresh.cpp).
    void RefreshLocalLists();
    // The fetched user data list becomes the friend cache and the game identities.
    void DecodeUserDataList(CISmartStream& in);

    // A host's free of a block the library handed out (ZTCO_MemoryFree), on the host's thread: the
    // reports' start when it is due, as at a call's end. A host that logs in and then only pumps its
    // window frees every event copy it is posted, so what is reported does not wait for a call.
    void AfterHandedOutFreed() {
        if (reportStartPending_.load(std::memory_order_relaxed)) StartReportsWhenDue(serviceSought_.load());
    }

    // The clock of the reset tick (wrap-safe u32 milliseconds); tests set their own.
    void SetTickSource(std::function<uint32_t()> tick) { tick_ = std::move(tick); }

private:
    std::shared_ptr<ClientLink> CurrentLink() const;
    // After the service's close of the messenger connection (event thread, once the event is
    // consumed, as closing may call the service): the objects are closed and the primary auth
    // session is checked. The end's announcement then takes the own record to "signed in,
    // messenger offline" while the session lives, the state the re-login thread logs in again from.
    void AfterMessengerClosed();
    // Tells the service this process leaves it.
    void SendDetach();
    // A room (0x9...), session (0xA...) or channel (0xC...) event to the object of its key, which
    // the creating codes make when there is none.
    void RouteToObject(CZTEvent& event, uint32_t receiversLeft);

    AuthLoginHooks AuthHooks();
    // What the own data cache's fetches use of this object.
    OwnDataService RefreshService();
    void RefreshOwnRecordAtAttach();
    // Back to a user who is not logged in to the messenger: the own data and the friend cache.
    void ResetOwnData(bool signedIn);
    // `serial`: the user's serial of a passport login text, for the reports.
    bool AttachToZTCOServer(const std::u16string& program, const std::u16string& domain, uint32_t serial);
    // Reported (code 1002) and shown in an "Error!" box.
    void ShowAttachError(uint32_t eventType, uint32_t serial, const std::u16string& text, int error);
    // Initialization only marks the reports wanted: their start loads the HTTP layer's library (tens
    // of milliseconds) and must run on a host's thread (an unloading host holds the loader's lock
    // while it waits for our threads). It runs at the end of a host call that began once a service
    // had been sought, or of one after which a report waits, or at a host's free of a handed-out
    // block after either; for a host with no window, at the end of the call that sought a service
    // or asked for the messenger login.
    // Until then reports wait for it.
    void WantErrorReports();
    // At a Finalize: runs a start still deferred when reports wait, and waits a bounded time for the
    // manager to send what is queued. What is still left waits for a later initialization's start.
    void SendWaitingReports();
    void StartReportsWhenDue(bool serviceSoughtBefore);
    // Whether the attached service has its messenger user online (asked of the service).
    bool ServiceHasUserOnline();
    // Whether the host registered a window for the events.
    bool HasWindow() const {
        const std::lock_guard hold(stateMutex_);
        return !windows_.empty();
    }
    // The dispatcher's work, on the host's thread.
    int AnswerHostCall(CZTFunc& call);
    void StartErrorReports();
    // The auth keep-alive threads and the re-login thread, from construction and again at an
    // initialization after a Finalize.
    void StartLoginThreads();
    // The report start's thread: starts the manager (stops it again for a Finalize that came
    // meanwhile) until it stands as the last initialization or finalization wants it.
    void RunReportStart(const plat::StopToken& stop);
    void QueueReport(const ErrorReport& report);
    // Leaves the service from the event thread: the detach sent, the link let go of, the end told.
    void LeaveService(const std::shared_ptr<ClientLink>& link);
    // One attempt: opens the domain's objects and sends the attach. On failure `failed` holds the
    // step and, for a service on its way out, its process.
    bool AttachOnce(const std::u16string& domain, ClientLink::Opened& failed);
    // The service is gone: no calls to it from here on, objects closed, detached.
    void ServiceLost(uint32_t reason);
    void EventThread(std::shared_ptr<ClientLink> link);
    void StopEventThread();
    // Takes the domain's global lock while the event thread reads what stands offered; false when
    // no such thread reads or the lock is not had within a slice.
    bool HoldCallsWhileReading(ClientLink& link);
    bool Deliverable(uint32_t receiversLeft) const;
    // A wanted note: shown once, by a host that shows every note or by the foreground rule.
    void DeliverNote(CZTEvent& event, uint32_t receiversLeft);
    void Report(uint32_t eventType, int32_t code1, int32_t code2, const std::u16string& comment);
    void MessengerLoginThread(const plat::StopToken& stop);
    bool ReloginWanted();
    void PostLoginFailure(int32_t value);
    uint64_t PlugInVersion();

    const Timing timing_;
    HandedOutBlocks handedOut_;
    std::optional<std::u16string> programPath_;

    // Attaching and detaching, which host threads and the re-login thread both do, one at a time.
    std::recursive_mutex attachMutex_;
    mutable std::mutex linkMutex_;
    std::shared_ptr<ClientLink> link_;
    std::u16string domain_;  // as the host reads it ("NULL" once its service is no longer followed)
    std::thread eventThread_;
    std::atomic<bool> stopEvents_{false};
    // Set before a detach that the event thread read up to: it reads nothing offered after it.
    std::atomic<bool> detachedReading_{false};

    std::atomic<bool> attached_{false};
    std::atomic<bool> loginAttached_{false};
    std::atomic<bool> loginWanted_{false};
    std::atomic<bool> noClosedNotice_{false};
    std::atomic<bool> attachmentEnded_{false};  // an end not yet announced
    std::atomic<bool> detachWanted_{false};     // the event thread leaves the service (a lost auth session)
    std::atomic<int> callsInFlight_{0};         // this process's calls waiting on the service
    std::atomic<bool> serviceGone_{false};
    std::atomic<uint32_t> closingReason_{0};
    std::atomic<bool> initialized_{false};
    std::atomic<bool> loginThreadsStopped_{false};  // by a Finalize, until the next Initialize
    std::atomic<uint32_t> gameCode_{0};
    std::atomic<uint32_t> knownGameCode_{0};
    std::atomic<uint32_t> flags_{0};
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> autoRelogin_{false};  // on from 0x110D
    std::atomic<uint32_t> reloginCount_{0};
    std::atomic<uint32_t> loginReply_{0};
    std::atomic<bool> loginReplied_{false};
    std::atomic<bool> attendance_{false};
    std::atomic<bool> localeSet_{false};
    std::atomic<uint32_t> staleFlags_{0};  // bit k-1: refresh kind k asked for; bit 4: message state
    std::atomic<bool> messengerClosed_{false};  // 0x1002 came: its work waits for the event's end
    std::atomic<uint32_t> authClosedCallback_{0};
    std::atomic<uint32_t> messengerLogoutFlag_{0};
    std::atomic<uint32_t> loginBusy_{0};
    std::atomic<uint32_t> reloginPasses_{0};
    plat::Event reloginTrigger_;
    std::mutex plugInMutex_;
    std::function<uint64_t()> plugInVersion_;
    std::mutex reportMutex_;
    std::function<void(const ErrorReport&)> reportSink_;
    // While the report start runs (it fetches the configuration off the host's thread), reports
    // wait here, as many as the manager's queue holds, and go to the manager once it has started.
    std::vector<ErrorReport> reportsWaiting_;  // under reportMutex_
    bool reportsStarting_ = false;             // under reportMutex_
    bool reportsWanted_ = false;               // under reportMutex_: initialized, not finalized
    uint32_t reportChanges_ = 0;               // under reportMutex_: each initialization and finalization
    bool reportStartDeferred_ = false;         // under reportMutex_: wanted, its start not run yet
    std::atomic<bool> reportStartPending_{false};  // the flag above, for the look at each call's end
    std::atomic<bool> serviceSought_{false};       // a start of or an attach to the service was tried

    OwnDataCache ownData_;
    ClientFriendCache friendCache_{[this](const CZTEvent& event) { ForwardEvent(event, true); }};
    CBqGameCharacterLink characterLink_{[this] { return ownData_.primaryAuth(); }};
    CBqNoteSystem noteSystem_{[this] { return ownData_.primaryAuth(); }};
    GameLogSession gameLog_;

    mutable std::mutex stateMutex_;
    std::vector<std::pair<uint32_t, uint32_t>> windows_;  // (window, message) in registration order
    struct Queued {
        uint32_t code;
        std::vector<uint8_t> frame;
    };
    std::deque<Queued> queue_;  // friend requests waiting for a window, encoded
    std::map<uint64_t, CZTGuildOnlineInfoEx> guildOnline_;  // by guild key
    uint32_t resetTick_ = 0;
    std::function<uint32_t()> tick_;

    // The objects reach the members above through the host; the destructor empties the maps
    // before any of those go.
    ClientObjectHost objectHost_{*this};
    ObjectMaps objects_;

    std::unique_ptr<plat::NamedEvent> plugPatchEvent_;
    plat::Thread reportStart_;  // starts the error reports

    // Last, so that its threads end before anything their hooks reach.
    std::unique_ptr<AuthLogins> auth_;
    std::unique_ptr<plat::Thread> reloginThread_;
};
