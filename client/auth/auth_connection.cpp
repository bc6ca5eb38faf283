/*
 * Runs the client's sign-in session against the authentication servers: signing in and out, the
 * security login, game tokens and renewal. Each operation describes its server choice and waits in
 * a Plan, and Exchange then opens a socket per try, sends one request and passes the decoded reply
 * to the operation's handler. Handlers store the outcome in session fields guarded by lock_, which
 * these methods do not hold while they wait on the network. Since a session can end during such a
 * wait, each reset raises a generation number, and a renewal compares it before it touches the
 * session.
 */
#include "client/auth/auth_connection.h"

#include <chrono>
#include <memory>
#include <thread>

#include "client/auth/auth_packets.h"
#include "client/half_width.h"
#include "config/locale_manager.h"
#include "config/server_info_manager.h"
#include "config/token_signing_key.h"
#include "infra/machine_info.h"
#include "infra/packet_socket.h"
#include "infra/secret_mask.h"
#include "infra/signed_token.h"
#include "platform/clock.h"

namespace {

// Exchange looks for the reply right after sending, with no callback or wait loop of its own, so
// its sockets must work synchronously.
constexpr uint32_t kSyncSocketFlags = CPacketSocket::kFlagSynchronous | CPacketSocket::kFlagBindKeepsState;
constexpr uint32_t kLocaleDefault = 0x001;

// Besides the plain space this takes the wide space U+3000 and the five control characters from
// tab to carriage return.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\u3000' || (c >= u'\t' && c <= u'\r'); }

CZTLocaleManager& Locales() { return *CZTLocaleManager::GetInstance(); }

// A passport held is blanked by value in every line the library writes.
void HoldPassport(std::u16string& slot, std::u16string_view passport) {
    // Masking goes by value, so each new passport has to be registered again when it replaces the
    // old one. Callers pass the shared passport_ as the slot and hold lock_ while they do.
    slot.assign(passport);
    RegisterSecretValue(passport, SecretKind::kLoginPassport);
}
CZTServerInfoManager& Servers() { return *CZTServerInfoManager::GetInstance(); }

AuthServerChoice ChoiceOf(const ServerInfo& info) {
    // The host is copied into a string of its own, so the choice stays valid after the server
    // entry and address are gone.
    const ServerAddress address = info.GetAddress();
    return AuthServerChoice{std::u16string(address.GetHost().view()), address.GetPort()};
}

AuthServerChoice ServerForId(const std::u16string& id) { return ChoiceOf(Servers().GetAuthServerFor(id.c_str())); }

// The 23-character machine identifier toward the chosen host; empty when it cannot be made.
std::u16string MachineIdToward(const std::u16string& host) {
    char16_t text[kHwidTextLength + 1] = {};
    // The buffer has one unit more than the text for the closing zero. On failure the empty result
    // is still sent, as an empty machine id.
    if (!CBqMachineInfo::GetInstance().GetHWID(host.c_str(), text, kHwidTextLength + 1)) return {};
    return std::u16string(text);
}

// The decimal prefix of a sign-in message before its first "#", and the text after it; false
// without a "#".
bool SplitMessage(std::u16string_view message, uint32_t& code, std::u16string& text) {
    // For example "200#Pet?" gives code 200 and text "Pet?". Digits are read up to the first other
    // character, so "20x#a" gives 20 and "#a" gives 0. Without a "#" both outputs keep their old
    // values.
    const size_t hash = message.find(u'#');
    if (hash == std::u16string_view::npos) return false;
    code = 0;
    for (size_t i = 0; i < hash && message[i] >= u'0' && message[i] <= u'9'; ++i) code = code * 10 + (message[i] - u'0');
    text.assign(message.substr(hash + 1));
    return true;
}

void Pause(uint32_t ms) {
    // A pause of 0 only offers the processor to other threads; it does not sleep.
    if (ms == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Converts to half width first and trims afterwards, so a blank that the conversion produces at
// either end is removed too. Blanks inside the id stay: " ab c " becomes "ab c". An id of blanks
// alone becomes empty, because begin then runs up to end.
std::u16string NormalizeSignInId(std::u16string_view id) {
    const std::u16string out = ToHalfWidth(id);
    size_t begin = 0, end = out.size();
    while (begin < end && IsBlank(out[begin])) ++begin;
    while (end > begin && IsBlank(out[end - 1])) --end;
    return out.substr(begin, end - begin);
}

// How one operation reaches its server and waits.
struct CUAuthConnection::Plan {
    // Called again on each try, so a later try may go to another server. The operations' lambdas
    // capture local texts by reference, so a Plan must not outlive the call that built it.
    std::function<AuthServerChoice()> chooseServer;
    // The wait for the reply; connecting has its own limit in timing_.
    uint32_t waitMs;
    // Counted within one try. With 3 tries and 2 attempts, a plan that goes on after connect
    // failures can connect up to 6 times.
    int connectAttempts;
    bool connectFailureEndsOperation = true;  // false: it only fails the try
    bool pauseBetweenTries = false;           // yields once between failed tries
};

CUAuthConnection::CUAuthConnection(bool secondary, AuthTiming timing) : timing_(timing), secondary_(secondary) {
    // Every connection object makes one Startup call here and one Cleanup call in its destructor,
    // so the calls stay balanced when several objects exist.
    CNetworkFunc::GetInstance().Startup();
}

CUAuthConnection::~CUAuthConnection() { CNetworkFunc::GetInstance().Cleanup(); }

// Succeeds only if the socket also reports the connected state. A failed attempt closes the socket
// so that the next one can use it again. The pause follows the last failed attempt as well, so 3
// failed attempts cost 3 pauses.
bool CUAuthConnection::ConnectToServer(CPacketSocket& socket, const AuthServerChoice& server, int attempts) const {
    if (!server.IsUsable()) return false;
    for (int i = 0; i < attempts; ++i) {
        socket.SetConnectTimeout(timing_.connectTimeoutMs);
        if (socket.SetAddress(server.host, server.port) == 1 && socket.Connect(1) == 1 &&
            socket.GetState() == CPacketSocket::kConnected) {
            return true;
        }
        socket.Close();
        Pause(timing_.connectPauseMs);
    }
    return false;
}

// Sends a request and awaits its reply, up to timing_.tries times. fill writes the request and is
// told the host of this try; handle reads the reply and answers kDone to stop or kRetry to go
// round again. In the result, localError tells how the exchange went and code what the server
// said, so kOk can come with a refusal code. exhausted, if given, becomes true only when the tries
// ran out, which sets that case apart from an early return.
template <class Request, class Reply, class Fill, class Handle>
AuthResult CUAuthConnection::Exchange(const Plan& plan, Fill fill, Handle handle, bool* exhausted) {
    if (exhausted) *exhausted = false;
    AuthResult last{AuthResult::kNoReply, 0};
    for (int t = 0; t < timing_.tries; ++t) {
        if (t > 0 && plan.pauseBetweenTries) Pause(0);
        // A new socket for each try, so a late reply to an earlier request cannot be taken for the
        // answer to this one.
        CPacketSocket socket(kSyncSocketFlags, 0, &CreateAuthPacket);
        const AuthServerChoice server = plan.chooseServer();
        // Without a usable address the operation ends here whatever the plan says, and exhausted
        // stays false.
        if (!server.IsUsable()) return {AuthResult::kNoServer, 0};
        if (!ConnectToServer(socket, server, plan.connectAttempts)) {
            if (plan.connectFailureEndsOperation) return {AuthResult::kNoServer, 0};
            last = {AuthResult::kNoServer, 0};
            continue;
        }
        // The same setter now carries the reply wait. It has to come after connecting, because
        // ConnectToServer sets the connect limit through it.
        socket.SetConnectTimeout(plan.waitMs);
        {
            CUPacketRef<Request> request;
            if (!request) return {AuthResult::kNoServer, 0};
            fill(*request.get(), server.host);
            socket.SendPacket(request.get());
        }
        // The packet stays in the socket's queue while it is examined. Each path that found one
        // pops it only after its last use, so a handler must copy the texts it wants to keep.
        CUPacket* received = socket.PeekPacket();
        if (!received) {
            last = {AuthResult::kNoReply, 0};
            continue;
        }
        // A reply whose body did not decode is not taken for one: its fields would be guesses.
        auto* reply = received->code == uint32_t(Reply::kCode) && received->IsBodyValid()
                          ? dynamic_cast<Reply*>(received)
                          : nullptr;
        if (!reply) {
            socket.PopPacket();
            last = {AuthResult::kUnexpectedReply, 0};
            continue;
        }
        uint32_t code = 0;  // a reply without a result (the hash key) counts as 0
        // Compiled in only for reply types that have a result field. It is read before the pop,
        // while the packet is still there.
        if constexpr (requires { reply->result; }) code = reply->result;
        const Verdict verdict = handle(*reply);
        socket.PopPacket();
        if (verdict == Verdict::kDone) return {AuthResult::kOk, code};
        // Reached when the handler asked for a retry. If this was the last try, the caller gets
        // kOk with the server's retry code.
        last = {AuthResult::kOk, code};
    }
    if (exhausted) *exhausted = true;
    return last;
}

// A passport leads back to its server in one of two ways. Where the locale uses a domain, the host
// is put together from the passport's user prefix, so prefix "ab" and domain "d.test" give
// "ab.d.test", with the port of the general server entry. Elsewhere the server index in the
// passport picks the entry.
AuthServerChoice CUAuthConnection::ChooseServerFromPassport(std::u16string_view passport) {
    PassportInfo info;
    info.Parse(passport);
    CZTLocaleManager& locales = Locales();
    if (locales.UsesAuthDomain()) {
        AuthServerChoice first = ChoiceOf(Servers().GetAuthServer());
        return AuthServerChoice{info.userPrefix + u"." + locales.GetAuthDomain(), first.port};
    }
    return ChoiceOf(Servers().GetAuthServerAt(info.serverIndex));
}

// Signs in by id and password and starts a session. A refusal by the local attempt check looks
// like a server answer, kOk with code 20026, but nothing is sent. finalNumber is written only once
// a sign-in reply has arrived, so it keeps its old value if an earlier step fails.
AuthResult CUAuthConnection::SignIn(std::u16string_view rawId, std::u16string_view password, uint32_t gameCode,
                                    std::u16string_view extraText, uint32_t countryCode, uint32_t number,
                                    uint32_t cryptorVersion, uint32_t& finalNumber) {
    const uint32_t locale = Locales().GetCurrentLocale();
    std::u16string id = NormalizeSignInId(rawId);
    // In these two locales extraText, cut to 256 units, takes the place of the typed id. It then
    // also decides the server and is the id recorded with the attempt.
    if (locale == 0x10C || locale == 0x10D) id = std::u16string(extraText.substr(0, 256));
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // The lock covers just this check and is released before any network wait.
        if (!attempts_.IsAllowed(plat::GetTickCount())) return {AuthResult::kOk, 20026};
    }

    const Plan byId{[&id] { return ServerForId(id); }, timing_.longReplyWaitMs, timing_.connectAttempts};
    RegisterSecretValue(password, SecretKind::kLoginPassword);  // blanked in every line the library writes
    std::u16string sentPassword(password);
    // An id such as "a@b" in the default locale needs two exchanges: the first fetches a hash key,
    // and the second signs in with a token made from the password and that key. Other ids go
    // straight to the second.
    if (locale == kLocaleDefault && id.find(u'@') != std::u16string::npos) {
        std::u16string hashKey;
        const AuthResult step = Exchange<CUGetPasswordHashKeyPacket, CUGetPasswordHashKeyReplyPacket>(
            byId, [](CUGetPasswordHashKeyPacket&, const std::u16string&) {},
            [&](CUGetPasswordHashKeyReplyPacket& reply) {
                hashKey.assign(reply.hashKey.view());
                return Verdict::kDone;
            });
        // The hash-key reply carries no result code, so localError alone tells whether the key
        // arrived.
        if (step.localError != AuthResult::kOk) return step;
        // The configuration's key, read at each sign-in as the server entry is.
        const std::u16string signingKey = ConfiguredTokenSigningKey();
        RegisterSecretValue(signingKey);
        // Must come before the token is made in the next step, which signs with the key set here.
        SetTokenSigningKey(signingKey);
        // A key text not of the four-part form gives an empty password, which the server refuses.
        sentPassword = SignedTokenRecord(sentPassword, hashKey).GetSignedToken();
        RegisterSecretValue(sentPassword, SecretKind::kLoginPassword);  // the password as it goes to the server
    }

    CZTLocaleManager& locales = Locales();
    // Read once before the exchange, so each try sends the same version and area code.
    const uint32_t signInVersion = locales.GetSignInVersion();
    const uint32_t areaCode = locales.GetSignInAreaCode();
    return Exchange<CUSignInPacket, CUSignInReplyPacket>(
        byId,
        [&](CUSignInPacket& p, const std::u16string& host) {
            p.version = signInVersion;
            p.id.Assign(std::u16string_view(id));
            p.password.Assign(std::u16string_view(sentPassword));
            p.gameCode = gameCode;
            p.countryCode = countryCode;
            p.areaCode = areaCode;
            p.number = number;
            // Made anew on each try, because the identifier depends on the host chosen for that
            // try.
            p.machineId.Assign(std::u16string_view(MachineIdToward(host)));
            p.cryptorVersion = cryptorVersion;
            p.extraText.Assign(extraText);
        },
        [&](CUSignInReplyPacket& reply) {
            // Taken from a refusal as well as from a success.
            finalNumber = reply.finalNumber;
            const bool success = AuthResult::IsSuccessCode(reply.result);
            std::lock_guard<std::recursive_mutex> hold(lock_);
            if (success) {
                HoldPassport(passport_, reply.passport.view());
                interval_.store(reply.keepAliveInterval);
                flags_ = reply.flags;
                // With the security flag set the session is only pending. Renew and
                // RequestOldFashionInfo then answer kNotSignedIn, and SignOut does nothing, until
                // SecurityLoginCN has succeeded.
                state_.store(flags_ & kFlagSecurityLogin ? kSecurityLoginPending : kSignedIn);
                uint32_t messageCode = 0;
                std::u16string question;
                if (SplitMessage(reply.message.view(), messageCode, question)) {
                    // Message code 200 brings a question to show, so "200#Pet?" stores code 4 and
                    // "Pet?". Code 202 stores 5 and leaves the question alone. Other codes change
                    // neither field.
                    if (messageCode == 200) {
                        securityCode_ = 4;
                        securityQuestion_ = std::move(question);
                    } else if (messageCode == 202) {
                        securityCode_ = 5;
                    }
                }
            } else {
                // A refused sign-in also ends a session that was open before it.
                ResetLocked();
            }
            // Only an actual sign-in reply is recorded; an unreachable server or a failed hash-key
            // step is not.
            attempts_.Record(id, success, plat::GetTickCount());
            return Verdict::kDone;
        });
}

// Completes a sign-in that left the security flag set. Success clears that one flag, keeps the
// others and makes the session signed in. A refusal changes nothing, so the session stays pending
// and another answer can be given.
AuthResult CUAuthConnection::SecurityLoginCN(std::u16string_view answer) {
    if (!(GetFlags() & kFlagSecurityLogin)) return {AuthResult::kNoSecurityLogin, 0};
    RegisterSecretValue(answer, SecretKind::kLoginPassword);  // the security login's answer
    const std::u16string passport = GetPassport();
    const Plan plan{[&passport] { return ChooseServerFromPassport(passport); }, timing_.replyWaitMs, 1};
    return Exchange<CUSecurityLoginCNRequestPacket, CUSecurityLoginCNReplyPacket>(
        plan,
        [&](CUSecurityLoginCNRequestPacket& p, const std::u16string&) {
            p.passport.Assign(std::u16string_view(passport));
            p.answer.Assign(answer);
        },
        [&](CUSecurityLoginCNReplyPacket& reply) {
            if (AuthResult::IsSuccessCode(reply.result)) {
                std::lock_guard<std::recursive_mutex> hold(lock_);
                flags_ &= ~kFlagSecurityLogin;
                state_.store(kSignedIn);
            }
            return Verdict::kDone;
        });
}

// Works on the passport passed in, not the one held, and does not require a signed-in session. The
// number, token and text in out are overwritten by each decoded reply, retries and refusals
// included; the passport in out changes only on success.
AuthResult CUAuthConnection::GetGameToken(uint32_t gameCode, std::u16string_view passport, GameTokenInfo& out) {
    RegisterSecretValue(passport, SecretKind::kLoginPassport);
    const std::u16string given(passport);
    const Plan plan{[&given] { return ChooseServerFromPassport(given); }, timing_.replyWaitMs, timing_.connectAttempts};
    return Exchange<CUGameTokenRequest2Packet, CUGameTokenReply2Packet>(
        plan,
        [&](CUGameTokenRequest2Packet& p, const std::u16string& host) {
            p.kind = 2;
            p.gameCode = gameCode;
            p.passport.Assign(std::u16string_view(given));
            p.machineId.Assign(std::u16string_view(MachineIdToward(host)));
        },
        [&](CUGameTokenReply2Packet& reply) {
            out.number = reply.number;
            out.token.assign(reply.token.view());
            RegisterSecretValue(out.token, SecretKind::kLoginTicket);  // the game's ticket
            out.text.assign(reply.text.view());
            if (AuthResult::IsRetryCode(reply.result)) return Verdict::kRetry;
            if (AuthResult::IsSuccessCode(reply.result)) {
                out.passport.assign(reply.passport.view());
                RegisterSecretValue(out.passport, SecretKind::kLoginPassport);
                std::lock_guard<std::recursive_mutex> hold(lock_);
                // The renewed passport replaces the held one only while signed in; otherwise the
                // caller gets it through out and the session stays as it was.
                if (state_.load() == kSignedIn) HoldPassport(passport_, out.passport);
            }
            return Verdict::kDone;
        });
}

// There is no id or passport here to choose a server by, so the general entry is used. Success
// signs in at once with all flags cleared, so no security login follows; a refusal ends any
// earlier session.
AuthResult CUAuthConnection::PCBangLogin(std::u16string_view pcBangText, uint32_t gameCode) {
    RegisterSecretValue(pcBangText, SecretKind::kLoginPassword);  // the cafe's login secret
    if (Locales().GetCurrentLocale() != kLocaleDefault) return {AuthResult::kWrongLocale, 0};
    const Plan plan{[] { return ChoiceOf(Servers().GetAuthServer()); }, timing_.longReplyWaitMs,
                    timing_.connectAttempts};
    return Exchange<CUPCBangLoginPacket, CUPCBangLoginReplyPacket>(
        plan,
        [&](CUPCBangLoginPacket& p, const std::u16string& host) {
            p.pcBangText.Assign(pcBangText);
            p.gameCode = gameCode;
            p.machineId.Assign(std::u16string_view(MachineIdToward(host)));
        },
        [&](CUPCBangLoginReplyPacket& reply) {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            if (AuthResult::IsSuccessCode(reply.result)) {
                HoldPassport(passport_, reply.passport.view());
                interval_.store(reply.keepAliveInterval);
                flags_ = 0;
                state_.store(kSignedIn);
            } else {
                ResetLocked();
            }
            return Verdict::kDone;
        });
}

// Without a signed-in session this succeeds at once and sends nothing, which also holds while a
// security login is pending.
AuthResult CUAuthConnection::SignOut(uint32_t gameCode) {
    if (GetState() != kSignedIn) return {AuthResult::kOk, 0};
    const std::u16string passport = GetPassport();
    const uint32_t version = Locales().GetSignOutVersion();
    Plan plan{[&passport] { return ChooseServerFromPassport(passport); }, timing_.replyWaitMs,
              timing_.connectAttempts};
    plan.pauseBetweenTries = true;
    const AuthResult r = Exchange<CUSignOutPacket, CUSignOutReplyPacket>(
        plan,
        [&](CUSignOutPacket& p, const std::u16string&) {
            p.version = version;
            p.passport.Assign(std::u16string_view(passport));
            p.gameCode = gameCode;
        },
        [](CUSignOutReplyPacket&) { return Verdict::kDone; });
    // Not reached at all: still signed in, so a later sign-out can try again.
    if (r.localError == AuthResult::kNoServer) return {AuthResult::kNoServer, 0};
    // Every other outcome ends the local session, even a reply that never came. The caller still
    // sees that in localError, while the server's own code is replaced by 0.
    Reset();
    return {r.localError, 0};
}

// Opens a session from an existing passport. It uses the same request as Renew, but with flag 1
// and the machine id.
AuthResult CUAuthConnection::SignInBySession(std::u16string_view passport, uint32_t gameCode) {
    RegisterSecretValue(passport, SecretKind::kLoginPassport);
    // The old session goes first, so a failure leaves the client signed out, and a renewal still
    // running for the old session finds its generation outdated.
    Reset();
    const std::u16string given(passport);
    const uint32_t version = Locales().GetKeepAliveVersion();
    const Plan plan{[&given] { return ChooseServerFromPassport(given); }, timing_.replyWaitMs, timing_.connectAttempts};
    return Exchange<CUUpdateSession2Packet, CUUpdateSessionReplyPacket>(
        plan,
        [&](CUUpdateSession2Packet& p, const std::u16string& host) {
            p.version = version;
            p.flag = 1;
            p.gameCode = gameCode;
            p.machineId.Assign(std::u16string_view(MachineIdToward(host)));
            p.passport.Assign(std::u16string_view(given));
        },
        [&](CUUpdateSessionReplyPacket& reply) {
            if (AuthResult::IsRetryCode(reply.result)) return Verdict::kRetry;
            std::lock_guard<std::recursive_mutex> hold(lock_);
            if (AuthResult::IsSuccessCode(reply.result)) {
                HoldPassport(passport_, reply.passport.view());
                interval_.store(reply.keepAliveInterval);
                state_.store(kSignedIn);
            } else {
                ResetLocked();
            }
            return Verdict::kDone;
        });
}

// Renews the session with the given passport, or with the held one if the pointer is null.
// Renewals that run out of tries are hidden at first: if kMaxHiddenUpdateFailures were 2, the
// first two in a row would return kOk and keep the session, and the third would reset it and
// return the last try's outcome.
AuthResult CUAuthConnection::Renew(const std::u16string_view* passport, uint32_t gameCode) {
    uint64_t generation = 0;
    std::u16string given;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (state_.load() != kSignedIn) return {AuthResult::kNotSignedIn, 0};
        // Taken under the same lock as the state check and the passport, so all three describe one
        // session.
        generation = generation_;
        given = passport ? std::u16string(*passport) : passport_;
    }
    RegisterSecretValue(given, SecretKind::kLoginPassport);
    const uint32_t version = Locales().GetKeepAliveVersion();
    Plan plan{[&given] { return ChooseServerFromPassport(given); }, timing_.replyWaitMs, timing_.connectAttempts};
    // A failed connection must use up a try instead of ending the operation, so that it reaches
    // the failure count below through exhausted.
    plan.connectFailureEndsOperation = false;
    bool ended = false;  // the session was reset while the renewal ran
    bool exhausted = false;
    const AuthResult r = Exchange<CUUpdateSession2Packet, CUUpdateSessionReplyPacket>(
        plan,
        [&](CUUpdateSession2Packet& p, const std::u16string&) {
            p.version = version;
            p.flag = 0;
            p.gameCode = gameCode;
            p.passport.Assign(std::u16string_view(given));
        },
        [&](CUUpdateSessionReplyPacket& reply) {
            if (AuthResult::IsRetryCode(reply.result)) return Verdict::kRetry;
            std::lock_guard<std::recursive_mutex> hold(lock_);
            // The session may have been reset during the wait. Storing the new passport then would
            // bring back a session the user had left, or overwrite a newer one.
            if (!SameSession(generation)) {
                ended = true;
            } else if (AuthResult::IsSuccessCode(reply.result)) {
                HoldPassport(passport_, reply.passport.view());
                interval_.store(reply.keepAliveInterval);
                state_.store(kSignedIn);
            } else {
                ResetLocked();
            }
            // A final answer, even a refusal, shows the server was reached, so the run of failures
            // starts again from 0.
            if (!ended) failedUpdates_ = 0;
            return Verdict::kDone;
        },
        &exhausted);
    if (ended) return {AuthResult::kNotSignedIn, 0};
    if (!exhausted) return r;  // a reply that ended it, or no usable address at all

    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Checked again because no handler may have run to notice a reset; the failure must not count
    // against a different session.
    if (!SameSession(generation)) return {AuthResult::kNotSignedIn, 0};
    if (++failedUpdates_ <= kMaxHiddenUpdateFailures) return {AuthResult::kOk, 0};
    ResetLocked();
    return r;
}

AuthResult CUAuthConnection::RequestOldFashionInfo(OldFashionInfo& out) {
    if (GetState() != kSignedIn) return {AuthResult::kNotSignedIn, 0};
    const std::u16string passport = GetPassport();
    const Plan plan{[&passport] { return ChooseServerFromPassport(passport); }, timing_.replyWaitMs,
                    timing_.connectAttempts};
    const AuthResult r = Exchange<CURequestOldFashionInfoPacket, CURequestOldFashionInfoReplyPacket>(
        plan, [&](CURequestOldFashionInfoPacket& p, const std::u16string&) { p.passport.Assign(std::u16string_view(passport)); },
        [&](CURequestOldFashionInfoReplyPacket& reply) {
            // Everything is copied here because the reply is popped once the handler returns. Only
            // the caller's object is written, so lock_ is not needed.
            out.text.assign(reply.text.view());
            out.name.assign(reply.name.view());
            out.userOid = reply.userOid;
            out.age = reply.age;
            out.profileByte = reply.profileByte;
            out.number = reply.number;
            out.value1 = reply.value1;
            out.value2 = reply.value2;
            return Verdict::kDone;
        });
    return r.localError == AuthResult::kOk ? r : AuthResult{r.localError, 0};
}

void CUAuthConnection::Reset() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ResetLocked();
}

