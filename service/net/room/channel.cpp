/*
 * Keeps the service's copy of one channel in step with its server and turns each side's words into
 * the other's. ConnectToChannelServer opens the connection, HandleNetworkEvent answers its
 * completion with the join packet, and received packets then pass through OnPacket to the handlers
 * that update the record and member list and post events. Client calls enter through OnFunc; a new
 * setting, own record or ban goes out as a control packet and reaches the stored list or settings
 * when the server sends it back. A lost connection leaves a channel that can be connected again,
 * whereas Close gives it the status IsClosed looks for.
 */
#include "service/net/room/channel.h"

#include <algorithm>

#include "calls/channel.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "serial/events/channel_events.h"
#include "serial/records/guild.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"

namespace {

// The values up to 3 are requests this side sends; those from 101 are the server's announcements,
// handled in OnControl.
enum ControlKind : uint32_t {
    kControlSettings = 1,
    kControlMyInfo = 2,
    kControlBan = 3,
    kControlSettingsChanged = 101,
    kControlMemberChanged = 102,
    kControlMemberJoined = 103,
    kControlMemberLeft = 104,
    kControlMemberBanned = 105,
};
// The numbers the clients see in the member event. They differ from the control kinds, so
// OnControl translates: control 104 becomes event 3.
enum MemberEventKind : uint32_t { kMemberChanged = 1, kMemberJoined = 2, kMemberLeft = 3, kMemberBanned = 4 };
// The join refusals 1 to 4 as error reasons of 0xC001.
constexpr uint32_t kRefusalReason[] = {2, 3, 5, 6};

}  // namespace

// The hello period starts here, so no hello is due before kHelloIntervalMs has passed. The created
// event goes out before there is a connection.
CZTChannel::CZTChannel(RoomHost& host, uint32_t channelKey, const CZTClientChannelInfo& channel,
                       const CZTChannelMemberInfo& own)
    : host_(host), key_(channelKey), channel_(channel), myMember_(own) {
    helloTick_ = plat::GetTickCount();
    Post(std::make_unique<CZTChannelCreatedEvent>(key_, channel_, myMember_));
}

// Posting goes through host_, so the host and its service must outlive the channel.
CZTChannel::~CZTChannel() {
    Post(std::make_unique<CZTChannelErrorEvent>(key_, kErrorDeleted));
    DeleteConnection();
}

void CZTChannel::Post(std::unique_ptr<CZTEvent> event) { host_.service().PostEvent(std::move(event)); }

void CZTChannel::DeleteConnection() {
    DeletePacketConnection(connection_);
    connection_ = nullptr;
}

// Uses up the caller's reference, with or without a connection. Callers pass a new packet and must
// not touch it afterwards; without a connection the packet is dropped silently.
void CZTChannel::Send(CSPacket* packet) {
    if (connection_) connection_->Send(packet);
    packet->Release();
}

// Can be called again to reconnect: the old connection is deleted before the new one is made, so
// the channel never holds two. A failure to start goes through Lost, so the clients get the error
// event as well as the caller getting false.
bool CZTChannel::ConnectToChannelServer(std::u16string_view host, uint16_t port) {
    if (!plat::SameIgnoringCase(host, hostName_) || port != port_) {
        hostName_.assign(host.substr(0, kMaxHostUnits));
        port_ = port;
    }
    DeleteConnection();
    connection_ = new CPacketConnection(CPacketConnection::kFlagOutgoing, host_.notices(), &host_.connections());
    // The key is the connection's identity, which ties its notices to this channel.
    connection_->SetConnectionId(key_);
    if (connection_->SetAddress(hostName_, port_) && connection_->Connect()) {
        channel_.status = kRoomConnecting;
        return true;
    }
    Lost();
    return false;
}

// Drops the connection and the lists but does not mark the channel closed, so IsClosed stays false
// and a later connect can use the same object. Both the member list and a half-collected one go,
// because a new join brings a fresh list from chunk 0.
void CZTChannel::Lost() {
    DeleteConnection();
    channel_.status = kRoomNotConnected;
    members_.clear();
    pending_.clear();
    nextChunk_ = 0;
    Post(std::make_unique<CZTChannelErrorEvent>(key_, kErrorConnection));
}

