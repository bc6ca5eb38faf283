/*
 * Channel events come in through OnEvent, update the stored record or member lists, and go on to
 * the host as room events; room calls come in through OnFunc and are answered from the stored room
 * form or turned into channel calls. The lock that delivery_.Hold() gives guards this state, and
 * several methods take it again while a caller holds it, so it has to be re-entrant. members_ and
 * roomMembers_ change together, entry by entry, which lets one index serve both. Most posts go
 * through delivery_ to the channel's own window, while the established event goes through host_.
 */
#include "client/objects/channel_object.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "calls/channel.h"
#include "calls/chat_room.h"
#include "client/objects/chat_room_object_parts.h"
#include "client/objects/object_host.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "serial/records/chat_message.h"

namespace {

// Kinds of the channel's member notification.
enum : uint32_t {
    // Left and banned have the same numbers as the room's kinds, and MemberLeft passes them on
    // unconverted; renumbering either would break that.
    kChannelMemberChanged = 1,
    kChannelMemberEntered = 2,
    kChannelMemberLeft = 3,
    kChannelMemberBanned = 4,
};

// Kinds of the room's member notification the channel makes.
enum : uint32_t {
    kRoomMembersWhole = 1,
    kRoomMemberEntered = 2,
    kRoomMemberChanged = 5,
};

// The channel ended: the host is not told.
constexpr uint32_t kChannelEndedError = 1;

// Numbers of the text lines that PostRoomLine puts into the room. With the English texts, 31 for
// Ann reads "Ann has entered the room."
enum : uint32_t {
    kLineEntered = 31,
    kLineLeft = 32,
    kLineBanned = 33,
    kLineNickname = 34,
};

// Tests the one flag bit, so other flags of the member do not matter.
bool Present(const CZTChannelMemberInfo& member) { return (member.memberFlags & kChannelMemberPresent) != 0; }

// The room error the host sees for a channel error (1 never reaches it).
uint32_t RoomErrorOfChannelError(uint32_t channelError) {
    // The two sets of numbers overlap without meaning the same: channel error 5 becomes room error
    // 1, while channel error 1 is filtered out by the caller before the mapping. Unlisted numbers,
    // such as 0 or 9, become 0.
    switch (channelError) {
    case 2: return 6;
    case 3: return 4;
    case 4: return 3;
    case 5: return 1;
    case 6: return 7;
    default: return 0;
    }
}

}  // namespace

// RoomForm reads channel_.uGameCode, so channel_ has to be initialised before ownRoomMember_. The
// order of the fields in the class decides that, not the order written here.
CZTChannelObject::CZTChannelObject(ObjectHost& host, uint32_t channelKey, const CZTClientChannelInfo& channel,
                                   const CZTChannelMemberInfo& ownMember)
    : host_(host), channelKey_(channelKey), delivery_(host), channel_(channel), roomView_(channel),
      ownMember_(ownMember), ownRoomMember_(RoomForm(ownMember)) {}

CZTChannelObject::~CZTChannelObject() = default;

