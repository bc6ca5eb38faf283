/*
 * Runs the service's side of one chat room: it reaches the room's server, creates or joins the
 * room and keeps its record and members as the server reports them. The address is given to
 * ConnectToSessionServer, or for a guild room found through a delegate that OnTick asks at
 * intervals. Network events then lead from the request through OnPacket to the handlers, which
 * update the state and post events, while client calls enter through OnFunc. Requests for new
 * settings, own data or a ban change no record here until the server answers with a control
 * packet. Closing an established room takes two steps, a leave packet and then the server's close
 * or a timeout in OnTick.
 */
#include "service/net/room/chat_room.h"

#include <algorithm>

#include "calls/chat_room.h"
#include "config/game_info.h"
#include "infra/secret_mask.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "serial/events/chat_room_events.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"

namespace {

enum RequestKind : uint32_t { kRequestCreate = 1, kRequestJoin = 2 };
// Two results mean success, 0 for a created room and 1 for a joined one. The values 2 to 8 are
// refusals.
enum ReplyResult : uint32_t { kReplyCreated = 0, kReplyJoined = 1, kLastRefusal = 8 };
// Kinds below 100 are requests to the server; those from 100 are its announcements, handled in
// OnControl.
enum ControlKind : uint32_t {
    kControlSettings = 1,
    kControlBan = 10,
    kControlMyInfo = 11,
    kControlSettingsChanged = 100,
    kControlMemberJoined = 110,
    kControlMemberLeft = 111,
    kControlMemberChanged = 112,
    kControlMemberBanned = 113,
};
// A changed member and a complete list have no number here, because their events are built from
// other arguments.
enum MemberEventKind : uint32_t { kMemberJoined = 2, kMemberLeft = 3, kMemberBanned = 4 };
constexpr uint8_t kLeaveReasonClose = 2;

// The refusals 2 to 8 as error reasons of 0x9003.
constexpr uint32_t kRefusalReason[] = {4, 3, 4, 5, 6, 3, 7};

// Whether filtered words are masked in a message from `sender`: the own messages follow setting 5,
// the others' setting 6.
bool MasksWordsFrom(std::u16string_view sender, std::u16string_view ownName) {
    // The sender's name may carry a suffix from OnSendMessage, so the own name is looked for
    // inside it: "Ann" is found in "Ann@XY". The empty name is ruled out first, since an empty
    // string is found in every text and all messages would count as own.
    const bool own = !ownName.empty() && sender.find(ownName) != std::u16string_view::npos;
    const auto setting = own ? CZTUserConfigManager::kMaskOwnWords : CZTUserConfigManager::kMaskOthersWords;
    return CZTUserConfigManager::GetInstance()->GetIntValue(setting) != 0;
}

}  // namespace

CZTChatRoom::CZTChatRoom(RoomHost& host, uint32_t roomKey, const CZTChatRoomInfoEx& room,
                         const CZTChatRoomMemberInfo& own)
    : host_(host), key_(roomKey), room_(room), myMember_(own) {
    RegisterSecretValue(room_.password.view());  // blanked in every line the service writes
    // Whatever status the given record carries is replaced before the event is built, so the
    // clients see a room that is not connected yet.
    room_.status = kRoomNotConnected;
    helloTick_ = retryTick_ = plat::GetTickCount();
    Post(std::make_unique<CZTCRChatRoomCreatedExEvent>(key_, room_, myMember_));
}

// Both the event and the connection's end need host_ or its service, so the host must outlive the
// room.
CZTChatRoom::~CZTChatRoom() {
    Post(std::make_unique<CZTCRChatRoomErrorEvent>(key_, kErrorDeleted));
    DeleteConnection();
}

void CZTChatRoom::Post(std::unique_ptr<CZTEvent> event) { host_.service().PostEvent(std::move(event)); }

uint64_t CZTChatRoom::OwnUserKey() const { return host_.service().selfInfo().userKey; }

void CZTChatRoom::DeleteConnection() {
    DeletePacketConnection(connection_);
    connection_ = nullptr;
}

// Takes over the caller's reference in both cases. Without a connection the packet is released
// unsent, so a caller must not use it after this call.
void CZTChatRoom::Send(CSPacket* packet) {
    if (connection_) connection_->Send(packet);
    packet->Release();
}

