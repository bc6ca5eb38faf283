/*
 * Runs the local relay for session rooms: a listener admits connections within bounds, and one
 * relay thread turns their notices into joins, relayed packets and removals. A session here first
 * allows its key, then claims a one-time seat token, and only then connects; its join request
 * gives the token back, while another user needs an admission for the room. Rooms, connections and
 * the map between them belong to the relay thread alone and have no lock. What other threads touch
 * is split between keysLock_ (keys, seats, admissions) and admissionLock_ (connection counts and
 * join tries), and the two are never held together. Handlers do not delete their connection but
 * return a Fate, which Handle carries out.
 */
#include "service/net/session/session_manager.h"

#include <algorithm>
#include <chrono>

#include "platform/net_socket.h"

#include "config/string_table.h"
#include "service/core/cate_friend_core.h"
#include "service/net/packets/session_packets.h"
#include "service/net/session/chat_sender.h"
#include "service/net/session/own_seat.h"

namespace {

// The relay thread looks at its stop request and at the overdue connections at least this often.
constexpr int kRelayWaitMs = 250;
constexpr int kStopBoundMs = 10000;
// Notices taken per wake-up before the overdue connections are looked at again (the event stays set
// while more wait).
constexpr int kNoticesPerPass = 4096;

constexpr uint8_t kResultCreated = 0;
constexpr uint8_t kResultJoined = 1;
constexpr uint8_t kLeaveNormal = 0;
// Sender names with a meaning of their own in OnChatMessage: the first marks its sender as active
// and is not relayed, the second is relayed without marking anybody active, and the third signs
// the relay's answer to a member who is alone.
constexpr char16_t kOpenSender[] = u"_OPEN_";
constexpr char16_t kNoticeSender[] = u"_NOTICE_";
constexpr char16_t kSystemSender[] = u"_SYSTEM_";

// Gives null when the packet's class does not match its code; OnPacket then falls through to
// removing the connection.
template <class P>
P* As(CSPacket& packet) {
    return dynamic_cast<P*>(&packet);
}

// A steady clock, so that setting the system time neither expires nor prolongs a timeout. Only
// differences between two values mean anything.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CZTSessionManager::CZTSessionManager(CConnectionManager& manager, CZTCateFriendCoreObject& friends, Options options)
    : manager_(manager), friends_(friends), options_(options) {}

CZTSessionManager::~CZTSessionManager() { Stop(); }

// Answers true at once when already running. The counts are reset and the admission check is in
// place before Listen, so no connection can arrive uncounted, and the relay thread runs by then to
// take the accept notices.
bool CZTSessionManager::Start() {
    if (started_.load()) return true;
    listener_ = new CPacketConnection(CPacketConnection::kAcceptedFlags, &relayEvent_, &manager_);
    {
        std::lock_guard<std::mutex> guard(admissionLock_);
        admitted_ = 0;
        own_ = 0;
        admittedFrom_.clear();
        joinTries_.clear();
    }
    listener_->SetAdmission([this](uint32_t peerAddress) { return Admit(peerAddress); });
    const bool loopbackRange = plat::FormatIpv4(options_.bindAddress).starts_with("127.");
    // The address own sessions are seen coming from: loopback when the listener is bound to every
    // interface or to a 127. address, otherwise the bound address itself. Own seats are honoured
    // from this address only.
    ownSource_ = options_.bindAddress == 0 || loopbackRange ? plat::LoopbackIpv4() : options_.bindAddress;
    // Set before the steps that can fail: Stop does nothing while started_ is false, so the
    // cleanup below would otherwise leave the listener and the thread behind.
    started_.store(true);
    // Port 0 leaves the choice to the system; the port it picked is read back below. The steps
    // stop at the first that fails.
    const bool ran = listener_->SetAddress(u"127.0.0.1", 0) &&
                     thread_.Start([this](const plat::StopToken& stop) { RelayThread(stop); }, kRelayThreadStack) &&
                     listener_->Listen(options_.bindAddress);
    if (!ran) {
        Stop();
        return false;
    }
    const uint32_t bound = listener_->GetLocalAddress();
    address_.store(bound != 0 ? bound : plat::LoopbackIpv4());
    // Stored after the address, so whoever sees a port other than 0 also finds an address to go
    // with it. Stop clears them in the opposite order.
    port_.store(listener_->GetLocalPort());
    return true;
}

// The exchange lets one caller through, so a second Stop, or the destructor after it, does
// nothing. The listener has to go before the stop request: the thread's last drain relies on no
// further accepts coming.
void CZTSessionManager::Stop() {
    if (!started_.exchange(false)) return;
    port_.store(0);
    address_.store(0);
    // No accept after this one: what was accepted is in the relay thread's notices, which it drains.
    DeletePacketConnection(listener_);
    listener_ = nullptr;
    thread_.RequestStop();
    relayEvent_.Set();
    thread_.Join(kStopBoundMs);
}

// Counts holders, as several sessions here may share a key. Allowed once with creates and once
// without, a key has 2 sessions and 1 creator and reads as kCreates; once the creator forgets it,
// it reads as kJoins.
void CZTSessionManager::AllowSessionKey(uint64_t key, bool creates) {
    std::lock_guard<std::mutex> guard(keysLock_);
    KeyHolders& holders = sessionKeys_[key];
    ++holders.sessions;
    if (creates) ++holders.creators;
}

// Needs the same creates value the key was allowed with, or the creator count no longer matches
// its holders. The last holder takes the key's admissions and seats with it.
void CZTSessionManager::ForgetSessionKey(uint64_t key, bool creates) {
    std::lock_guard<std::mutex> guard(keysLock_);
    const auto it = sessionKeys_.find(key);
    if (it == sessionKeys_.end()) return;
    if (creates && it->second.creators > 0) --it->second.creators;
    if (--it->second.sessions == 0) {
        // Seats claimed but never used leave the waiting count here; otherwise Admit would go on
        // granting spare places for sessions that are not coming.
        ownSeatsWaiting_.fetch_sub(it->second.ownSeats.size());
        sessionKeys_.erase(it);
    }
}

// Ignored for a key no session here holds. Admitting a user again replaces the addresses instead
// of adding an entry, so it still allows one join.
void CZTSessionManager::AdmitToRoom(uint64_t key, uint64_t userKey, std::vector<uint32_t> from) {
    std::lock_guard<std::mutex> guard(keysLock_);
    const auto it = sessionKeys_.find(key);
    if (it == sessionKeys_.end()) return;
    auto& admitted = it->second.admitted;
    const auto found = std::find_if(admitted.begin(), admitted.end(), [&](const auto& a) { return a.userKey == userKey; });
    if (found != admitted.end()) {
        found->from = std::move(from);
    } else {
        admitted.push_back({userKey, std::move(from)});
    }
}

// Not a plain query: a match uses the admission up. A request from an address not on the list
// leaves the entry for the real invitee.
bool CZTSessionManager::AdmittedToRoom(uint64_t key, uint64_t userKey, uint32_t address) {
    std::lock_guard<std::mutex> guard(keysLock_);
    const auto it = sessionKeys_.find(key);
    if (it == sessionKeys_.end()) return false;
    auto& admitted = it->second.admitted;
    const auto found = std::find_if(admitted.begin(), admitted.end(), [&](const auto& a) {
        return a.userKey == userKey && std::find(a.from.begin(), a.from.end(), address) != a.from.end();
    });
    if (found == admitted.end()) return false;
    admitted.erase(found);  // once
    return true;
}

// The key has to be allowed beforehand, or the claim is dropped. Token 0 stands for no token and
// is never stored.
void CZTSessionManager::ClaimOwnSeat(uint64_t key, uint64_t token) {
    std::lock_guard<std::mutex> guard(keysLock_);
    const auto it = sessionKeys_.find(key);
    if (it == sessionKeys_.end() || token == 0) return;
    it->second.ownSeats.push_back(token);
    ownSeatsWaiting_.fetch_add(1);
}

// Harmless after the seat was used: the token is gone by then, so neither the list nor the count
// changes.
void CZTSessionManager::ReleaseOwnSeat(uint64_t key, uint64_t token) { TakeOwnSeat(key, token); }

// True once for each claim. The list and ownSeatsWaiting_ change together, which keeps the count
// equal to the tokens still outstanding.
bool CZTSessionManager::TakeOwnSeat(uint64_t key, uint64_t token) {
    if (token == 0) return false;
    std::lock_guard<std::mutex> guard(keysLock_);
    const auto it = sessionKeys_.find(key);
    if (it == sessionKeys_.end()) return false;
    std::vector<uint64_t>& seats = it->second.ownSeats;
    const auto found = std::find(seats.begin(), seats.end(), token);
    if (found == seats.end()) return false;
    seats.erase(found);
    ownSeatsWaiting_.fetch_sub(1);
    return true;
}

// Counts from admission on, so it includes connections whose accept notice the relay thread has
// yet to handle.
std::size_t CZTSessionManager::HeldConnections() const {
    std::lock_guard<std::mutex> guard(admissionLock_);
    return admitted_;
}

// The caller holds admissionLock_. An entry whose window has run out no longer counts, even before
// SpendJoinTry restarts it or CloseOverdue drops it.
bool CZTSessionManager::OutOfTries(uint32_t address) const {
    const auto tries = joinTries_.find(address);
    return tries != joinTries_.end() && tries->second.spent >= kMaxJoinTriesPerPeer &&
           NowMs() - tries->second.sinceMs < options_.joinTriesWindowMs;
}

// Asked about a connection that is already counted, hence > here where Admit has >=: at exactly
// the limit it may stay, one above it has to go. Own connections are taken out of both counts.
bool CZTSessionManager::StrangerPastBounds(uint32_t address) const {
    std::lock_guard<std::mutex> guard(admissionLock_);
    const auto from = admittedFrom_.find(address);
    const std::size_t fromPeer = from == admittedFrom_.end() ? 0 : from->second;
    const std::size_t ownHere = address == ownSource_ ? own_ : 0;
    return admitted_ - own_ > kMaxConnections || fromPeer - ownHere > kMaxConnectionsPerPeer;
}

// Takes the lock that OutOfTries expects; Admit holds it already and calls OutOfTries directly.
bool CZTSessionManager::OpeningOutOfTries(uint32_t address) const {
    std::lock_guard<std::mutex> guard(admissionLock_);
    return OutOfTries(address);
}

bool CZTSessionManager::Admit(uint32_t peerAddress) {
    std::lock_guard<std::mutex> guard(admissionLock_);
    // Own sessions connect from this machine: while one is about to, that address may pass what
    // strangers filled, by as many as are coming.
    const bool ownSide = peerAddress == ownSource_;
    // Atomic because seats are counted under keysLock_ while this reads them under admissionLock_.
    // The cap keeps many claimed seats from lifting the bounds without limit.
    const std::size_t spare = ownSide ? std::min(ownSeatsWaiting_.load(), kMaxOwnSeatsWaiting) : 0;
    // Creates an entry at 0 for a new address; a refusal below removes it again, so refused
    // addresses do not pile up in the map.
    std::size_t& fromPeer = admittedFrom_[peerAddress];
    const std::size_t strangersFromPeer = fromPeer - (ownSide ? own_ : 0);
    const bool full = admitted_ - own_ >= kMaxConnections || strangersFromPeer >= kMaxConnectionsPerPeer ||
                      OutOfTries(peerAddress);
    const bool beyond = admitted_ - own_ >= kMaxConnections + spare ||
                        strangersFromPeer >= kMaxConnectionsPerPeer + spare;
    // With the strangers at their limit and 2 seats waiting, two more connections from the own
    // address get in and the third is beyond. An address out of join tries passes too while a seat
    // waits, as OnRequestSession sorts out later who really holds one.
    if (full && (spare == 0 || beyond)) {
        if (fromPeer == 0) admittedFrom_.erase(peerAddress);
        return false;
    }
    ++fromPeer;
    ++admitted_;
    return true;
}

// The counterpart of Admit and CountAsOwn, to be called once per connection and before its Peer is
// erased, as the address and the own mark are read from there.
void CZTSessionManager::ReleaseAdmission(const Peer& peer) {
    std::lock_guard<std::mutex> guard(admissionLock_);
    const auto it = admittedFrom_.find(peer.address);
    if (it == admittedFrom_.end()) return;
    if (--it->second == 0) admittedFrom_.erase(it);
    if (admitted_ > 0) --admitted_;
    if (peer.own && own_ > 0) --own_;
}

void CZTSessionManager::SpendJoinTry(uint32_t address) {
    std::lock_guard<std::mutex> guard(admissionLock_);
    const int64_t now = NowMs();
    JoinTries& tries = joinTries_[address];
    // The window starts with its first try and later ones do not move it, so an address that keeps
    // trying still gets a fresh count once the window has passed.
    if (now - tries.sinceMs >= options_.joinTriesWindowMs) tries = {now, 0};
    ++tries.spent;
}

// Marks the connection and raises own_ together, and only once, so that ReleaseAdmission can take
// back exactly what was added. From then on it no longer counts against the strangers' bounds.
void CZTSessionManager::CountAsOwn(CPacketConnection& from) {
    const auto held = connections_.find(&from);
    if (held == connections_.end() || held->second.own) return;
    held->second.own = true;
    std::lock_guard<std::mutex> guard(admissionLock_);
    ++own_;
}

// Adds 1 for each room this address opened under a key no session here held and that nobody has
// joined yet.
std::size_t CZTSessionManager::UnfilledOpenedFrom(uint32_t address) const {
    std::size_t count = 0;
    for (const auto& [key, room] : rooms_) count += room.opened && !room.filled && room.openerAddress == address;
    return count;
}

// Tells how sessions here hold the key: not at all, with at least one of them its creator, or as
// joiners only.
CZTSessionManager::KeyUse CZTSessionManager::SessionKeyUse(uint64_t key) {
    std::lock_guard<std::mutex> guard(keysLock_);
    const auto it = sessionKeys_.find(key);
    if (it == sessionKeys_.end()) return KeyUse::kUnknown;
    return it->second.creators > 0 ? KeyUse::kCreates : KeyUse::kJoins;
}

// ---- the relay thread ----

void CZTSessionManager::RelayThread(const plat::StopToken& stop) {
    // Only the stop request ends the loop: it comes after the listener is gone, so the drain below
    // sees the accept of the last connection the listener took.
    const plat::WaitTarget targets[] = {relayEvent_.target(), stop.target()};
    while (!stop.StopRequested()) {
        // The time limit makes the overdue check run even when no notice arrives.
        plat::WaitAny(targets, 2, kRelayWaitMs);
        // Every notice queued now, not one per wake-up: a flood on one member must not leave the
        // others' notices waiting behind the event.
        for (int taken = 0; taken < kNoticesPerPass && !stop.StopRequested(); ++taken) {
            const CConnectionNotice notice = manager_.GetNotice(&relayEvent_);
            if (!notice) break;
            Handle(notice);
        }
        if (stop.StopRequested()) break;
        CloseOverdue();
    }
    // A connection accepted before the listener went is named by its accept notice alone.
    while (const CConnectionNotice notice = manager_.GetNotice(&relayEvent_)) {
        // An empty Peer will do, since DeleteAllConnections resets the counts as a whole instead
        // of releasing them by address. emplace leaves an entry that is there already untouched.
        if (notice.kind == kEventOnAccept) connections_.emplace(notice.connection, Peer{});
    }
    DeleteAllConnections();
}

void CZTSessionManager::Handle(const CConnectionNotice& notice) {
    CPacketConnection* connection = notice.connection;
    switch (notice.kind) {
        case kEventOnAccept: {
            // Admitted (and counted) by the listener before it was registered.
            const int64_t now = NowMs();
            // Both the time to join and the time of silence run from the accept, so a connection
            // that never sends anything is overdue as well.
            connections_[connection] = Peer{connection->GetAcceptedPeerAddress(), now, now, 0};
            return;
        }
        case kEventOnClose: return RemoveMember(connection);
        case kEventOnReceive: {
            const auto held = connections_.find(connection);
            // Only a connection still in the table is touched; a notice for one already removed is
            // dropped.
            if (held == connections_.end()) return;
            CSPacket* packet = connection->PeekReceived();
            if (!packet) return;
            held->second.heardMs = NowMs();
            // Popping gives up the queue's hold on the packet, so the reference taken here keeps
            // it alive until the handler is done.
            packet->AddRef();
            connection->PopReceived();
            const Fate fate = OnPacket(*connection, *packet);
            packet->Release();
            // Removal waits until the handler has returned and the packet is released, because
            // RemoveMember deletes the connection both were using.
            if (fate == Fate::kRemove) RemoveMember(connection);
            return;
        }
        default: return;
    }
}

// Leaving the switch means removal: that covers unknown codes, a packet whose class does not fit
// its code, and code 54, whose connection has served its purpose once the report is posted.
CZTSessionManager::Fate CZTSessionManager::OnPacket(CPacketConnection& from, CSPacket& packet) {
    switch (packet.code) {
        // Nothing to do: Handle has already noted the time, which is enough to keep the connection
        // from counting as silent.
        case 1: return Fate::kKeep;
        case 50:
            if (auto* request = As<CRequestSessionPacket>(packet)) return OnRequestSession(from, *request);
            break;
        case 52:
            if (auto* control = As<CSessionControlPacket>(packet)) {
                OnSessionControl(from, *control);
                return Fate::kKeep;
            }
            break;
        case 53:
            if (auto* leave = As<CLeaveSessionPacket>(packet)) return OnLeaveSession(from, *leave);
            break;
        case 54:
            // A friend's check opens a connection of its own for the report: a member's report is
            // nobody's check. The friend core takes it only from the friend's announced address.
            if (auto* check = As<CCheckConnectionPacket>(packet); check && !roomOf_.contains(&from)) {
                friends_.PostCheckReport(check->userKey, check->virtualAddress, from.GetAcceptedPeerAddress());
            }
            break;
        case 55:
            if (auto* message = As<CChatMessagePacket>(packet)) return OnChatMessage(from, *message);
            break;
        case 56:
        case 57:
        case 58:
        case 59:
        case 60:
            RelayFilePacket(from, packet);
            return Fate::kKeep;
        case 61:
            if (auto* message = As<CWhiteBoardMsgPacket>(packet)) return RelayWhiteBoardMessage(from, *message);
            break;
        default: break;
    }
    return Fate::kRemove;
}

// Makes a room or joins one. An allowed key's room can be made only by the own session. A friend
// may open a room under a key nobody here holds; once a session here allows that key, it joins
// with its seat token. Everything that can refuse comes before the connection is entered in the
// room.
CZTSessionManager::Fate CZTSessionManager::OnRequestSession(CPacketConnection& from, CRequestSessionPacket& request) {
    if (roomOf_.contains(&from)) return Fate::kRemove;  // one room per connection
    const uint32_t address = from.GetAcceptedPeerAddress();
    const KeyUse use = SessionKeyUse(request.sessionKey);
    // The own session connects from this machine; its one-time value is good from there only.
    const bool own = use != KeyUse::kUnknown && address == ownSource_ &&
                     TakeOwnSeat(request.sessionKey, OwnSeatTokenOf(request));
    // Each refusal costs the address a try, so guessing at keys or users soon gets its new
    // connections turned away by Admit.
    const auto refuse = [&] {
        SpendJoinTry(address);
        return Fate::kRemove;
    };
    // A stranger let in on a slot kept for an own session (or past its address's tries) is let go.
    if (!own && StrangerPastBounds(address)) return refuse();
    auto found = rooms_.find(request.sessionKey);
    // A room opened ahead of the session here that made its key is not that session's room.
    if (found != rooms_.end() && found->second.opened && use == KeyUse::kCreates && own) {
        DissolveRoom(request.sessionKey);
        // Dissolving erased the room this iterator pointed to. The own session now goes on to make
        // its own room under the key.
        found = rooms_.end();
    }
    uint8_t result = kResultCreated;
    if (found == rooms_.end()) {
        // The room of a key a session here holds is made by that session alone; a key nobody here
        // holds opens a room of a friend's, a few at a time from one address.
        if (use != KeyUse::kUnknown && !own) return refuse();
        if (use == KeyUse::kUnknown &&
            (UnfilledOpenedFrom(address) >= kMaxUnfilledOpenedPerPeer || OpeningOutOfTries(address)))
            return refuse();
        // Opening a room costs a try even when it succeeds, which bounds how many rooms one
        // address can open within a window.
        if (use == KeyUse::kUnknown) SpendJoinTry(address);
        found = rooms_.emplace(request.sessionKey, Room{}).first;
        Room& made = found->second;
        made.key = request.sessionKey;
        made.opened = use == KeyUse::kUnknown;
        made.madeMs = NowMs();
        made.openerAddress = address;
    } else {
        Room& room = found->second;
        // While no session here holds the key, nobody can join the room, not even a second friend.
        if (use == KeyUse::kUnknown || room.members.size() >= kMaxRoomMembers) return refuse();
        const uint64_t userKey = request.member.userKey;
        const bool present = std::any_of(room.members.begin(), room.members.end(),
                                         [&](const Member& m) { return m.record.userKey == userKey; });
        // Only the own session or whom a session here let in from its address, and never a second
        // member under one user's key.
        if (present || (!own && !AdmittedToRoom(room.key, userKey, address))) return refuse();
        auto* added = new CSessionControlPacket;
        added->kind = 0;
        added->member = request.member;
        SendTo({room.members.front().connection}, added);
        result = kResultJoined;
        // Never reset: a room that once had a second member is no longer swept up by CloseOverdue
        // as unfilled.
        room.filled = true;
    }
    if (own) CountAsOwn(from);
    Room& room = found->second;
    // Members start idle, so leaving before anything was said ends the membership at once. The
    // room's list and roomOf_ must be filled together, as MemberOn's callers rely on finding the
    // sender.
    room.members.push_back({request.member, true, &from});
    roomOf_[&from] = room.key;

    auto* reply = new CReplySessionRequestPacket;
    reply->sessionKey = room.key;
    reply->result = result;
    // The newcomer is in the list by now and finds itself in the reply: a creator gets one record,
    // a second member two.
    for (const Member& member : room.members) reply->members.push_back(member.record);
    SendTo({&from}, reply);
    // Whoever joins after the creator ordered a move missed that packet, so it gets the stored
    // target right after its reply.
    if (room.switched) {
        auto* move = new CSessionControlPacket;
        move->kind = 3;
        move->host.Assign(room.backupHost);
        move->port = room.backupPort;
        SendTo({&from}, move);
    }
    return Fate::kKeep;
}

void CZTSessionManager::OnSessionControl(CPacketConnection& from, CSessionControlPacket& control) {
    Room* room = RoomOf(from);
    if (!room) return;
    if (control.kind == 3) {
        // Only the creator may send everybody elsewhere.
        if (room->members.front().connection != &from) return;
        room->switched = true;
        room->backupHost.assign(control.host.view());
        room->backupPort = control.port;
        auto* move = new CSessionControlPacket;
        move->kind = 3;
        move->host = control.host;
        move->port = control.port;
        // With no exception given, the order goes to the creator as well, which moves along with
        // the others.
        SendTo(ConnectionsOf(*room, nullptr), move);
    } else if (control.kind == 2) {
        // A member changes its own record only: the key stays the one it joined with.
        Member& sender = *MemberOn(*room, from);
        const uint64_t ownKey = sender.record.userKey;
        sender.record = control.member;
        sender.record.userKey = ownKey;
        auto* changed = new CSessionControlPacket;
        changed->kind = 2;
        changed->member = sender.record;
        // The sender gets its record back too, as the relay now holds it.
        SendTo(ConnectionsOf(*room, nullptr), changed);
    }
}

// With two members in a room where a chat line was sent, the first to leave turns idle and stays,
// as the other is still active. When the other leaves, both are idle and it is removed. A leave
// for another reason, or from a member who is alone, takes effect at once.
CZTSessionManager::Fate CZTSessionManager::OnLeaveSession(CPacketConnection& from, const CLeaveSessionPacket& leave) {
    Room* room = RoomOf(from);
    if (!room) return Fate::kKeep;
    if (room->members.size() > 1 && leave.reason == kLeaveNormal) {
        MemberOn(*room, from)->idle = true;
        // After a conversation the leaver waits in the room for the other to leave too.
        const bool active = !room->members[0].idle || !room->members[1].idle;
        return active ? Fate::kKeep : Fate::kRemove;
    }
    return Fate::kRemove;
}

CZTSessionManager::Fate CZTSessionManager::OnChatMessage(CPacketConnection& from, CChatMessagePacket& message) {
    Room* room = RoomOf(from);
    if (!room) return Fate::kRemove;
    Member& sender = *MemberOn(*room, from);
    const std::u16string_view name = message.message.szSenderName.view();
    // Only the sender becomes active here. An ordinary chat line marks every member active, so
    // afterwards each has to leave before the room ends.
    if (name == kOpenSender) {
        sender.idle = false;
        return Fate::kKeep;
    }
    if (room->members.size() == 1) {
        auto* alone = new CChatMessagePacket;
        alone->message.szSenderName = kSystemSender;
        alone->message.text.Assign(CStringTable::GetInstance()->Message(kServerMessageAlone));
        // Goes through Answer, so a lone member who keeps writing without reading the replies is
        // dropped instead of filling its send queue.
        return Answer(from, alone) ? Fate::kKeep : Fate::kRemove;
    }
    CChatMessagePacket* relayed = &message;
    if (name != kNoticeSender) {
        for (Member& member : room->members) member.idle = false;
        // The line is the joined member's: under another name it goes out under its own (in a
        // packet of its own, the received one keeps the image it came with).
        const std::u16string_view own = sender.record.szNickName.view();
        if (!SenderNameFits(name, own)) {
            relayed = new CChatMessagePacket;
            relayed->message = message.message;
            relayed->message.szSenderName.Assign(own);
        }
    }
    // SendTo gives up one reference. The received packet's belongs to Handle, so another is
    // needed; a packet made here already has its own to give.
    if (relayed == &message) message.AddRef();
    SendTo(ConnectionsOf(*room, &from), relayed);
    return Fate::kKeep;
}

void CZTSessionManager::RelayFilePacket(CPacketConnection& from, CSPacket& packet) {
    Room* room = RoomOf(from);
    // File packets pass only between exactly two members. Otherwise the packet is dropped and the
    // sender keeps its connection.
    if (!room || room->members.size() != 2) return;
    for (Member& member : room->members) member.idle = false;
    packet.AddRef();
    SendTo(ConnectionsOf(*room, &from), &packet);
}

CZTSessionManager::Fate CZTSessionManager::RelayWhiteBoardMessage(CPacketConnection& from,
                                                                  CWhiteBoardMsgPacket& message) {
    Room* room = RoomOf(from);
    if (!room) return Fate::kKeep;
    for (Member& member : room->members) member.idle = false;
    auto* ack = new CWhiteBoardAckPacket;
    ack->messageValue = message.messageValue;
    // The acknowledgement comes first: if the sender has too many unread answers, it is removed
    // and its message is not passed on.
    if (!Answer(from, ack)) return Fate::kRemove;
    message.AddRef();
    SendTo(ConnectionsOf(*room, &from), &message);
    return Fate::kKeep;
}

// Does nothing for a connection no longer held, so a second call is harmless. CloseOverdue depends
// on that, since removing one member may already have removed its partner from the same list.
void CZTSessionManager::RemoveMember(CPacketConnection* connection) {
    const auto held = connections_.find(connection);
    if (held == connections_.end()) return;
    ReleaseAdmission(held->second);
    connections_.erase(held);
    CPacketConnection* alone = nullptr;
    const auto place = roomOf_.find(connection);
    if (place != roomOf_.end()) {
        const auto found = rooms_.find(place->second);
        roomOf_.erase(place);
        Room& room = found->second;
        std::erase_if(room.members, [&](const Member& m) { return m.connection == connection; });
        if (room.members.empty()) {
            rooms_.erase(found);
        } else if (room.members.size() == 1) {
            // A member left alone is closed as well: a room that loses its second member ends
            // instead of waiting for another.
            alone = room.members.front().connection;
        }
    }
    DeletePacketConnection(connection);
    // A first close lets its queued packets go out, and its close notice removes it in turn. One
    // that was closing already (its worker met an error) is torn down by this close, its notice with
    // it: it goes now.
    if (alone && alone->Close() != 0) RemoveMember(alone);
}

void CZTSessionManager::CloseOverdue() {
    const int64_t now = NowMs();
    // Under heavy traffic the relay loop comes round far more often than every 250 ms; this keeps
    // it from walking all connections each time.
    if (now - lastOverdueCheckMs_ < kRelayWaitMs) return;
    lastOverdueCheckMs_ = now;
    // Collected first, because RemoveMember erases from the map being walked. The unfilled rooms
    // below are gathered in a list for the same reason.
    std::vector<CPacketConnection*> overdue;
    for (const auto& [connection, peer] : connections_) {
        const int64_t partialSince = connection->PartialFrameSinceMs();
        const bool unjoined = !roomOf_.contains(connection) && now - peer.acceptedMs > options_.joinWithinMs;
        // A start of 0 means no frame is half received. The limit catches a peer that trickles
        // bytes without ever completing a packet.
        const bool stalled = partialSince != 0 && now - partialSince > options_.frameStallMs;
        const bool silent = now - peer.heardMs > options_.silentMs;
        if (unjoined || stalled || silent) overdue.push_back(connection);
    }
    for (CPacketConnection* connection : overdue) RemoveMember(connection);
    // A room its invitation never filled: nobody is coming.
    std::vector<uint64_t> unfilled;
    for (const auto& [key, room] : rooms_) {
        if (!room.filled && now - room.madeMs > options_.unfilledRoomMs) unfilled.push_back(key);
    }
    for (uint64_t key : unfilled) DissolveRoom(key);
    // Locked only now: RemoveMember and DissolveRoom take this same lock in ReleaseAdmission, and
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> guard(admissionLock_);
    std::erase_if(joinTries_, [&](const auto& entry) { return now - entry.second.sinceMs >= options_.joinTriesWindowMs; });
}

// Takes over the packet's reference whether it is sent or not. False tells the caller to remove
// the connection.
bool CZTSessionManager::Answer(CPacketConnection& to, CSPacket* packet) {
    const auto held = connections_.find(&to);
    if (held != connections_.end()) {
        uint32_t& unread = held->second.unreadAnswers;
        // Counts answers in a row that found earlier data still unsent. One that finds the queue
        // empty starts again at 0, so only a peer that has stopped reading reaches the limit.
        unread = to.IsSendQueueEmpty() ? 0 : unread + 1;
        if (unread > kMaxUnreadAnswers) {
            packet->Release();
            return false;
        }
    }
    SendTo({&to}, packet);
    return true;
}

// Unlike RemoveMember, this deletes every member's connection at once, without letting queued
// packets go out.
void CZTSessionManager::DissolveRoom(uint64_t key) {
    const auto found = rooms_.find(key);
    if (found == rooms_.end()) return;
    for (const Member& member : found->second.members) {
        roomOf_.erase(member.connection);
        if (const auto held = connections_.find(member.connection); held != connections_.end()) {
            ReleaseAdmission(held->second);
            connections_.erase(held);
        }
        DeletePacketConnection(member.connection);
    }
    // Erased last, since the loop reads the room's member list. Iterators and pointers a caller
    // holds to this room are invalid afterwards.
    rooms_.erase(found);
}

// The relay thread's last act. The counts go to zero as a whole, so no connection needs a release
// of its own.
void CZTSessionManager::DeleteAllConnections() {
    for (const auto& [connection, peer] : connections_) DeletePacketConnection(connection);
    connections_.clear();
    {
        std::lock_guard<std::mutex> guard(admissionLock_);
        admitted_ = 0;
        own_ = 0;
        admittedFrom_.clear();
        joinTries_.clear();
    }
    roomOf_.clear();
    rooms_.clear();
}

// ---- helpers ----

CZTSessionManager::Room* CZTSessionManager::RoomOf(const CPacketConnection& connection) {
    const auto place = roomOf_.find(&connection);
    // at throws if the two maps disagree: a connection must leave roomOf_ whenever its room is
    // erased. The pointer is good only until then.
    return place == roomOf_.end() ? nullptr : &rooms_.at(place->second);
}

// Null when the connection is not in this room. Callers that take the room from RoomOf for the
// same connection use the result unchecked.
CZTSessionManager::Member* CZTSessionManager::MemberOn(Room& room, const CPacketConnection& connection) {
    for (Member& member : room.members) {
        if (member.connection == &connection) return &member;
    }
    return nullptr;
}

// Uses up the caller's reference, even when the list is empty; a caller that still needs the
// packet has to hold another.
void CZTSessionManager::SendTo(const std::vector<CPacketConnection*>& to, CSPacket* packet) {
    for (CPacketConnection* connection : to) connection->Send(packet);
    packet->Release();
}

// Pass null to get every member; relaying handlers pass the sender, so that it does not receive
// its own packet back.
std::vector<CPacketConnection*> CZTSessionManager::ConnectionsOf(const Room& room, const CPacketConnection* except) {
    std::vector<CPacketConnection*> out;
    for (const Member& member : room.members) {
        if (member.connection != except) out.push_back(member.connection);
    }
    return out;
}