// The code picks the case and the cast then confirms the type; an event whose type does not fit
// its code is left with its handled mark unchanged. The mark is set last, so an exception on the
// way leaves it unset too.
void CZTChannelObject::OnEvent(CZTEvent* event) {
    if (!event) return;
    try {
        switch (EventCode(event->code)) {
        case CZTChannelErrorEvent::kCode:
            if (auto* e = dynamic_cast<CZTChannelErrorEvent*>(event)) {
                {
                    // Both lists are emptied for every channel error, also for the one the host is
                    // not told about, and the lock is given back before the post.
                    const auto hold = delivery_.Hold();
                    members_.clear();
                    roomMembers_.clear();
                }
                if (e->error != kChannelEndedError)
                    delivery_.PostOrQueue(
                        std::make_unique<CZTCRChatRoomErrorEvent>(e->uSerialKey, RoomErrorOfChannelError(e->error)),
                        false);
                e->handled = 1;
            }
            break;
        case CZTChannelCreatedEvent::kCode:
            if (auto* e = dynamic_cast<CZTChannelCreatedEvent*>(event)) {
                StoreRecord(e->channel, e->member);
                // The record is stored either way, but the channel is announced as a created room,
                // with the wait for its window, just when the own member is present.
                if (Present(e->member)) BeginWaitForCallback(1);
                e->handled = 1;
            }
            break;
        case CZTChannelEstablishedEvent::kCode:
            if (auto* e = dynamic_cast<CZTChannelEstablishedEvent*>(event)) {
                StoreRecord(e->channel, e->member);
                // Goes to the client's main window through host_, so it arrives although the
                // channel has no window of its own yet.
                host_.PostEvent(EstablishedAsRoom(), false);
                e->handled = 1;
            }
            break;
        case CZTChannelInfoEvent::kCode:
            if (auto* e = dynamic_cast<CZTChannelInfoEvent*>(event)) {
                // Held across the store and the post, so the event carries the very record just
                // stored and not one that another thread put in between.
                const auto hold = delivery_.Hold();
                StoreRecord(e->channel, e->member);
                delivery_.PostOrQueue(
                    std::make_unique<CZTCRChatRoomInfoExEvent>(e->uSerialKey, roomView_, ownRoomMember_), false);
                e->handled = 1;
            }
            break;
        case CZTChannelMemberInfoEvent::kCode:
            if (auto* e = dynamic_cast<CZTChannelMemberInfoEvent*>(event)) {
                OnMemberEvent(e->kind, e->member);
                e->handled = 1;
            }
            break;
        case CZTChannelMemberInfoListEvent::kCode:
            if (auto* e = dynamic_cast<CZTChannelMemberInfoListEvent*>(event)) {
                OnMemberList(*e);
                e->handled = 1;
            }
            break;
        case CZTChannelMessageEvent::kCode:
            if (auto* e = dynamic_cast<CZTChannelMessageEvent*>(event)) {
                // The message record brings no game code for the room form; it is copied out under
                // the lock, and the event is then built and posted without it.
                uint32_t gameCode = 0;
                {
                    const auto hold = delivery_.Hold();
                    gameCode = channel_.uGameCode;
                }
                delivery_.PostOrQueue(std::make_unique<CZTCRChatRoomMessageReceivedEvent>(
                                          e->uSerialKey, CZTChatMessage(e->message, gameCode), 0, 0),
                                      false);
                e->handled = 1;
            }
            break;
        default:
            break;
        }
    } catch (...) {
        // Nothing leaves the event thread's callback; what was delivered stays delivered.
    }
}

// Calls that the stored room form can answer are tried first; the switch sees the rest. The result
// says whether the call was answered here, and the answer itself lies in the call: a refused or
// failed request still returns 1, with a reply result of 0.
int CZTChannelObject::OnFunc(CZTFunc* call) {
    if (!call) return 0;
    try {
        if (AnswerFromRoomView(*call, delivery_, RoomView{roomView_, ownRoomMember_, roomMembers_})) return 1;
        switch (CallCode(call->code)) {
        case CZTCRCloseFunc::kCode:
            return AnswerHere(*call, Close());
        case CZTCRChangeRoomInfoFunc::kCode:
            // Answering 0 here keeps the call from going to the service under a channel key.
            return AnswerHere(*call, 0);  // a channel's description is not the host's to change
        case CZTCRInviteUserFunc::kCode:
            if (auto* c = dynamic_cast<CZTCRInviteUserFunc*>(call)) {
                CZTCHInviteUserFunc invite(channelKey_, c->invitees.c_str(), c->invitationText.c_str());
                return AnswerHere(*call, host_.SendFuncToService(invite, kObjectCallSliceMs));
            }
            break;
        case CZTCRBanUserFunc::kCode:
            if (auto* c = dynamic_cast<CZTCRBanUserFunc*>(call)) {
                // A room user key holds the channel's user number in its high half:
                // 0x0000000500010000 bans member 5.
                CZTCHBanUserFunc ban(channelKey_, ChannelNumberFromUserKey(c->memberKey));
                return AnswerHere(*call, host_.SendFuncToService(ban, kObjectCallSliceMs));
            }
            break;
        case CZTCRSendChatMessageFunc::kCode:
            if (auto* c = dynamic_cast<CZTCRSendChatMessageFunc*>(call)) return AnswerHere(*call, SendMessage(*c));
            break;
        default:
            break;  // 0xB003 and 0xB005 among them: the dispatcher sends them unchanged
        }
    } catch (...) {
        // An exception gives the same result as a call that is not answered here.
        return 0;
    }
    // Reached when the code is not listed or the cast fails; a call that came in unhandled then
    // returns 0.
    return int(call->handled);
}