// Replaces the current connection, so there is one at most. True means that connecting has begun,
// not that the room is reached; a failed start posts the connection error through Lost and returns
// false.
bool CZTChatRoom::ConnectToSessionServer(std::u16string_view host, uint16_t port) {
    if (!plat::SameIgnoringCase(host, hostName_) || port != port_) {
        hostName_.assign(host.substr(0, kMaxHostUnits));
        port_ = port;
    }
    DeleteConnection();
    connection_ = new CPacketConnection(CPacketConnection::kFlagOutgoing, host_.notices(), &host_.connections());
    connection_->SetConnectionId(key_);
    if (connection_->SetAddress(hostName_, port_) && connection_->Connect()) {
        room_.status = kRoomConnecting;
        return true;
    }
    Lost();
    return false;
}

// Starts the search for a guild room's address. The delegate is asked to refresh, and OnTick looks
// for the answer later. With no delegate the room is lost at once.
void CZTChatRoom::WaitForGuildServer() {
    delegate_ = host_.guildDelegate();
    if (!delegate_) return Lost();
    retryTick_ = plat::GetTickCount();
    // This first refresh counts as a try, so the total number of refreshes equals kMostRetries.
    retryCount_ = 1;
    // The guild key travels as its high and low halves: 0x0000000200000007 is passed as 2 and 7.
    delegate_->RefreshGuildChat(uint32_t(room_.guildKey >> 32), uint32_t(room_.guildKey));
}

// Tells the clients of the failure but leaves the room unclosed. A caller that wants it gone must
// call CloseNow afterwards, since this sets the status back to not connected.
void CZTChatRoom::Lost() {
    DeleteConnection();
    room_.status = kRoomNotConnected;
    members_.clear();
    pending_.clear();
    Post(std::make_unique<CZTCRChatRoomErrorEvent>(key_, kErrorConnection));
}

void CZTChatRoom::CloseNow() {
    members_.clear();
    pending_.clear();
    room_.status = kRoomClosed;
    DeleteConnection();
    // Without a delegate OnTick stops its search, so a closed room is not connected again by a
    // late address.
    delegate_ = nullptr;
    alive_ = false;
}

void CZTChatRoom::Close() {
    if (room_.status == kRoomEstablished && connection_) {
        // The leave is already sent, so a further close neither repeats it nor restarts the
        // waiting time.
        if (leaving_) return;
        auto* leave = new CLeaveSessionPacket;
        leave->reason = kLeaveReasonClose;
        Send(leave);
        // The connection stays open to let the leave packet out. CloseNow follows from the
        // server's close event or from OnTick after kLeaveWaitMs.
        leaving_ = true;
        leaveTick_ = plat::GetTickCount();
        return;
    }
    CloseNow();
}

void CZTChatRoom::NotifyRoomInfo() { Post(std::make_unique<CZTCRChatRoomInfoExEvent>(key_, room_, myMember_)); }

void CZTChatRoom::OnTick() {
    const uint32_t now = plat::GetTickCount();
    // Unsigned subtraction gives the right age even across a wrap of the tick counter.
    if (now - helloTick_ > kHelloIntervalMs) {
        if (room_.status == kRoomRequested || room_.status == kRoomEstablished) Send(new CHelloPacket);
        helloTick_ = now;
    }
    // A server that never closes the connection after the leave would keep the room for ever.
    if (leaving_ && now - leaveTick_ > kLeaveWaitMs) return CloseNow();
    // One pass per interval: take the address if it is known, give up if the tries are spent,
    // otherwise refresh again. With a limit of 3, refreshes happen at the start and after the
    // first two failed looks, and the third failed look gives up.
    if (delegate_ && now - retryTick_ > kRetryIntervalMs) {
        retryTick_ = now;
        std::u16string host;
        uint16_t port = 0;
        if (delegate_->GetServerAddress(room_.uGameCode, uint32_t(room_.guildKey >> 32), uint32_t(room_.guildKey),
                                        host, port)) {
            // Cleared before connecting, so the search is over even if the connection fails to
            // start.
            delegate_ = nullptr;
            ConnectToSessionServer(host, port);
        } else if (retryCount_ >= kMostRetries) {
            // Nobody told where the room is: the clients learn that it cannot be reached.
            retryCount_ = 0;
            delegate_ = nullptr;
            Lost();
            // Must come after Lost, which would otherwise overwrite the closed status.
            CloseNow();
        } else {
            ++retryCount_;
            delegate_->RefreshGuildChat(uint32_t(room_.guildKey >> 32), uint32_t(room_.guildKey));
        }
    }
}