// Posts no event itself; the clients hear of the end from the destructor.
void CZTChannel::Close() {
    myMember_.memberFlags &= ~kChannelMemberPresent;
    members_.clear();
    pending_.clear();
    channel_.status = kRoomClosed;
    DeleteConnection();
}

void CZTChannel::NotifyChannelInfo() { Post(std::make_unique<CZTChannelInfoEvent>(key_, channel_, myMember_)); }

// Hands over the whole current list, not a change, so it must run after members_ has been updated.
void CZTChannel::PublishGuildOnlineInfo() {
    if (publish_) host_.UpdateGuildOnlineInfo(CZTGuildOnlineInfoEx(channel_, members_));
}

void CZTChannel::OnTick() {
    const uint32_t now = plat::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to
    // 0x00000010 it gives 32.
    if (now - helloTick_ <= kHelloIntervalMs) return;
    if (channel_.status == kRoomRequested) Send(new CHelloPacket);
    // The tick moves on even when no hello was sent, so a channel that has just joined waits for
    // the rest of the running period, not for a full one.
    helloTick_ = now;
}

void CZTChannel::HandleNetworkEvent(int32_t kind, int32_t error) {
    switch (kind) {
        case kEventOnConnection: {
            if (!connection_) break;
            // CompleteConnect runs first even when an error is given, and either sign of failure
            // ends in Lost.
            if (!connection_->CompleteConnect(error) || error != 0) {
                Lost();
                break;
            }
            // A joined channel stays in this status: a good reply sets no further one. The hello
            // and OnChangeMyInfo therefore test for it.
            channel_.status = kRoomRequested;
            auto* join = new CChannelJoinPacket;
            join->channelId = channel_.ownerProcess;
            join->joinFlags = 0;
            join->passportText.Assign(std::u16string_view(host_.LoginPassportText()).substr(0, kMaxPassportUnits));
            join->channel = channel_;
            join->member = myMember_;
            Send(join);
            break;
        }
        case kEventOnReceive: {
            if (!connection_) break;
            CSPacket* packet = connection_->PeekReceived();
            if (!packet) break;
            // Our own reference keeps the packet alive after it leaves the queue, until OnPacket
            // has finished with it.
            packet->AddRef();
            connection_->PopReceived();
            OnPacket(*packet);
            packet->Release();
            break;
        }
        case kEventOnClose:
            Close();
            // Close has emptied the list by now, so the guild presence receives an empty one in
            // place of the members last seen.
            PublishGuildOnlineInfo();
            break;
        default: break;
    }
}

void CZTChannel::OnPacket(CSPacket& packet) {
    if (auto* reply = dynamic_cast<CChannelJoinReplyPacket*>(&packet)) {
        // Acceptance posts nothing. The clients hear of an established channel from OnMembers,
        // once the list holding the user's own record is complete.
        if (reply->result == 0) {
            channel_ = static_cast<const CZTChannelInfo&>(reply->channel);  // status and owner process stay
        } else if (reply->result <= 4) {
            // Result 0 is handled above, so the index runs from 0 to 3: result 3 takes entry 2 and
            // gives reason 5, the same number as kErrorConnection.
            Post(std::make_unique<CZTChannelErrorEvent>(key_, kRefusalReason[reply->result - 1]));
            if (connection_) connection_->Close();
        }
        return;
    }
    if (auto* control = dynamic_cast<CChannelControlPacket*>(&packet)) return OnControl(*control);
    if (auto* chunk = dynamic_cast<CChannelMemberPacket*>(&packet)) return OnMembers(*chunk);
    if (auto* message = dynamic_cast<CChannelMessagePacket*>(&packet)) {
        CZTChannelMessage received = message->message;
        // Own messages are known by user number, and own and others' messages follow separate
        // masking settings. Masking happens on receipt, in a copy, so each user's settings decide
        // what that user sees.
        const bool own = received.senderUserNumber == myMember_.userNumber;
        const auto setting = own ? CZTUserConfigManager::kMaskOwnWords : CZTUserConfigManager::kMaskOthersWords;
        if (!received.text.view().empty() && CZTUserConfigManager::GetInstance()->GetIntValue(setting) != 0) {
            received.text.Assign(host_.service().MaskRestrictedWords(channel_.uGameCode, received.text.c_str()));
        }
        Post(std::make_unique<CZTChannelMessageEvent>(key_, received));
    }
}