void CZTChannelObject::BeginWaitForCallback(int restart) { BeginRoomWait(delivery_, host_, channelKey_, restart); }

// The window is forgotten whatever the service answers, so a result of 0 still leaves the channel
// unregistered.
uint32_t CZTChannelObject::Close() { return CloseRoom<CZTCHCloseFunc>(delivery_, host_, channelKey_); }

// This and the getters below return copies made under the lock, so a host thread can go on reading
// them while the event thread changes the originals.
CZTClientChannelInfo CZTChannelObject::channel() const {
    const auto hold = delivery_.Hold();
    return channel_;
}

CZTChatRoomInfoEx CZTChannelObject::roomView() const {
    const auto hold = delivery_.Hold();
    return roomView_;
}

std::vector<CZTChatRoomMemberInfo> CZTChannelObject::roomMembers() const {
    const auto hold = delivery_.Hold();
    return roomMembers_;
}

std::vector<CZTChannelMemberInfo> CZTChannelObject::channelMembers() const {
    const auto hold = delivery_.Hold();
    return members_;
}

CZTChannelMemberInfo CZTChannelObject::ownMember() const {
    const auto hold = delivery_.Hold();
    return ownMember_;
}

CZTChatRoomMemberInfo CZTChannelObject::ownRoomMember() const {
    const auto hold = delivery_.Hold();
    return ownRoomMember_;
}

// Reads channel_, so callers hold the lock; the constructor, where no other thread knows the
// object yet, is the exception.
CZTChatRoomMemberInfo CZTChannelObject::RoomForm(const CZTChannelMemberInfo& member) const {
    return CZTChatRoomMemberInfo(member, channel_.uGameCode);
}

// The room view and the own member are copied in one hold and so belong together. Store new values
// before calling this, since it takes whatever is stored.
CZTCRChatRoomEstablishedExEvent CZTChannelObject::EstablishedAsRoom() const {
    const auto hold = delivery_.Hold();
    return CZTCRChatRoomEstablishedExEvent(channelKey_, roomView_, ownRoomMember_);
}

// The order matters: the room view is derived from channel_, and RoomForm takes the game code from
// it, so the new channel record has to be in place before both.
void CZTChannelObject::StoreRecord(const CZTClientChannelInfo& channel, const CZTChannelMemberInfo& ownMember) {
    const auto hold = delivery_.Hold();
    channel_ = channel;
    CopyChannelInfoToChatRoomInfoEx(channel_, roomView_);
    ownMember_ = ownMember;
    ownRoomMember_ = RoomForm(ownMember_);
}

// The index stays valid just as long as the caller keeps the lock it searched under. A result
// equal to the size means absent and must be checked before it is used.
std::size_t CZTChannelObject::FindMember(uint32_t memberId) const {
    const auto it = std::find_if(members_.begin(), members_.end(),
                                 [&](const CZTChannelMemberInfo& m) { return m.userNumber == memberId; });
    return std::size_t(it - members_.begin());
}