void CZTChatRoom::HandleNetworkEvent(int32_t kind, int32_t error) {
    switch (kind) {
        case kEventOnConnection: {
            if (!connection_) break;
            if (!connection_->CompleteConnect(error) || error != 0) {
                Lost();
                break;
            }
            room_.status = kRoomRequested;
            auto* request = new CRequestChatRoomPacket;
            // A serial of 0 means that the server has not numbered the room yet, so it is to be
            // created; a known serial is joined.
            request->kind = room_.roomSerial != 0 ? kRequestJoin : kRequestCreate;
            request->room = room_;
            request->member = myMember_;
            // The owner is set in the request alone. The room's own record gets it in OnReply,
            // once the server has created the room.
            if (request->kind == kRequestCreate) request->room.owner = OwnUserKey();
            Send(request);
            break;
        }
        case kEventOnReceive: {
            if (!connection_) break;
            CSPacket* packet = connection_->PeekReceived();
            if (!packet) break;
            // Off the queue first: what the packet causes may delete the connection.
            packet->AddRef();
            connection_->PopReceived();
            OnPacket(*packet);
            packet->Release();
            break;
        }
        case kEventOnClose: CloseNow(); break;
        default: break;
    }
}

// Returns 1 for a packet type handled here and 0 for others; the comma runs the handler before the
// value is returned.
uint32_t CZTChatRoom::OnPacket(CSPacket& packet) {
    if (auto* reply = dynamic_cast<CReplyChatRoomPacket*>(&packet)) return OnReply(*reply), 1;
    if (auto* chunk = dynamic_cast<CChatRoomMemberPacket*>(&packet)) return OnMembers(*chunk), 1;
    if (auto* control = dynamic_cast<CChatRoomControlPacket*>(&packet)) return OnControl(*control), 1;
    if (auto* message = dynamic_cast<CChatRoomMessagePacket*>(&packet)) return OnMessage(*message), 1;
    return 0;
}

void CZTChatRoom::OnReply(const CReplyChatRoomPacket& reply) {
    if (reply.result == kReplyCreated || reply.result == kReplyJoined) {
        // After a creation the server's values replace just these fields, and the rest stays as
        // the user asked for it. After a join the server's record replaces the whole, since the
        // room existed before.
        if (reply.result == kReplyCreated) {
            room_.roomSerial = reply.room.roomSerial;
            room_.roomFlags = reply.room.roomFlags;  // the third room value
            room_.uGameCode = reply.room.uGameCode;
            room_.password = reply.room.password;
            room_.levels = reply.room.levels;
            room_.owner = OwnUserKey();
        } else {
            // The service's own words stay: the status and the process that asked for the room.
            const uint32_t ownerProcess = room_.ownerProcess;
            room_ = reply.room;
            room_.ownerProcess = ownerProcess;
        }
        // The reply may bring another password than the one registered at construction.
        RegisterSecretValue(room_.password.view());
        // Set after the record is copied, because the copy in the join case overwrites the status.
        room_.status = kRoomEstablished;
        messageGameCode_ = room_.uGameCode;
        Post(std::make_unique<CZTCRChatRoomEstablishedExEvent>(key_, room_, myMember_));
        return;
    }
    // The two successes have returned above, so the index starts at 0: refusal 7 takes entry 5 and
    // gives reason 3. A result above 8 posts no error, but the connection is closed all the same.
    if (reply.result <= kLastRefusal) Post(std::make_unique<CZTCRChatRoomErrorEvent>(key_, kRefusalReason[reply.result - 2]));
    if (connection_) connection_->Close();
}

// Collects the list in pending_ and swaps it in when complete, so members_ keeps the former list
// meanwhile. Each chunk names the position where it starts: for a total of 5, a chunk of 3 at
// start 0 must be followed by one at start 3.
void CZTChatRoom::OnMembers(const CChatRoomMemberPacket& chunk) {
    if (chunk.chunkStart == 0) pending_.clear();
    // A chunk that does not go on where the list stands, or a list that passes its total or the
    // bound, is no list the server could mean: it goes whole, and the next start 0 begins again.
    const std::size_t reach = pending_.size() + chunk.members.size();
    if (chunk.chunkStart != pending_.size() || reach > chunk.totalMembers || chunk.totalMembers > kMostListedMembers) {
        pending_.clear();
        return;
    }
    pending_.insert(pending_.end(), chunk.members.begin(), chunk.members.end());
    // With 3 of 5 members collected this waits; a further 2 bring reach to 5 and the list is
    // taken. A total of 0 completes at once and empties the member list.
    if (reach < chunk.totalMembers) return;
    for (const CZTChatRoomMemberInfo& member : pending_)
        if (member.userKey == OwnUserKey()) myMember_ = member;
    members_ = std::move(pending_);
    // A moved-from vector has no promised content, so it is cleared before the next list.
    pending_.clear();
    Post(std::make_unique<CZTCRChatRoomMemberEvent>(key_, members_));
}