void CZTChannel::OnControl(const CChannelControlPacket& control) {
    const auto listed = std::find_if(members_.begin(), members_.end(), [&](const CZTChannelMemberInfo& m) {
        return m.userNumber == control.member.userNumber;
    });
    const bool isMe = control.member.userNumber == myMember_.userNumber;
    switch (control.kind) {
        case kControlSettingsChanged:
            channel_ = control.channel;
            PublishGuildOnlineInfo();
            NotifyChannelInfo();
            break;
        case kControlMemberChanged:
            // A change for a member who is not listed is ignored, with no event, so clients do not
            // hear of someone their list lacks.
            if (listed == members_.end()) break;
            *listed = control.member;
            if (isMe) myMember_ = control.member;
            PublishGuildOnlineInfo();
            Post(std::make_unique<CZTChannelMemberInfoEvent>(key_, kMemberChanged, control.member));
            break;
        case kControlMemberJoined:
            // A repeated join is dropped whole: the listed record stays as it was and no second
            // event goes out.
            if (listed != members_.end()) break;
            members_.push_back(control.member);
            if (isMe) myMember_ = control.member;
            PublishGuildOnlineInfo();
            Post(std::make_unique<CZTChannelMemberInfoEvent>(key_, kMemberJoined, control.member));
            break;
        case kControlMemberLeft:
        case kControlMemberBanned:
            if (listed == members_.end()) break;
            // The erase ends the validity of listed, so the event takes its record from the
            // packet.
            members_.erase(listed);
            PublishGuildOnlineInfo();
            Post(std::make_unique<CZTChannelMemberInfoEvent>(
                key_, control.kind == kControlMemberLeft ? kMemberLeft : kMemberBanned, control.member));
            break;
        default: break;
    }
}

void CZTChannel::OnMembers(const CChannelMemberPacket& chunk) {
    if (chunk.chunkIndex == 0) {
        pending_.clear();
        nextChunk_ = 0;
    }
    // A chunk out of its order, or a list above the bound, is no list the server could mean: it
    // goes whole, and only a chunk of index 0 begins again.
    if (chunk.chunkIndex != nextChunk_ || pending_.size() + chunk.members.members.size() > kMostListedMembers) {
        pending_.clear();
        // If the expected index stayed at 1 after a break, a following chunk 1 would fit and start
        // a list without its first part.
        nextChunk_ = kNoListGoingOn;
        return;
    }
    pending_.insert(pending_.end(), chunk.members.members.begin(), chunk.members.members.end());
    ++nextChunk_;
    // Two chunks run like this: index 0 with more set raises nextChunk_ to 1, then index 1 with
    // more at 0 completes the list and the count returns to 0.
    if (chunk.more != 0) return;
    nextChunk_ = 0;
    const auto own = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const CZTChannelMemberInfo& m) { return m.userNumber == myMember_.userNumber; });
    // A complete list without the user's own record is not taken: members_ and myMember_ keep
    // their former values and nothing is posted.
    if (own == pending_.end()) return;
    myMember_ = *own;
    members_ = std::move(pending_);
    pending_.clear();
    PublishGuildOnlineInfo();
    // The list is stored and published even when the own record lacks the present flag, but the
    // clients are told nothing then. Otherwise they get three events in order: established, own
    // join, full list.
    if (!TakesPart()) return;
    Post(std::make_unique<CZTChannelEstablishedEvent>(key_, channel_, myMember_));
    Post(std::make_unique<CZTChannelMemberInfoEvent>(key_, kMemberJoined, myMember_));
    Post(std::make_unique<CZTChannelMemberInfoListEvent>(key_, members_));
}