// Kinds 2 to 4 name what happened; kind 1 merely brings a new record, and what it means follows
// from comparing it with the stored one. If member 5 is listed and the record says not present, it
// is a leave of kind 3. An unknown member who is not present, or an unknown kind, changes nothing.
void CZTChannelObject::OnMemberEvent(uint32_t kind, const CZTChannelMemberInfo& member) {
    switch (kind) {
    case kChannelMemberChanged: {
        // Held from the search to the end of the handler it picks, so the list cannot change
        // between the decision and the update.
        const auto hold = delivery_.Hold();
        const std::size_t at = FindMember(member.userNumber);
        if (at == members_.size()) {
            if (Present(member)) MemberJoined(member);
        } else if (!Present(members_[at]) && Present(member)) {
            MemberJoined(member);
        } else if (Present(members_[at]) && !Present(member)) {
            MemberLeft(member, kChannelMemberLeft);
        } else {
            MemberChanged(member);
        }
        break;
    }
    case kChannelMemberEntered:
        MemberJoined(member);
        break;
    case kChannelMemberLeft:
    case kChannelMemberBanned:
        MemberLeft(member, kind);
        break;
    default:
        break;
    }
}

// Accepts a member who is present and not listed yet; a repeated join posts nothing, so the host
// does not see the same person enter twice. Together with the filter in OnMemberList this keeps
// absent members out of the lists.
void CZTChannelObject::MemberJoined(const CZTChannelMemberInfo& member) {
    if (!Present(member)) return;
    const auto hold = delivery_.Hold();
    if (FindMember(member.userNumber) != members_.size()) return;
    const CZTChatRoomMemberInfo roomMember = RoomForm(member);
    members_.push_back(member);
    roomMembers_.push_back(roomMember);
    // The own user is recognised by the number in the host's user key, so 0x0000000700010000
    // matches member 7. The own records are replaced first because EstablishedAsRoom sends what
    // they hold.
    if (member.userNumber == ChannelNumberFromUserKey(host_.OwnUserKey())) {
        ownMember_ = member;
        ownRoomMember_ = roomMember;
        // The host's main window learns first that the user is in the channel.
        host_.PostEvent(EstablishedAsRoom(), false);
    }
    // The true keeps this line for a window that registers later; the member event after it is
    // passed false and is not kept.
    PostRoomLine(delivery_, channelKey_, true, kLineEntered, member.szNickName.view());
    delivery_.PostOrQueue(std::make_unique<CZTCRChatRoomMemberEvent>(channelKey_, kRoomMemberEntered, roomMember),
                          false);
}

// Kind is 3 for a leave and 4 for a ban, and it picks the text line as well as the kind of the
// event. Someone who is not listed posts nothing, so a repeated leave is silent.
void CZTChannelObject::MemberLeft(const CZTChannelMemberInfo& member, uint32_t kind) {
    const auto hold = delivery_.Hold();
    const std::size_t at = FindMember(member.userNumber);
    if (at == members_.size()) return;
    // One index removes the entry from both lists; erasing from just one would shift every later
    // pair apart.
    members_.erase(members_.begin() + std::ptrdiff_t(at));
    roomMembers_.erase(roomMembers_.begin() + std::ptrdiff_t(at));
    const CZTChatRoomMemberInfo roomMember = RoomForm(member);
    // The own records outlive the list entry: they take the state the notification brought, so
    // later readers see the user as no longer present.
    if (member.userNumber == ownMember_.userNumber) {
        ownMember_ = member;
        ownRoomMember_ = roomMember;
    }
    PostRoomLine(delivery_, channelKey_, false, kind == kChannelMemberLeft ? kLineLeft : kLineBanned,
                 member.szNickName.view());
    // The room's kinds 3 and 4 are the channel's.
    delivery_.PostOrQueue(std::make_unique<CZTCRChatRoomMemberEvent>(channelKey_, kind, roomMember), false);
}

