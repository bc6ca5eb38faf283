/*
 * Plays a sign-in server on the loopback address: one thread accepts connections and gives each
 * its own worker, which takes requests one at a time. A request is recorded first, then the script
 * chosen by its code decides whether it is answered, held, stalled, garbled or cut off. Tests set
 * users and scripts from their own thread and wait on the recorded requests, so one mutex guards
 * that shared state and one condition variable announces its changes. Stop ends the accept thread,
 * then the workers, and only then drops the listener.
 */
#include "testpeers/auth_server.h"

#include <chrono>
#include <sstream>

#include "client/auth/auth_packets.h"
#include "infra/packet_socket.h"
#include "infra/signed_token.h"
#include "infra/text_convert.h"
#include "platform/program_options.h"
#include "platform/system_error.h"

namespace qpeer {

namespace {

constexpr uint32_t kSyncFlags = CPacketSocket::kFlagSynchronous | CPacketSocket::kFlagBindKeepsState;
constexpr uint32_t kPollMs = 50;  // how soon a worker sees a stop
// The loopback address as it lies in memory, bytes 7F 00 00 01, read as a little-endian 32-bit
// number.
constexpr uint32_t kLoopbackNetworkOrder = 0x0100007F;
// The read limit LoadUsers passes on: 1 << 20 is 1048576 bytes.
constexpr std::size_t kMaxUsersFileBytes = 1 << 20;

// Makes a Reply, lets `fill` set its fields and sends it. When no packet could be made, nothing is
// sent and the caller is not told.
template <class Reply, class Fill>
void SendReply(CPacketSocket& socket, Fill fill) {
    CUPacketRef<Reply> reply;
    if (!reply) return;
    fill(*reply.get());
    socket.SendPacket(reply.get());
}

// Copies the fields a packet class has under these names; the check is made at compile time for
// each class. A field the class lacks keeps its default in `out`, so a field named differently is
// passed over without an error.
template <class P>
void Extract(const P& p, AuthRequest& out) {
    if constexpr (requires { p.version; }) out.version = p.version;
    if constexpr (requires { p.flag; }) out.flag = p.flag;
    if constexpr (requires { p.gameCode; }) out.gameCode = p.gameCode;
    if constexpr (requires { p.cryptorVersion; }) out.cryptorVersion = p.cryptorVersion;
    if constexpr (requires { p.id; }) out.id.assign(p.id.view());
    if constexpr (requires { p.password; }) out.password.assign(p.password.view());
    if constexpr (requires { p.passport; }) out.passport.assign(p.passport.view());
    if constexpr (requires { p.answer; }) out.answer.assign(p.answer.view());
    if constexpr (requires { p.machineId; }) out.machineId.assign(p.machineId.view());
}

// Requests that share the sign-in reply and, when malformed, the reply code 52.
bool IsSignInCode(uint32_t code) { return code == 11 || code == 15 || code == 16 || code == 20 || code == 51; }

}  // namespace

AuthServer::AuthServer() = default;
// The threads use this object's members, so they must be joined before the members are destroyed.
AuthServer::~AuthServer() { Stop(); }

// Returns false with the system error kept in startError_ when the address or the listening fails.
// A running server needs Stop before another Start: assigning to a joinable std::thread terminates
// the program.
bool AuthServer::Start() {
    listener_ = std::make_unique<CPacketSocket>(kSyncFlags, 0, &CreateAuthPacket);
    // Accept has to come back regularly, or AcceptLoop would not get to look at stop_.
    listener_->SetConnectTimeout(kPollMs);
    if (listener_->SetAddress(u"127.0.0.1", 0) != 1 || listener_->Listen(kLoopbackNetworkOrder) != 1) {
        // Read before the reset, since closing the socket may change the last system error.
        startError_ = plat::LastSystemError();
        listener_.reset();
        return false;
    }
    // The address was set with port 0, so the system picks the port and it is known only once the
    // socket listens.
    port_ = listener_->GetLocalPort();
    // Cleared before the thread starts; left over from an earlier Stop, it would end AcceptLoop at
    // once.
    stop_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void AuthServer::Stop() {
    {
        // Set under the mutex so that a held worker cannot check stop_, miss the notice and then
        // sleep on.
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Joined first: after this no new worker can join the list. A second Stop finds no thread, no
    // workers and no listener, and does nothing more.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The list is taken out and joined without the mutex, because a worker may need the mutex
        // to finish its answer.
        workers.swap(workers_);
    }
    for (Worker& w : workers) w.thread.join();
    if (listener_) listener_->Close();
    listener_.reset();
}

void AuthServer::AcceptLoop() {
    while (!stop_) {
        CPacketSocket* accepted = listener_->Accept();
        if (!accepted) continue;
        ++connections_;
        // Shared between the thread and its list entry, because the entry may move or be erased
        // while the thread still holds the flag.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::vector<Worker> finished;
        std::lock_guard<std::mutex> hold(mutex_);
        // Finished workers are collected only when a new connection comes; the rest wait for Stop.
        for (auto w = workers_.begin(); w != workers_.end();) {
            if (w->done->load()) {
                finished.push_back(std::move(*w));
                w = workers_.erase(w);
            } else {
                ++w;
            }
        }
        workers_.push_back(Worker{std::thread([this, accepted, done] {
                                      // The worker owns the socket from here. `done` is set after
                                      // Serve has returned, when the thread has no more use for
                                      // the mutex.
                                      Serve(std::unique_ptr<CPacketSocket>(accepted));
                                      done->store(true);
                                  }),
                                  done});
        for (Worker& w : finished) w.thread.join();  // they have returned: no wait under the lock
    }
}

void AuthServer::Serve(std::unique_ptr<CPacketSocket> socket) {
    socket->SetConnectTimeout(kPollMs);
    while (!stop_ && socket->GetState() == CPacketSocket::kConnected) {
        CUPacket* request = socket->PeekPacket();
        if (!request) continue;  // quiet, or closed: the loop condition tells
        // Answer reads the packet by reference, so it stays in the queue until the answer is done.
        // False from Answer ends the connection.
        const bool goOn = Answer(*socket, *request);
        socket->PopPacket();
        if (!goOn) break;
    }
    socket->Close();
}

// A queued script serves one request, in the order pushed; the standing one serves again and
// again. With A and B queued and C standing, four requests get A, B, C, C. With neither, a default
// AuthScript is used.
AuthScript AuthServer::TakeScript(uint32_t code) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto q = queued_.find(code);
    if (q != queued_.end() && !q->second.empty()) {
        AuthScript s = std::move(q->second.front());
        q->second.pop_front();
        return s;
    }
    auto s = standing_.find(code);
    return s != standing_.end() ? s->second : AuthScript{};
}

// Returns 0 for a match and 20012 both for an unknown id and for a wrong password.
uint32_t AuthServer::JudgeSignIn(const AuthRequest& request) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto user = users_.find(request.id);
    if (user == users_.end()) return 20012;
    if (request.password == user->second) return 0;
    // Also accepts the token made from the stored password and the last hash key given out. There
    // is one key for the whole server, so a later code 55 answer on another connection replaces
    // it.
    if (!lastHashKey_.empty() && !request.password.empty() &&
        request.password == SignedTokenRecord(user->second, lastHashKey_).GetSignedToken()) {
        return 0;
    }
    return 20012;
}