// Sends the request without touching myMember_ or the list. The list event posted here therefore
// still shows the old record; the new one arrives as kControlMemberChanged.
uint32_t CZTChannel::OnChangeMyInfo(const CZTChannelMemberInfo& member) {
    if (channel_.status != kRoomRequested || !connection_) return 0;
    auto* control = new CChannelControlPacket;
    control->kind = kControlMyInfo;
    control->member = member;
    Send(control);
    Post(std::make_unique<CZTChannelMemberInfoListEvent>(key_, members_));
    return 1;
}

uint32_t CZTChannel::OnFunc(CZTFunc& call) {
    uint32_t result = 0;
    switch (CallCode(call.code)) {
        case CZTCHCloseFunc::kCode:
            // Closing by a client keeps the connection and the channel: it clears the present flag
            // in both copies of the own record and tells clients and server. A second close finds
            // the flag clear, sends nothing and still answers 1.
            if (TakesPart()) {
                myMember_.memberFlags &= ~kChannelMemberPresent;
                for (CZTChannelMemberInfo& m : members_)
                    if (m.userNumber == myMember_.userNumber) m.memberFlags &= ~kChannelMemberPresent;
                Post(std::make_unique<CZTChannelMemberInfoEvent>(key_, kMemberChanged, myMember_));
                auto* control = new CChannelControlPacket;
                control->kind = kControlMyInfo;
                control->member = myMember_;
                Send(control);
            }
            result = 1;
            break;
        case CZTCHGetChannelInfoFunc::kCode:
            static_cast<CZTCHGetChannelInfoFunc&>(call).channelInfo = channel_;
            result = 1;
            break;
        case CZTCHChangeChannelInfoFunc::kCode:
            if (IsOwner() && connection_) {
                auto* control = new CChannelControlPacket;
                control->kind = kControlSettings;
                control->channel = static_cast<CZTCHChangeChannelInfoFunc&>(call).channelInfo;
                Send(control);
                result = 1;
            }
            break;
        case CZTCHGetMemberInfoListFunc::kCode:
            static_cast<CZTCHGetMemberInfoListFunc&>(call).items = members_;
            result = 1;
            break;
        case CZTCHChangeMyInfoFunc::kCode: result = OnChangeMyInfo(static_cast<CZTCHChangeMyInfoFunc&>(call).member); break;
        case CZTCHInviteUserFunc::kCode: result = 0; break;
        case CZTCHBanUserFunc::kCode: {
            const uint32_t banned = static_cast<CZTCHBanUserFunc&>(call).memberId;
            const auto listed = std::find_if(members_.begin(), members_.end(),
                                             [&](const CZTChannelMemberInfo& m) { return m.userNumber == banned; });
            // The ban carries the listed record, so a user who is not in the list cannot be
            // banned. The member stays listed until kControlMemberBanned comes.
            if (IsOwner() && connection_ && listed != members_.end()) {
                auto* control = new CChannelControlPacket;
                control->kind = kControlBan;
                control->member = *listed;
                Send(control);
                result = 1;
            }
            break;
        }
        case CZTCHSendChannelMessageFunc::kCode: {
            if (!connection_) break;
            CZTChannelMessage& message = static_cast<CZTCHSendChannelMessageFunc&>(call).message;
            // The text goes out as written with just a flag added; masking is left to the
            // receiving side in OnPacket.
            if (host_.service().HasRestrictedWord(channel_.uGameCode, message.text.c_str()))
                message.messageFlags |= kChannelMessageRestrictedWord;
            // The sender is the service's: a client's text could pass for another member or the system.
            message.senderUserNumber = myMember_.userNumber;
            message.senderVirtualIDcode = myMember_.uVirtualIDcode;
            message.senderName = myMember_.szNickName;
            message.messageKind = kChannelMessageOrdinary;
            auto* packet = new CChannelMessagePacket;
            packet->message = message;
            Send(packet);
            result = 1;
            break;
        }
        // An unknown code leaves the call untouched, with handled not set here. A known one that
        // fails is still marked handled, with result 0.
        default: return 0;
    }
    call.replyResult = result;
    call.handled = 1;
    return 1;
}