// The old nickname is still needed for the text line, so the comparison and the line come before
// the stored record is overwritten. The line is posted just for a new name, the change event in
// either case.
void CZTChannelObject::MemberChanged(const CZTChannelMemberInfo& member) {
    const auto hold = delivery_.Hold();
    const std::size_t at = FindMember(member.userNumber);
    if (at == members_.size()) return;
    // Ordinal: the platform has no comparison by the user's locale.
    if (members_[at].szNickName.view() != member.szNickName.view())
        PostRoomLine(delivery_, channelKey_, false, kLineNickname, members_[at].szNickName.view(),
                     member.szNickName.view());
    members_[at] = member;
    roomMembers_[at] = RoomForm(member);
    delivery_.PostOrQueue(
        std::make_unique<CZTCRChatRoomMemberEvent>(channelKey_, kRoomMemberChanged, roomMembers_[at]), false);
}

// Replaces both lists whole instead of merging, so members missing from the event are dropped
// without a leave line. The own member's records are not touched, even if the list names the own
// user.
void CZTChannelObject::OnMemberList(const CZTChannelMemberInfoListEvent& event) {
    std::vector<CZTChatRoomMemberInfo> list;
    {
        const auto hold = delivery_.Hold();
        members_.clear();
        roomMembers_.clear();
        for (const CZTChannelMemberInfo& member : event.members) {
            if (!Present(member)) continue;
            members_.push_back(member);
            roomMembers_.push_back(RoomForm(member));
        }
        // Copied so that the post can happen after the lock is released.
        list = roomMembers_;
    }
    delivery_.PostOrQueue(std::make_unique<CZTCRChatRoomMemberEvent>(event.uSerialKey, list), false);
}

// Writes the own member's name and virtual ID into the caller's request, over whatever sender the
// host put there. Then it sends once to the whole channel, or once to each recipient found in the
// list.
uint32_t CZTChannelObject::SendMessage(CZTCRSendChatMessageFunc& request) {
    // The two numbers a directed send needs, copied out so that the sends do not depend on the
    // member list, which may change meanwhile.
    struct Target {
        uint32_t memberId, secondNumber;
    };
    std::vector<Target> targets;
    uint32_t ownId = 0;
    {
        const auto hold = delivery_.Hold();
        request.message.uVirtualIDcode = ownMember_.uVirtualIDcode;
        request.message.szSenderName = ownMember_.szNickName.view();
        ownId = ownMember_.userNumber;
        // The first 0 ends the recipients, so keys after it are ignored: 5, 0, 8 reaches member 5
        // alone. Keys are compared by user number, and one without a listed member is skipped.
        for (const uint64_t key : request.recipients) {
            if (key == 0) break;
            for (const CZTChannelMemberInfo& m : members_)
                if (m.userNumber == ChannelNumberFromUserKey(key)) targets.push_back({m.userNumber, m.uVirtualIDcode});
        }
    }
    // Sent without the channel's lock.
    const CZTChannelMessage message(request.message, ownId);
    // With no recipient at all the message goes to everyone, and the service's result is handed
    // back as it is.
    if (request.recipients[0] == 0) {
        CZTCHSendChannelMessageFunc send(channelKey_, message);
        return host_.SendFuncToService(send, kObjectCallSliceMs);
    }
    if (targets.empty()) return 0;  // none of the recipients is in the channel
    for (const Target& target : targets) {
        CZTCHSendChannelMessageFunc send(channelKey_, message);
        // The two spare fields carry the target, its user number and its virtual ID; in the send
        // to the whole channel they stay as the message record set them.
        send.message.spare1 = target.memberId;
        send.message.spare2 = target.secondNumber;
        // The first failure ends the loop with 0, though the recipients before it have already
        // been sent the message.
        if (host_.SendFuncToService(send, kObjectCallSliceMs) == 0) return 0;
    }
    return 1;
}