std::u16string AuthServer::MakePassport(const std::u16string& id) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The number is 1000 plus the user's place in users_, so adding a user may shift others. An id
    // not in users_, possible when a script sets result 0, gets 1000 plus the number of users.
    const uint32_t oid = 1000 + uint32_t(std::distance(users_.begin(), users_.find(id)));
    std::u16string text = u"QS12:" + passportPrefix_ + u":";
    // With prefix "ab", server index 0 and the first user, the text becomes QS12:ab:0:1000:t.
    for (uint32_t v : {uint32_t(passportServerIndex_), oid}) {
        const std::string digits = std::to_string(v);
        text.append(digits.begin(), digits.end());
        text += u':';
    }
    return text + u"t";
}

// Returns true to keep the connection for the next request and false to have Serve close it.
bool AuthServer::Answer(CPacketSocket& socket, CUPacket& packet) {
    AuthRequest request;
    request.code = packet.code;
    // Visit picks the packet class for the code, which gives Extract its static type.
    CUPacketFactory::Visit(AuthPacketCode(packet.code), [&]<class P>() {
        if (auto* p = dynamic_cast<P*>(&packet)) Extract(*p, request);
    });
    const bool valid = packet.IsBodyValid();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Recorded before any reply, so a client that has its answer also finds its request in
        // Requests(). A request with an invalid body is recorded too, but uses up no queued
        // script.
        requests_.push_back(request);
    }
    changed_.notify_all();
    if (!valid) return false;  // a body that did not decode: no answer

    AuthScript script = TakeScript(request.code);
    switch (script.action) {
    case AuthAction::kStall:
        // Until the client leaves; whatever else it sends goes unanswered too.
        socket.PopPacket();
        while (!stop_ && socket.GetState() == CPacketSocket::kConnected) {
            if (socket.PeekPacket()) socket.PopPacket();
        }
        return false;
    case AuthAction::kClose: return false;
    case AuthAction::kWrongCode:
        // A wrong code for requests other than 18, whose ordinary reply is this same class.
        SendReply<CUSecurityLoginCNReplyPacket>(socket, [](CUSecurityLoginCNReplyPacket& r) { r.result = 0; });
        return true;
    case AuthAction::kMalformed: {
        // An empty body under the reply's code: every field is missing.
        SendReply<CUGetPasswordHashKeyPacket>(socket, [&](CUGetPasswordHashKeyPacket& r) {
            // The code the client waits for: 11 gives 52, 55 gives 56, and 45 gives 46.
            r.code = IsSignInCode(request.code) ? 52 : request.code == 55 ? 56 : request.code + 1;
        });
        return true;
    }
    case AuthAction::kHold: {
        std::unique_lock<std::mutex> hold(mutex_);
        // Only a release after this point counts. If 3 is seen here, the next ReleaseHeld makes it
        // 4 and lets the worker go on; an earlier release does not.
        const uint64_t seen = releaseCount_;
        ++held_;
        changed_.notify_all();
        changed_.wait(hold, [&] { return stop_ || releaseCount_ != seen; });
        --held_;
        if (stop_) return false;
        // Leaving the block unlocks the mutex, which the answer below needs to lock again.
        break;
    }
    case AuthAction::kAnswer: break;
    }

    const uint32_t code = request.code;
    if (IsSignInCode(code)) {
        // A scripted result wins over the user list, and a scripted 0 counts as set. A passport is
        // made up only for result 0 when the script brings none.
        const uint32_t result = script.result ? *script.result : JudgeSignIn(request);
        const std::u16string passport = !script.passport.empty() ? script.passport
                                        : result == 0            ? MakePassport(request.id)
                                                                 : std::u16string();
        SendReply<CUSignInReplyPacket>(socket, [&](CUSignInReplyPacket& r) {
            r.result = result;
            r.passport.Assign(std::u16string_view(passport));
            r.flags = script.flags;
            r.keepAliveInterval = script.keepAliveInterval;
            r.message.Assign(std::u16string_view(script.message));
            r.finalNumber = script.finalNumber;
        });
    } else if (code == 55) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Stored before the reply goes out, so a sign-in that follows the reply is judged with
            // this key. An empty key leaves only the plain password to match.
            lastHashKey_ = script.hashKey;
        }
        SendReply<CUGetPasswordHashKeyReplyPacket>(
            socket, [&](CUGetPasswordHashKeyReplyPacket& r) { r.hashKey.Assign(std::u16string_view(script.hashKey)); });
    } else if (code == 18) {
        SendReply<CUSecurityLoginCNReplyPacket>(socket,
                                                [&](CUSecurityLoginCNReplyPacket& r) { r.result = script.result.value_or(0); });
    } else if (code == 21 || code == 23 || code == 24) {
        // Without a scripted passport the client gets back the one it sent.
        const std::u16string passport = !script.passport.empty() ? script.passport : request.passport;
        SendReply<CUUpdateSessionReplyPacket>(socket, [&](CUUpdateSessionReplyPacket& r) {
            r.result = script.result.value_or(0);
            r.passport.Assign(std::u16string_view(passport));
            r.keepAliveInterval = script.keepAliveInterval;
        });
    } else if (code == 45) {
        SendReply<CURequestOldFashionInfoReplyPacket>(socket, [&](CURequestOldFashionInfoReplyPacket& r) {
            r.result = script.result.value_or(0);
            r.text.Assign(u"info");
            r.name.Assign(u"Name");
            r.userOid = 1000;
            r.age = 30;
            r.profileByte = 1;
        });
    } else if (code == 49) {
        const std::u16string passport = !script.passport.empty() ? script.passport : u"QS20:ab:0:1000:7:2:g";
        SendReply<CUGameTokenReply2Packet>(socket, [&](CUGameTokenReply2Packet& r) {
            r.result = script.result.value_or(0);
            r.passport.Assign(std::u16string_view(passport));
            r.number = 5;
            r.token.Assign(u"token");
        });
    } else if (code == 13 || code == 53) {
        SendReply<CUSignOutReplyPacket>(socket, [&](CUSignOutReplyPacket& r) { r.result = script.result.value_or(0); });
    } else if (code == 57) {
        const std::u16string passport = !script.passport.empty() ? script.passport : u"QS12:ab:0:2000:pc";
        SendReply<CUPCBangLoginReplyPacket>(socket, [&](CUPCBangLoginReplyPacket& r) {
            r.result = script.result.value_or(0);
            r.passport.Assign(std::u16string_view(passport));
            r.keepAliveInterval = script.keepAliveInterval;
        });
    } else {
        return false;  // a reply code: nothing to answer
    }
    return true;
}

