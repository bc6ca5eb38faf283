/*
 * Carries a user from a login call through the server's reply to logout or a lost connection. A
 * login call stores the credentials, picks a server and starts the connect; the connect notice
 * sends the login packet, and the reply puts the service online and sends the follow-up requests.
 * Later packets are passed on to handlers by their class. What a close or a failed connect means
 * depends on shared flags: a logout requested, a server switch pending, the fallback server
 * already tried, a reply still awaited. GoOffline clears the session's state, and EndAttempt ends
 * a login that failed.
 */
#include "service/net/messenger_login.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "config/log_report_manager.h"
#include "config/passport_info.h"
#include "config/server_info_manager.h"
#include "infra/secret_mask.h"
#include "infra/system_info.h"
#include "link/link_names.h"
#include "platform/clock.h"
#include "platform/net_socket.h"
#include "platform/output_file.h"
#include "platform/system_error.h"
#include "platform/system_sources.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"
#include "serial/wire_dispatch.h"
#include "service/core/user_config_manager.h"
#include "service/core/user_data_path.h"
#include "service/net/config_packet.h"
#include "service/net/crash_reports.h"
#include "service/net/friend_packets.h"
#include "service/net/profile_packets.h"
#include "service/net/server_list_loader.h"

namespace {

constexpr uint32_t kStatusOffline = CZTClient::kStatusOffline;
constexpr uint32_t kRefreshFriendLists = 2;
constexpr uint32_t kDataListRequest = 0;
// The statistics record of every login: the system's and the browser's versions.
constexpr uint32_t kLoginStatKind = 8;
constexpr std::size_t kLogoutStatisticsBatch = 100;

CZTServerInfoManager& Servers() { return *CZTServerInfoManager::GetInstance(); }

template <class... Args>
void Log(std::u16string_view format, const Args&... args) {
    CLogReportManager::GetInstance()->Log(0, format, args...);
}

// Just these four characters count as blank; other Unicode spaces, such as the no-break space,
// stay in the text.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

PassportInfo ParsePassport(std::u16string_view text) {
    PassportInfo info;
    info.Parse(text);
    return info;
}

// The system's version as the Windows version word packs it: major in the low byte, minor above.
uint32_t SystemVersionWord() {
    // The source number holds major in bits 48 and up and minor in bits 32 and up. Version 6.1
    // gives 6 | (1 << 8) = 0x0106. Each part is cut to one byte.
    const uint64_t version = GetOSVersionNumber();
    return uint32_t((version >> 48) & 0xFF) | (uint32_t((version >> 32) & 0xFF) << 8);
}

// The browser's version as (second number << 16) | first number; 0 when there is none.
uint32_t BrowserVersionWord() {
    // Version 9.11 gives (11 << 16) | 9 = 0x000B0009; each part keeps 16 bits.
    const uint64_t version = GetIEVersionNumber();
    return (uint32_t((version >> 32) & 0xFFFF) << 16) | uint32_t((version >> 48) & 0xFFFF);
}

}  // namespace