// Takes over a passport without asking a server. The reset must come first: it clears old flags
// and questions and raises the generation, but it would also wipe the passport, interval and state
// set after it.
void CUAuthConnection::AdoptPassport(std::u16string_view passport) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ResetLocked();
    HoldPassport(passport_, passport);
    interval_.store(0);
    state_.store(kSignedIn);
}

// The caller must hold lock_. Raising the generation tells a renewal in progress that its session
// is over, even if a new sign-in has followed by the time its reply comes.
void CUAuthConnection::ResetLocked() {
    passport_.clear();
    interval_.store(1);
    state_.store(kSignedOut);
    flags_ = 0;
    securityCode_ = 0;
    securityQuestion_.clear();
    ++generation_;
}

// Returns a copy made under the lock, so an operation can use it through its whole exchange while
// the held passport changes.
std::u16string CUAuthConnection::GetPassport() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return passport_;
}

std::u16string CUAuthConnection::GetSecurityQuestion() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return securityQuestion_;
}

uint32_t CUAuthConnection::GetSecurityCode() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return securityCode_;
}

uint32_t CUAuthConnection::GetFlags() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return flags_;
}

uint32_t CUAuthConnection::GetFailedUpdates() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return failedUpdates_;
}

// The list is returned by value, so the caller can go through it without the lock while new
// attempts are recorded.
std::vector<LoginAttemptEntry> CUAuthConnection::GetAttempts() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return attempts_.Entries();
}