// An id already present gets the new password.
void AuthServer::AddUser(std::u16string id, std::u16string password) {
    std::lock_guard<std::mutex> hold(mutex_);
    users_[std::move(id)] = std::move(password);
}

// Reads one id and password per line, parted by blanks. Users are added only after the whole file
// has been read well, so a bad line leaves the list as it was. For an id given twice the later
// line wins.
bool AuthServer::LoadUsers(const std::string& path, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!plat::ReadWholeFileSaying(path, bytes, kMaxUsersFileBytes, why)) return false;
    std::vector<std::pair<std::string, std::string>> users;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines count too, so the number in the message matches the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string id, password, more;
        if (!(fields >> id)) continue;  // a blank line
        if (id[0] == '#') continue;
        // Exactly two fields: a missing password or a third word fails, so a password cannot hold
        // blanks.
        if (!(fields >> password) || (fields >> more)) {
            if (why) *why = path + " line " + std::to_string(number) + ": not an id and a password";
            return false;
        }
        users.emplace_back(std::move(id), std::move(password));
    }
    for (const auto& [id, password] : users) AddUser(Utf8ToWide(id), Utf8ToWide(password));
    return true;
}

// Replaces the standing script for this code; queued scripts still go before it.
void AuthServer::SetScript(uint32_t requestCode, AuthScript script) {
    std::lock_guard<std::mutex> hold(mutex_);
    standing_[requestCode] = std::move(script);
}

void AuthServer::PushScript(uint32_t requestCode, AuthScript script) {
    std::lock_guard<std::mutex> hold(mutex_);
    queued_[requestCode].push_back(std::move(script));
}

// Affects passports made from now on, not those a script supplies.
void AuthServer::SetPassportShape(std::u16string prefix, uint8_t serverIndex) {
    std::lock_guard<std::mutex> hold(mutex_);
    passportPrefix_ = std::move(prefix);
    passportServerIndex_ = serverIndex;
}

void AuthServer::ReleaseHeld() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Lets go all workers held at this moment. HeldCount drops only as each one wakes.
        ++releaseCount_;
    }
    changed_.notify_all();
}

std::vector<AuthRequest> AuthServer::Requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // Returns a copy, so the caller can read it while workers go on recording.
    return requests_;
}

size_t AuthServer::HeldCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return held_;
}

bool AuthServer::WaitForRequests(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(mutex_);
    // Counts from the first request recorded, not from this call: after two earlier requests,
    // waiting for the next one takes n = 3. False means the time ran out.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

bool AuthServer::WaitForHeld(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(mutex_);
    // Counts workers held at the same time, not holds in total.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return held_ >= n; });
}

}  // namespace qpeer