// Both loops stop when the ends meet, so an empty or all-blank text gives an empty string. The
// result is a copy of its own, which a caller can wipe without touching the source.
std::u16string TrimBlanks(std::u16string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

// A domain that names no user accepts any passport, even one that did not parse. One that names a
// user needs a valid passport for that same user.
bool PassportFitsDomain(const PassportInfo& passport, std::u16string_view domain) {
    const std::optional<uint32_t> user = UserOfServiceDomain(domain);
    return !user || (passport.valid && passport.userOid == *user);
}

uint32_t SystemCountryCode() {
    const std::string code = plat::CurrentSystemSources().Locale().countryCode;
    // strtoul alone would read "49x" as 49 and also accept a sign or leading blanks. Here anything
    // but digits, or no text at all, counts as no country and gives 0.
    if (code.empty() || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return uint32_t(std::strtoul(code.c_str(), nullptr, 10));
}

// The service keeps pointers to main_ and noteCalls_, which are members of this object. The
// destructor takes them back through the service, so the service has to outlive this object.
MessengerLogin::MessengerLogin(CZTClient& service, CConnectionManager& manager, plat::Event& notices)
    : service_(service), main_(manager, notices), checks_(service, manager, notices) {
    service_.friendCore().SetMainConnection(&main_);
    service_.SetNoteCallHandler(&noteCalls_);
    service_.SetOwnPacketSender(&main_);
    service_.SetProfilePacketSender(&main_);
    service_.SetSysInfoSender(&main_);
}

// The body runs before the members are destroyed, so the service has let go of main_ and
// noteCalls_ by the time they end.
MessengerLogin::~MessengerLogin() {
    service_.SetProfilePacketSender(nullptr);
    service_.SetSysInfoSender(nullptr);
    service_.SetOwnPacketSender(nullptr);
    service_.SetNoteCallHandler(nullptr);
    service_.friendCore().SetMainConnection(nullptr);
}

void MessengerLogin::Post(std::unique_ptr<CZTEvent> event) { service_.PostEvent(std::move(event)); }

// ---- the login calls ----

void MessengerLogin::EndLoggedOutSession() {
    // The server closes the connection of a logout when it likes; a new login need not wait for it.
    // Its close is not announced: the clients there now came for the new login, whose reply tells
    // every client where the messenger stands.
    if (!main_.Exists() || !logoutRequested_) return;
    // Must come before GoOffline, which reads it to decide whether to post the logout's closed
    // event. GoOffline also empties the connection slot, so the calling login then finds no
    // connection and starts afresh.
    announceLogout_ = false;
    GoOffline(0);
}

// Returns 1 when a connect has started or the user is already online, otherwise 0. For a new
// login, 1 is not yet success: the outcome comes later as a CZTMessengerReplyEvent.
uint32_t MessengerLogin::LoginPassport(const CZTLoginPassportFunc& call) {
    EndLoggedOutSession();
    if (main_.Exists()) {
        if (service_.status() == kStatusOffline) return 0;  // a login is under way
        // Already online: the clients get the same event with result 0 that a successful login can
        // bring, and the connection is left as it is.
        Post(std::make_unique<CZTMessengerReplyEvent>(0));
        return 1;
    }
    if (call.uGameCode == 0) return 0;
    // Set before the calls below, because LoadServerList receives it and LoginPassportText uses it
    // to choose which stored passport to return.
    kind_ = kLoginPassport;
    serverListResult_ = LoadServerList(service_.dataFolder(), kind_);
    const std::u16string id = TrimBlanks(call.loginId.view());
    std::u16string password = TrimBlanks(call.password.view());
    service_.selfInfo().szLoginID.Assign(id);
    RegisterSecretValue(password, SecretKind::kLoginPassword);  // blanked in every line the service writes
    // secret_ holds the password until the reply arrives or the attempt ends. SendLogin reveals it
    // just while filling the packet, and this local copy is overwritten at once.
    secret_.Store(password);
    WipeText(password);
    hostGameCode_ = call.uGameCode;
    loginValue_ = call.hostVersion;
    loginFlags_ = call.optionWord;
    // A longer passport is cut to the limit, not refused.
    const std::size_t blob = std::min<std::size_t>(call.passport.size(), kMaxPassportBytes);
    passportBlob_.assign(call.passport.begin(), call.passport.begin() + std::ptrdiff_t(blob));
    // The reply handler parses makerPassport_ whatever the login kind is. A text left from an
    // earlier login would make it compare this reply with the wrong user.
    WipeText(makerPassport_);
    std::u16string passportText = LoginPassportText();
    RegisterSecretValue(passportText, SecretKind::kLoginPassport);
    WipeText(passportText);
    // The server is chosen by the login id here and by the passport's user number in
    // LoginBrastelPassport. Both choices come after LoadServerList.
    return StartLogin(Servers().GetServerForText(kServerKindLogin, id.c_str()));
}

// Checks the passport's user before any login state changes: against the user online when there is
// one, otherwise against the user named by the service's domain. A refusal therefore leaves the
// stored credentials and the login kind as they were.
uint32_t MessengerLogin::LoginBrastelPassport(const CZTLoginBrastelPassportFunc& call) {
    // Blanked in every line the service writes.
    RegisterSecretValue(TrimBlanks(call.passport.view()), SecretKind::kLoginPassport);
    EndLoggedOutSession();
    if (main_.Exists()) {
        if (service_.status() == kStatusOffline) return 0;
        const PassportInfo parsed = ParsePassport(TrimBlanks(call.passport.view()));
        // Only the user online here is logged in by it. The refusal posts nothing: the clients
        // here are that user's, and a failed login's event would end each one's attachment.
        if (!parsed.valid || parsed.userOid != uint32_t(service_.selfInfo().userKey >> 32)) {
            TellOperator(parsed.valid ? "a login for another user than the one online here refused"
                                      : "a login whose passport does not parse refused");
            return 0;
        }
        Post(std::make_unique<CZTMessengerReplyEvent>(0));
        service_.RecordReporterPair(call.uGameCode, parsed.userOid);
        return 1;
    }
    const std::u16string passport = TrimBlanks(call.passport.view());
    const PassportInfo parsed = ParsePassport(passport);
    // Nobody online, the service still stands for the user its domain names: another user's login
    // here would hold that user's domain, and each of that user's hosts would be told it is taken.
    // Refused as above, with nothing posted to the clients here, who are that user's.
    if (!PassportFitsDomain(parsed, service_.domain())) {
        TellOperator(parsed.valid ? "a login for another user than the one this service's domain names refused"
                                  : "a login whose passport does not parse refused");
        return 0;
    }
    if (call.uGameCode == 0) return 0;
    kind_ = kLoginMakerPassport;
    serverListResult_ = LoadServerList(service_.dataFolder(), kind_);
    // The login packet has id and password fields for this kind too, and SendLogin fills them from
    // these two places. Clearing both keeps an earlier login's values out of this one.
    service_.selfInfo().szLoginID.Assign(u"");
    secret_.Wipe();
    hostGameCode_ = call.uGameCode;
    loginValue_ = call.hostVersion;
    loginFlags_ = call.optionWord;
    passportBlob_.clear();
    WipeText(makerPassport_);
    makerPassport_ = passport.substr(0, kMaxMakerPassportUnits);
    return StartLogin(Servers().GetServerForKey(kServerKindLogin, parsed.userOid));
}

// Both login calls end here. The flags are reset once the connect has started; when it could not
// start, just the credentials are dropped and the caller gets 0 without an event.
uint32_t MessengerLogin::StartLogin(const ServerInfo& server) {
    if (!ConnectTo(server)) {
        ForgetCredentials();  // nothing will answer this attempt
        return 0;
    }
    fallbackTried_ = false;
    logoutRequested_ = false;
    switchPending_ = false;  // an order of an earlier session is not this one's
    AwaitLoginReply();
    return 1;
}

// Starts the clock when the connect starts, not when the login packet goes out, so the limit
// covers connecting as well. The fallback connect in OnConnectResult does not restart it; both
// tries share one limit.
void MessengerLogin::AwaitLoginReply() {
    awaitingReply_ = true;
    replyAwaitedSince_ = plat::GetTickCount();
}

void MessengerLogin::CheckLoginReplyDue() {
    if (!awaitingReply_ || !main_.Exists()) return;
    if (plat::GetTickCount() - replyAwaitedSince_ < kLoginReplyLimitMs) return;
    // A logout came first: a server that never answered will not close for it either.
    if (logoutRequested_) return GoOffline(0);
    TellFailedLogin("no answer from " + LoginServerText() + " within " + std::to_string(kLoginReplyLimitMs / 1000) +
                    " s");
    // Dropped, not closed: a server that does not answer need not close its end either.
    main_.Delete();
    // With the connection already deleted, EndAttempt cannot wait for a close notice. It finishes
    // at once, by going offline if this was a reconnect after a switch and otherwise by forgetting
    // the credentials.
    EndAttempt(CZTMessengerReplyEvent::kNoConnection);
}

bool MessengerLogin::ConnectTo(const ServerInfo& server) {
    // Stored before the connect is tried, so that failure messages name the server that was tried.
    // OnMainClosed passes loginServer_ itself, so this can be a self-assignment.
    loginServer_ = server;
    const ServerAddress& address = server.GetAddress();
    return main_.Open(address.GetHost().view(), address.GetPort());
}

// ---- the main connection's notices ----

void MessengerLogin::OnMainNotice(const CConnectionNotice& notice) {
    switch (notice.kind) {
        case kEventOnConnection: return OnConnectResult(notice.error);
        case kEventOnReceive: return OnMainPacket();
        case kEventOnClose: return OnMainClosed(notice.error);
        default: return;  // the main connection accepts nothing
    }
}

// A failed connect gets one more try, at the first configured login server. If server A fails, its
// failure text is kept and B is tried; if B fails too, the attempt ends with a message about both.
// When the two texts are equal, the failure is told once.
void MessengerLogin::OnConnectResult(int error) {
    if (main_.Get()->CompleteConnect(error) && error == 0) return SendLogin();
    // Must go before EndAttempt, which would otherwise find this connection, close it and leave
    // the rest to the close notice.
    main_.Delete();
    if (fallbackTried_) {
        fallbackTried_ = false;
        const std::string fallback = ConnectFailure(error);
        TellFailedLogin("cannot connect to " + firstConnectFailure_ +
                        (fallback == firstConnectFailure_ ? "" : ", nor to the configured login server " + fallback));
        return EndAttempt(CZTMessengerReplyEvent::kNoConnection);
    }
    firstConnectFailure_ = ConnectFailure(error);
    const ServerInfo configured = Servers().GetServerAt(kServerKindLogin, 0);
    if (configured.GetAddress().GetHost().view().empty() || configured.GetAddress().GetPort() == 0 ||
        !ConnectTo(configured)) {
        TellFailedLogin("cannot connect to " + firstConnectFailure_);
        return EndAttempt(CZTMessengerReplyEvent::kNoConnection);
    }
    // Set after the second connect has started, so the next failure is recognised as the
    // fallback's.
    fallbackTried_ = true;
}

std::string MessengerLogin::ErrorText(int error) {
    std::string why = plat::Narrow(plat::SystemErrorText(error));
    if (why.empty()) why = "error " + std::to_string(error);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast to unsigned char.
    for (char& c : why) c = char(std::tolower(static_cast<unsigned char>(c)));
    return why;
}

std::string MessengerLogin::LoginServerText() const {
    const ServerAddress& address = loginServer_.GetAddress();
    return plat::Narrow(std::u16string(address.GetHost().view())) + ":" + std::to_string(address.GetPort());
}

std::string MessengerLogin::ConnectFailure(int error) const { return LoginServerText() + ": " + ErrorText(error); }

void MessengerLogin::TellOperator(const std::string& what) {
    plat::WriteStandardError("Quorhost: " + what + "\n");
    const std::u16string line = plat::Widen(what);
    // The message is passed as an argument and not as the format, so a percent sign in it is not
    // read as a placeholder.
    Log(u"%s", std::u16string_view(line));
}

void MessengerLogin::TellFailedLogin(const std::string& cause) { TellOperator("login failed: " + cause); }

// Runs once the connection is connected, for a new login and again for the reconnect after a
// server switch.
void MessengerLogin::SendLogin() {
    CPacketConnection& connection = *main_.Get();
    // Loaded before the packet is built because the result travels in it.
    const uint32_t cacheResult = LoadCachedFriendList();
    const auto fill = [&](CLoginBlock& login) {
        login.version = service_.programVersion();
        login.loginValue = loginValue_;
        // The game code is split into two 16-bit halves: 0x00012345 gives 0x0001 here and 0x2345
        // in the low field.
        login.gameCodeHigh = uint16_t(hostGameCode_ >> 16);
        login.gameCodeLow = uint16_t(hostGameCode_);
        login.loginID = service_.selfInfo().szLoginID;
        std::u16string password = secret_.Reveal();
        login.password.Assign(password);
        WipeText(password);
        login.localAddress = connection.GetLocalAddress();
        // Port 0 goes out when no session component is attached.
        login.localSessionPort = sessions_ ? sessions_->LocalServerPort() : 0;
        login.serverListResult = serverListResult_;
        login.friendListCacheResult = cacheResult;
        login.country = SystemCountryCode();
        login.loginFlags = loginFlags_;
    };
    if (kind_ == kLoginPassport) {
        main_.SendNew<CLoginPassportPacket>([&](CLoginPassportPacket& p) {
            fill(p.login);
            p.passport = passportBlob_;
        });
    } else if (kind_ == kLoginMakerPassport) {
        main_.SendNew<CLoginBrastelPassportPacket>([&](CLoginBrastelPassportPacket& p) {
            fill(p.login);
            p.passport.Assign(makerPassport_);
            // Tells the server about the same setting that makes the handler of
            // CSwitchServerPacket ignore its order.
            p.ignoreSwitch = service_.ignoreForceRedirect();
        });
    } else {
        main_.SendNew<CLoginPacket>([&](CLoginPacket& p) { fill(p.login); });
    }
}

void MessengerLogin::OnMainPacket() {
    CSPacket* packet = main_.Get()->PeekReceived();
    if (!packet) return;
    // Off the queue before its handler runs: a handler may close or replace the main connection.
    packet->AddRef();
    main_.Get()->PopReceived();
    DispatchToSide<ServerPacketFactory>(*this, *packet);
    // Gives back the reference taken above, which kept the packet alive after it left the queue.
    // The handler may have emptied or refilled the slot, so main_ must not be taken here for the
    // connection the packet came from.
    packet->Release();
}

// A close without a pending switch order ends the session. With one, it is the moment to connect
// to the server the order stored in loginServer_, with a fresh right to the fallback.
void MessengerLogin::OnMainClosed(int error) {
    if (!switchPending_) return GoOffline(error);
    switchPending_ = false;
    fallbackTried_ = false;
    // Open begins by deleting whatever the slot holds. Taking the old connection out first keeps
    // it alive until the new connect has been tried, and makes its deletion this method's task.
    CPacketConnection* old = main_.Detach();
    // The user stays online; the login goes out again at the new connection's connect notice. A
    // connect that cannot even start would leave nothing to wait for: then the user goes offline.
    const bool started = ConnectTo(loginServer_);
    DeletePacketConnection(old);
    if (!started) return GoOffline(error);
    AwaitLoginReply();
}

// Two constants declared apart stand for the same login kind; if one is renumbered, the build
// stops here.
static_assert(MessengerLogin::kLoginPassport == kPassportLoginKind);

// Only a maker passport names its user before the server has answered, so only then can the user's
// folder be set and the cached list read. Otherwise, or when the passport does not parse, the
// result is 0.
uint32_t MessengerLogin::LoadCachedFriendList() {
    // The files of whoever logged in before are never read for this login.
    service_.ForgetUserDataFolder();
    if (kind_ != kLoginMakerPassport) return 0;
    const PassportInfo passport = ParsePassport(makerPassport_);
    if (!passport.valid) return 0;
    service_.SetUserDataFolder(UserDataPath(service_.dataFolder(), passport.userOid));
    return friendList_.LoadFriendListFromCache(true);
}

// Ends the session whatever the reason: a close, a logout the server never completed, a new login
// after a logout, or a failed switch. A requested logout posts its event just when it is to be
// announced; any other end is told to the operator and posted. The connection slot may already be
// empty.
void MessengerLogin::GoOffline(int error, std::string_view cause) {
    awaitingReply_ = false;
    service_.SetStatus(kStatusOffline);
    service_.selfInfo().userKey = 0;
    sessionKeyCounter_ = 0;
    ForgetCredentials();
    if (logoutRequested_) {
        logoutRequested_ = false;
        if (announceLogout_) Post(std::make_unique<CZTMsgConnectionClosedEvent>(CZTMsgConnectionClosedEvent::kClosedByLogout));
    } else {
        // A given cause wins over the error number, and error 0 without a cause reads as closed by
        // the server.
        TellOperator("the connection to the login server " + LoginServerText() + " ended" +
                     (!cause.empty() ? ": " + std::string(cause)
                      : error        ? ": " + ErrorText(error)
                                     : std::string(" by the server")));
        // Any nonzero error gives the event for a close with an error, which is why EndAttempt can
        // pass 1 without having a system error.
        Post(std::make_unique<CZTMsgConnectionClosedEvent>(error ? CZTMsgConnectionClosedEvent::kClosedWithError
                                                                 : CZTMsgConnectionClosedEvent::kClosedCleanly));
    }
    // The session ended without the close a switch order announced: the next close is no switch.
    switchPending_ = false;
    main_.Delete();
    service_.DeleteCheckConnections();
    service_.CloseAllObjects();
    service_.RemoveGuildMonitors(CZTClient::kAllProcesses);
    // However the session ended, nothing of it stays for the clients to read: not the profile, the
    // friend list or the game identities.
    service_.ResetOwnState();
    serverListResult_ = 0;
}

// Tells the clients the result, then takes one of three ways. An existing connection is closed and
// its close notice does the cleaning up; without one, an online user goes offline at once;
// otherwise just the credentials are dropped. The password is wiped first, since the close notice
// may come later.
void MessengerLogin::EndAttempt(int32_t result) {
    awaitingReply_ = false;
    secret_.Wipe();
    Post(std::make_unique<CZTMessengerReplyEvent>(result));
    if (CPacketConnection* connection = main_.Get()) return void(connection->Close());  // then the offline path
    // A reconnect after a switch found no server: offline with an error, which is no system one.
    if (service_.IsOnline()) return GoOffline(1, "the login to the server the switch order named failed");
    ForgetCredentials();  // no close follows
}

void MessengerLogin::ForgetCredentials() {
    service_.selfInfo().szLoginID.Assign(u"");
    secret_.Wipe();
    // The passports are credentials too; the next login brings its own.
    std::fill(passportBlob_.begin(), passportBlob_.end(), uint8_t(0));
    // clear only sets the size to zero and leaves the bytes in the vector's storage, so the
    // overwrite has to come before it.
    passportBlob_.clear();
    WipeText(makerPassport_);
}

// ---- packets ----

void MessengerLogin::On(CLoginReplyPacket& reply) {
    Log(u"%s, OnLoginReplyPacket\r\n\tszLoginID =  %s\r\n\tszNickName = %s", u"CZTClient::OnLoginReplyPacket",
        reply.user.szLoginID.view(), reply.user.szNickName.view());
    // Any reply, even a refusal, stops the clock that CheckLoginReplyDue watches.
    awaitingReply_ = false;
    const PassportInfo passport = ParsePassport(makerPassport_);
    const int32_t result = int32_t(reply.result);
    // Results 0 and 1 both count as success, and the clients receive the number as it came.
    if (result != 0 && result != 1) {
        Log(u"Login Fail - nResultCode = %d", result);
        TellFailedLogin("login refused: result " + std::to_string(result));
        service_.ClearReporterPairs();
        return EndAttempt(result);
    }
    // The upper half of the user key is the user number: 0x0000002A00000007 belongs to user 42.
    // The check stands before the profile is copied, so nothing of another user's reply is stored.
    if (passport.valid && passport.userOid != uint32_t(reply.user.userKey >> 32)) {
        TellFailedLogin("the login server answered for another user than the passport's");
        return EndAttempt(CZTMessengerReplyEvent::kOtherUser);
    }
    Log(u"Login Success");
    // The password goes now, while the passports stay until ForgetCredentials: the login sent
    // again after a server switch carries them.
    secret_.Wipe();
    CZTRealUserInfo& self = service_.selfInfo();
    self = reply.user;
    service_.lastLoginInfo() = reply.user;
    sessionKeyCounter_ = reply.sessionValue;
    sessionServer_ = ServerInfo(kServerKindSession, plat::Widen(plat::FormatIpv4(reply.sessionServerAddress)).c_str(),
                                reply.sessionServerPort);
    service_.friendCore().StartLogin();
    service_.SetStatus(kStatusOnline);
    // The files of this user, whoever logged in before in this service.
    const uint32_t serial = passport.valid ? passport.userOid : uint32_t(self.userKey >> 32);
    // SendLogin may have set this folder already from a maker passport. For a login by id the user
    // number is first known from the reply.
    service_.SetUserDataFolder(UserDataPath(service_.dataFolder(), serial));
    // Posted after the profile, the status and the data folder are in place.
    Post(std::make_unique<CZTMessengerReplyEvent>(result));
    Post(std::make_unique<CZTRefreshEvent>(kRefreshFriendLists));
    FinishLogin(passport);
}

// Follows every accepted reply, so these requests and the statistics record are repeated after a
// server switch as well.
void MessengerLogin::FinishLogin(const PassportInfo& passport) {
    AnnouncePendingReports();
    if (hostGameCode_ == kPlugHostGameCode) service_.SendPlugHostIdentity(true);
    // This only asks the server; its answer arrives later as a packet. LoadWordFilter runs right
    // after it and does not wait for that answer.
    RequestWordFilterFile();
    service_.LoadWordFilter();
    main_.SendRequestNews();
    service_.statistics().Add({kLoginStatKind, hostGameCode_, SystemVersionWord(), BrowserVersionWord(), 0}, false);
    // The plug host is recorded under its identity's game code, any other host under its own.
    const uint32_t reportedGame =
        hostGameCode_ == kPlugHostGameCode ? uint32_t(CZTClient::kPlugHostIdentityGame) : hostGameCode_;
    service_.RecordReporterPair(reportedGame, passport.valid ? passport.userOid : 0);
}

void MessengerLogin::AnnouncePendingReports() {
    // Without a report folder nothing is announced. The CrashReports object is made anew for each
    // call, here and in the two answer handlers, so it carries nothing over from an announcement
    // to its answer.
    if (const auto folder = ReportFolder(false)) CrashReports(*folder, main_).AnnounceAll();
}

void MessengerLogin::On(CExceptionDataPacket& answer) {
    if (const auto folder = ReportFolder(false)) CrashReports(*folder, main_).OnExceptionDataPacket(answer);
}

void MessengerLogin::On(CLogReportPacket& answer) {
    if (const auto folder = ReportFolder(false)) CrashReports(*folder, main_).OnLogReportPacket(answer);
}

void MessengerLogin::RequestWordFilterFile() {
    FileStamp stamp;
    stamp.Read(service_.wordFilterPath());  // size and time 0 when there is no file
    main_.SendNew<CDataListPacket>([&](CDataListPacket& p) {
        p.kind = kDataListRequest;
        p.dataKind = kDataKindWordFilter;
        p.fileSize = uint32_t(stamp.size);
        p.fileTime = stamp.lastWriteTime;
    });
}

void MessengerLogin::On(CServerConfigPacket& config) {
    // A login sent again after a server switch reports this result; a new login call replaces it
    // with that of LoadServerList.
    serverListResult_ = OnServerConfigPacket(config, service_.dataFolder(), kind_);
}

// The handlers from here on pass the packet to free functions that work on the service, or to
// member objects such as dataList_ and friendList_.
void MessengerLogin::On(CConfigPacket& settings) { OnConfigPacket(service_, settings); }
void MessengerLogin::On(CDataListPacket& list) { dataList_.On(list); }
void MessengerLogin::On(CFriendListPacket& list) { friendList_.On(list); }
void MessengerLogin::On(CRealFriendInfoPacket& change) { OnRealFriendInfoPacket(service_, change, this); }
void MessengerLogin::On(CVirtualFriendInfoPacket& change) { OnVirtualFriendInfoPacket(service_, change, this); }
void MessengerLogin::On(CRequestNewFriendPacket& request) { OnRequestNewFriendPacket(service_, request); }
void MessengerLogin::On(CNoteInfoPacket& note) { OnNoteInfoPacket(service_, note); }
void MessengerLogin::On(CNoteReplyPacket& reply) { OnNoteReplyPacket(service_, reply); }
void MessengerLogin::On(CUserInfoChangedPacket& change) { OnUserInfoChangedPacket(service_, change); }
void MessengerLogin::On(CMessagePacket& message) { OnMessagePacket(service_, message); }
void MessengerLogin::On(CGetUserInfoPacket& answer) { OnGetUserInfoPacket(service_, answer); }
void MessengerLogin::On(CFindUserReplyPacket& reply) { OnFindUserReplyPacket(service_, reply); }
void MessengerLogin::On(CCustomNotifyPacket& notice) { OnCustomNotifyPacket(service_, notice); }
void MessengerLogin::On(CAttendanceEventPacket& answer) { OnAttendanceEventPacket(service_, answer); }
void MessengerLogin::On(CEnableCollectSysEventPacket& order) { service_.sysInfoReporter().OnEnable(order.enable); }
void MessengerLogin::On(CSessionServerInfoPacket& packet) {
    // The session component is optional; without it the packet is dropped. The same holds for the
    // guild packets and rooms_ below.
    if (sessions_) sessions_->On(packet);
}
void MessengerLogin::On(CInviteVirtualUserPacket& invitation) {
    if (sessions_) sessions_->On(invitation);
}
void MessengerLogin::On(CRejectInvitePacket& refusal) {
    if (sessions_) sessions_->On(refusal);
}

void MessengerLogin::On(CGuildListPacket& packet) {
    if (rooms_) rooms_->On(packet);
}

void MessengerLogin::On(CGuildOnlineInfoPacket& packet) {
    if (rooms_) rooms_->On(packet);
}

// Gives the passport as text so that LoginPassport can register it as a secret; kind_ and the
// stored passport must be set before. The blob's length is passed along, so a zero byte does not
// end the text early.
std::u16string MessengerLogin::LoginPassportText() const {
    if (kind_ == kLoginPassport) {
        return plat::Widen(std::string_view(reinterpret_cast<const char*>(passportBlob_.data()), passportBlob_.size()));
    }
    if (kind_ == kLoginMakerPassport) return makerPassport_;
    return {};
}

// Only notes the order; the connection stays in use until the server closes it, and OnMainClosed
// then reconnects. A second order before that close replaces the first one's target. When orders
// are ignored, the coming close counts as the end of the session.
void MessengerLogin::On(CSwitchServerPacket& order) {
    if (service_.ignoreForceRedirect()) return;
    loginServer_ = ServerInfo(kServerKindLogin, order.host.c_str(), order.port);
    switchPending_ = true;
}

// ---- logout and keep-alive ----

uint32_t MessengerLogin::Logout(bool announce) {
    Log(u"%s, Logout", u"CZTClient::Logout");
    // Returns 0 when there is nothing to log out from. Otherwise the connection is left open: the
    // server is asked to close it, and GoOffline finishes the logout when that close arrives, or
    // sooner if a new login comes first.
    if (!main_.Exists()) return 0;
    service_.EndSystemEventThread();
    // Sent while the connection can still carry it, ahead of the packet that asks for the close.
    service_.statistics().Send(&main_, kLogoutStatisticsBatch);
    service_.SetStatus(kStatusOffline);
    service_.RefreshSessionMemberInfo();
    service_.CloseAllObjects();
    service_.RemoveGuildMonitors(CZTClient::kAllProcesses);
    main_.SendNew<CCloseConnectionPacket>([](CCloseConnectionPacket&) {});
    // Makes GoOffline treat the coming close as a logout and not as a lost connection.
    logoutRequested_ = true;
    announceLogout_ = announce;
    switchPending_ = false;  // the coming close is the logout's
    // The settings are saved just when a user's folder has been set.
    if (!service_.GetUserDataFolder().empty()) CZTUserConfigManager::GetInstance()->Save();
    return 1;
}

// Without a connected main connection SendNew hands nothing over, so a call at any other time has
// no effect.
void MessengerLogin::SendKeepAlive() { main_.SendNew<CHelloPacket>([](CHelloPacket&) {}); }
