/*
 * Keeps a local copy of one chat room in step with the service, so that the host can read it
 * without a round trip. Events enter through OnEvent, which updates the stored description, own
 * member record or member list and passes notifications on through the delivery. Host calls enter
 * through OnFunc, which replies from that state or sends the call to the service. The two sides
 * share the state under the delivery's lock. Text lines come from comparing an event with the
 * stored values, so the comparison has to run before those are overwritten.
 */
#include "client/objects/chat_room_object.h"

#include <algorithm>
#include <memory>

#include "calls/chat_room.h"
#include "client/objects/chat_room_object_parts.h"
#include "client/objects/object_host.h"
#include "config/client_string.h"
#include "serial/events/chat_room_events.h"

namespace {

// Kinds of the room's member notification.
enum : uint32_t {
    kMembersWhole = 1,
    kMemberEntered = 2,
    kMemberLeft = 3,
    kMemberBanned = 4,
    kMemberChanged = 5,
};

// The room ended in the service: the host is not told.
constexpr uint32_t kRoomEndedError = 2;

// A stored value the service leaves unknown; no line compares against it.
constexpr uint32_t kUnknownSetting = 0xFFFFFFFF;

// Client string ids of the room's lines.
enum : uint32_t {
    kLinePublic = 11,
    kLinePrivate = 12,
    kLineVisibility = 21,
    kLineName = 22,
    kLineLevelLimit = 23,
    kLineCapacity = 24,
    kLineCapacityUnlimited = 25,
    kLineEntered = 31,
    kLineLeft = 32,
    kLineBanned = 33,
    kLineNickname = 34,
};

// An id without text gives an empty view. The view points at the manager's string and copies
// nothing, so use it at once rather than store it.
std::u16string_view ClientText(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

// The member list starts empty and fills from later member events. Nothing is announced to the
// host until BeginWaitForCallback runs.
CZTChatRoomObject::CZTChatRoomObject(ObjectHost& host, uint32_t roomKey, const CZTChatRoomInfoEx& room,
                                     const CZTChatRoomMemberInfo& ownMember)
    : host_(host), roomKey_(roomKey), delivery_(host), room_(room), ownMember_(ownMember) {}

CZTChatRoomObject::~CZTChatRoomObject() = default;

// The handled flag is set only once a case has finished, so an event whose code and type disagree,
// or whose handling throws, keeps the flag it came with.
void CZTChatRoomObject::OnEvent(CZTEvent* event) {
    if (!event) return;
    try {
        switch (EventCode(event->code)) {
        case CZTCRChatRoomErrorEvent::kCode:
            if (auto* e = dynamic_cast<CZTCRChatRoomErrorEvent*>(event)) {
                {
                    // Only the member list is emptied; the description and the own record can
                    // still be read after the error.
                    const auto hold = delivery_.Hold();
                    members_.clear();
                }
                if (e->error != kRoomEndedError) delivery_.PostCopy(*e);
                e->handled = 1;
            }
            break;
        case CZTCRChatRoomMemberEvent::kCode:
            if (auto* e = dynamic_cast<CZTCRChatRoomMemberEvent*>(event)) {
                OnMemberEvent(*e);
                e->handled = 1;
            }
            break;
        case CZTCRChatRoomMessageReceivedEvent::kCode:
            delivery_.PostCopy(*event);
            event->handled = 1;
            break;
        case CZTCRChatRoomCreatedExEvent::kCode:
            if (auto* e = dynamic_cast<CZTCRChatRoomCreatedExEvent*>(event)) {
                // Stored before the wait begins: the announcement carries only the key, and the
                // host may ask for the room as soon as it arrives.
                TakeState(e->room, e->member);
                // Restart 1 announces again and restamps the wait even when one is running; a
                // registered window still suppresses it.
                BeginWaitForCallback(1);
                e->handled = 1;
            }
            break;
        case CZTCRChatRoomEstablishedExEvent::kCode:
            if (auto* e = dynamic_cast<CZTCRChatRoomEstablishedExEvent*>(event)) {
                TakeState(e->room, e->member);
                // A room that is registered or waiting already is not announced again.
                BeginWaitForCallback(0);
                e->handled = 1;
            }
            break;
        case CZTCRChatRoomInfoExEvent::kCode:
            if (auto* e = dynamic_cast<CZTCRChatRoomInfoExEvent*>(event)) {
                OnDescriptionChange(*e);
                e->handled = 1;
            }
            break;
        default:
            break;  // the service's 0x9001, 0x9002 and 0x9005 among them: the room makes its own
        }
    } catch (...) {
        // Nothing leaves the event thread's callback; what was delivered stays delivered.
    }
}

int CZTChatRoomObject::OnFunc(CZTFunc* call) {
    if (!call) return 0;
    try {
        // The view only binds references here; the fields are read inside the call, after the lock
        // is taken.
        if (AnswerFromRoomView(*call, delivery_, RoomView{room_, ownMember_, members_})) return 1;
        switch (CallCode(call->code)) {
        case CZTCRCloseFunc::kCode:
            // The send's result goes into replyResult, while OnFunc returns 1 whatever that result
            // is.
            return AnswerHere(*call, Close());
        case CZTCRGetRoomInfoFunc::kCode:
            if (auto* c = dynamic_cast<CZTCRGetRoomInfoFunc*>(call)) {
                const auto hold = delivery_.Hold();
                c->room = room_;
                return AnswerHere(*call, 1);
            }
            break;
        case CZTCRChangeRoomInfoFunc::kCode:
        case CZTCRInviteUserFunc::kCode:
        case CZTCRBanUserFunc::kCode:
        case CZTCRSendChatMessageFunc::kCode:
            // Sent as it is (its request key is the room's), without the room's lock.
            return AnswerHere(*call, host_.SendFuncToService(*call, kObjectCallSliceMs));
        default:
            break;  // 0xB005 among them: the dispatcher sends it with the room key
        }
    } catch (...) {
        return 0;
    }
    // Reached when no case answered, so the caller gets back the flag the call arrived with.
    return int(call->handled);
}

void CZTChatRoomObject::BeginWaitForCallback(int restart) { BeginRoomWait(delivery_, host_, roomKey_, restart); }

uint32_t CZTChatRoomObject::Close() { return CloseRoom<CZTCRCloseFunc>(delivery_, host_, roomKey_); }

CZTChatRoomInfoEx CZTChatRoomObject::description() const {
    const auto hold = delivery_.Hold();
    return room_;
}

CZTChatRoomMemberInfo CZTChatRoomObject::ownMember() const {
    const auto hold = delivery_.Hold();
    return ownMember_;
}

std::vector<CZTChatRoomMemberInfo> CZTChatRoomObject::memberList() const {
    const auto hold = delivery_.Hold();
    return members_;
}

void CZTChatRoomObject::TakeState(const CZTChatRoomInfoEx& room, const CZTChatRoomMemberInfo& ownMember) {
    // One hold covers both records, so no locked read falls between the two assignments.
    const auto hold = delivery_.Hold();
    room_ = room;
    ownMember_ = ownMember;
}

void CZTChatRoomObject::OnMemberEvent(const CZTCRChatRoomMemberEvent& event) {
    const auto hold = delivery_.Hold();
    const CZTChatRoomMemberInfo& member = event.firstMember;
    switch (event.kind) {
    case kMembersWhole:
        members_ = event.members;
        // The host fetches the list itself; kept even before a window is registered.
        delivery_.PostOrQueue(std::make_unique<CZTCRChatRoomMemberEvent>(roomKey_), true);
        break;
    case kMemberEntered:
        // Forced, unlike the lines for leaving, a ban or a new nickname, so it is kept even before
        // a window is registered.
        PostRoomLine(delivery_, roomKey_, true, kLineEntered, member.szNickName.view());
        members_.push_back(member);
        if (member.userKey == host_.OwnUserKey()) ownMember_ = member;
        delivery_.PostCopy(event);
        break;
    case kMemberLeft:
    case kMemberBanned:
        PostRoomLine(delivery_, roomKey_, false, event.kind == kMemberLeft ? kLineLeft : kLineBanned,
                     member.szNickName.view());
        // Every entry with this key goes, so a key that entered twice leaves nothing behind; an
        // unknown key removes nothing.
        std::erase_if(members_, [&](const CZTChatRoomMemberInfo& m) { return m.userKey == member.userKey; });
        delivery_.PostCopy(event);
        break;
    case kMemberChanged:
        // The line shows the old nickname beside the new one, so it is posted before the entry is
        // overwritten. A key not in the list makes no line, yet the event is still passed on.
        for (CZTChatRoomMemberInfo& entry : members_) {
            if (entry.userKey != member.userKey) continue;
            if (entry.szNickName.view() != member.szNickName.view())
                PostRoomLine(delivery_, roomKey_, false, kLineNickname, entry.szNickName.view(),
                             member.szNickName.view());
            entry = member;
        }
        delivery_.PostCopy(event);
        break;
    default:
        break;
    }
}

void CZTChatRoomObject::OnDescriptionChange(const CZTCRChatRoomInfoExEvent& event) {
    const auto hold = delivery_.Hold();
    const CZTChatRoomInfoEx& next = event.room;
    // An empty stored name counts as not known yet, so filling it in makes no line.
    if (!room_.roomName.view().empty() && room_.roomName.view() != next.roomName.view())
        PostRoomLine(delivery_, roomKey_, false, kLineName, next.roomName.view());
    // The line shows a level's name, not its number: going from 3 to 5 looks up level 5 in the new
    // table, and without such an entry no line appears. A stored limit of 0 makes none either.
    if (room_.levelLimit != 0 && room_.levelLimit != next.levelLimit) {
        for (const CZTGuildMemberLevelInfo& level : next.levels)
            if (level.level == next.levelLimit)
                PostRoomLine(delivery_, roomKey_, false, kLineLevelLimit, level.levelName.view());
    }
    // Going from 20 to 50 posts the capacity line with 50; going from 20 to 0 posts the unlimited
    // line, which takes no number.
    if (room_.capacity != kUnknownSetting && room_.capacity != next.capacity) {
        if (next.capacity == 0)
            PostRoomLine(delivery_, roomKey_, false, kLineCapacityUnlimited);
        else
            PostRoomLine(delivery_, roomKey_, false, kLineCapacity, next.capacity);
    }
    // Worked out before room_ is replaced, after which both owners would be equal.
    const bool masterChanged = room_.owner != 0 && room_.owner != next.owner;
    // XOR leaves the bits that differ and the mask keeps the public one, so a change in other
    // flags alone makes no line.
    if (room_.roomFlags != kUnknownSetting && ((room_.roomFlags ^ next.roomFlags) & kRoomFlagPublic) != 0) {
        PostRoomLine(delivery_, roomKey_, false, kLineVisibility,
                     ClientText((next.roomFlags & kRoomFlagPublic) != 0 ? kLinePublic : kLinePrivate));
    }
    room_ = next;  // the own member record stays as it is
    delivery_.PostCopy(event);
    delivery_.PostOrQueue(std::make_unique<CZTCRChatRoomInfoEvent>(event.uSerialKey, next, event.member), false);
    // Carries only the key, like the whole-list notification, but is not forced.
    if (masterChanged) delivery_.PostOrQueue(std::make_unique<CZTCRChatRoomMemberEvent>(roomKey_), false);
}