void CZTChatRoom::OnControl(const CChatRoomControlPacket& control) {
    const auto listed = [&](uint64_t userKey) {
        return std::find_if(members_.begin(), members_.end(),
                            [&](const CZTChatRoomMemberInfo& m) { return m.userKey == userKey; });
    };
    switch (control.kind) {
        case kControlSettingsChanged:
            // The packet carries the full set of settings, not just the changed ones.
            // OnChangeRoomInfo fills in the unchanged ones for the same reason.
            room_.roomName = control.title;
            room_.guildName.Assign(control.roomText.view().substr(0, kRoomTextUnits));
            room_.levelLimit = control.roomValue1;
            room_.capacity = control.roomValue2;
            room_.roomFlags = control.roomValue3;
            room_.owner = control.roomKey;
            NotifyRoomInfo();
            break;
        case kControlMemberJoined:
            // A member listed already is told again, never listed twice.
            if (const auto found = listed(control.member.userKey); found != members_.end()) {
                *found = control.member;
            } else if (members_.size() < kMostListedMembers) {
                members_.push_back(control.member);
            } else {
                // A full list takes no new member, and no event is posted, so the clients' view
                // does not run ahead of the list.
                break;
            }
            Post(std::make_unique<CZTCRChatRoomMemberEvent>(key_, kMemberJoined, control.member));
            break;
        case kControlMemberLeft:
        case kControlMemberBanned: {
            const auto found = listed(control.member.userKey);
            if (found == members_.end()) break;
            // Copied before the erase, which destroys the listed record. The event then shows the
            // member as the room knew them, not as the packet describes them.
            const CZTChatRoomMemberInfo gone = *found;
            members_.erase(found);
            Post(std::make_unique<CZTCRChatRoomMemberEvent>(
                key_, control.kind == kControlMemberLeft ? kMemberLeft : kMemberBanned, gone));
            break;
        }
        case kControlMemberChanged: {
            const auto found = listed(control.member.userKey);
            if (found == members_.end()) break;
            // The old record is saved before it is overwritten, because the event carries both for
            // comparison.
            const CZTChatRoomMemberInfo before = *found;
            *found = control.member;
            if (control.member.userKey == OwnUserKey()) myMember_ = control.member;
            Post(std::make_unique<CZTCRChatRoomMemberEvent>(key_, control.member, before));
            break;
        }
        default: break;
    }
}

void CZTChatRoom::OnMessage(const CChatRoomMessagePacket& packet) {
    CZTChatMessage message = packet.message;
    if (!message.text.view().empty() && MasksWordsFrom(message.szSenderName.view(), myMember_.szNickName.view())) {
        message.text.Assign(host_.service().MaskRestrictedWords(message.uGameCode, message.text.c_str()));
    }
    // The first recipient slot decides: a key there marks the message as addressed to chosen
    // members, and 0 as meant for the room.
    const int32_t addressed = packet.recipientKeys[0] != 0 ? 1 : 0;
    Post(std::make_unique<CZTCRChatRoomMessageReceivedEvent>(key_, message, addressed, addressed));
}

uint32_t CZTChatRoom::OnFunc(CZTFunc& call) {
    uint32_t result = 0;
    switch (CallCode(call.code)) {
        case CZTCRCloseFunc::kCode: Close(); result = 1; break;
        case CZTCRChangeRoomInfoFunc::kCode: result = OnChangeRoomInfo(static_cast<CZTCRChangeRoomInfoFunc&>(call)); break;
        case CZTCRChangeMyInfoFunc::kCode:
            // The new record is sent but not stored. myMember_ follows when the server reports
            // kControlMemberChanged.
            if (room_.status == kRoomEstablished) {
                auto* control = new CChatRoomControlPacket;
                control->kind = kControlMyInfo;
                control->member = static_cast<CZTCRChangeMyInfoFunc&>(call).record;
                Send(control);
                result = 1;
            }
            break;
        case CZTCRGetMemberListFunc::kCode:
            static_cast<CZTCRGetMemberListFunc&>(call).items = members_;
            result = 1;
            break;
        // These calls are answered with result 0 but still marked handled, unlike an unknown code,
        // which returns 0 and leaves the call as it was.
        case CZTCRInviteUserFunc::kCode:
        case CZTCRGetMemberInfoFunc::kCode: result = 0; break;
        case CZTCRBanUserFunc::kCode: result = OnBan(static_cast<CZTCRBanUserFunc&>(call).memberKey); break;
        case CZTCRSendChatMessageFunc::kCode: result = OnSendMessage(static_cast<CZTCRSendChatMessageFunc&>(call)); break;
        case CZTCRGetRoomInfoExFunc::kCode:
            static_cast<CZTCRGetRoomInfoExFunc&>(call).room = room_;
            result = 1;
            break;
        default: return 0;
    }
    call.replyResult = result;
    call.handled = 1;
    return 1;
}

// Starts from the current settings and lays the masked changes over them, so that fields the
// caller did not choose go out with their present values. Nobody but the owner gets this far, and
// room_ itself waits for kControlSettingsChanged.
uint32_t CZTChatRoom::OnChangeRoomInfo(const CZTCRChangeRoomInfoFunc& call) {
    if (OwnUserKey() != room_.owner) return 0;
    auto* control = new CChatRoomControlPacket;
    control->kind = kControlSettings;
    control->title = room_.roomName;
    control->roomValue1 = room_.levelLimit;
    control->roomValue2 = room_.capacity;
    control->roomValue3 = room_.roomFlags;
    control->roomKey = room_.owner;
    control->roomText.Assign(room_.guildName.view().substr(0, kRoomTextUnits));
    bool differs = false;
    // A field counts as changed when its mask bit is set and its value is new. With name and
    // capacity masked, the same name and a capacity going from 8 to 16, just the capacity is
    // written and differs becomes true.
    const auto change = [&](uint32_t bit, auto& field, const auto& value) {
        if (!(call.mask & bit) || field == value) return;
        field = value;
        differs = true;
    };
    change(kRoomChangeName, control->title, call.roomName);
    change(kRoomChangeLevelLimit, control->roomValue1, call.levelLimit);
    change(kRoomChangeCapacity, control->roomValue2, call.capacity);
    change(kRoomChangeFlags, control->roomValue3, call.roomFlags);
    change(kRoomChangeOwner, control->roomKey, call.owner);
    // The room text travels in the call's last text.
    if ((call.mask & kRoomChangePassword) && control->roomText.view() != call.password.view()) {
        control->roomText.Assign(call.password.view().substr(0, kRoomTextUnits));
        RegisterSecretValue(control->roomText.view());
        differs = true;
    }
    if (!differs) {
        // Send is not reached on this path, so the packet's reference must be given up here.
        control->Release();
        return 0;
    }
    Send(control);
    return 1;
}

// The ban needs the owner and a listed member, and sends the stored record. The member leaves the
// list when the server confirms with kControlMemberBanned.
uint32_t CZTChatRoom::OnBan(uint64_t memberKey) {
    if (OwnUserKey() != room_.owner) return 0;
    const auto found = std::find_if(members_.begin(), members_.end(),
                                    [&](const CZTChatRoomMemberInfo& m) { return m.userKey == memberKey; });
    if (found == members_.end()) return 0;
    auto* control = new CChatRoomControlPacket;
    control->kind = kControlBan;
    control->member = *found;
    Send(control);
    return 1;
}

uint32_t CZTChatRoom::OnSendMessage(CZTCRSendChatMessageFunc& call) {
    CZTChatMessage& message = call.message;
    // What a client sends as the user is counted; the system's own lines are not.
    const std::u16string_view given = message.szSenderName.view();
    // This must be decided before the name is assigned below: given looks into the message's own
    // sender field, which is then overwritten.
    const bool countable = given != u"_SYSTEM_" && given != u"_NOTICE_" && given != u"_OPEN_";
    if (countable && connection_) host_.service().CountChatRoomMessage(call.callerValue, room_.uGameCode);
    message.uGameCode = messageGameCode_;
    // The text is marked but not altered. Masking is done at the receiving end in OnMessage, by
    // the reader's own settings.
    if (host_.service().HasRestrictedWord(messageGameCode_, message.text.c_str())) message.messageFlags |= 0x1;
    // The name is the service's: a client's text could pass for another member or for the system.
    std::u16string name(myMember_.szNickName.view());
    const GameInfo::CGameInfoManagerImpl& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    // In a game with suffixes, "Ann" with the short name "XY" becomes "Ann@XY". MasksWordsFrom
    // relies on the own name staying intact within it.
    if (games.UsesNameSuffix(messageGameCode_)) name += u"@" + games.GetShortName(messageGameCode_);
    message.szSenderName.Assign(name);
    auto* packet = new CChatRoomMessagePacket;
    packet->senderKey = OwnUserKey();
    // Copies as many keys as the call holds, so the packet's array must be at least that long.
    std::copy(std::begin(call.recipients), std::end(call.recipients), std::begin(packet->recipientKeys));
    packet->message = message;
    Send(packet);
    return 1;
}
