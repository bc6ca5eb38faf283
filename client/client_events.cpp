// The client object's event side: routing what the service offers, and the host's windows.
#include <array>

#include "client/client_object.h"
#include "client/held_posts.h"
#include "client/note_text.h"
#include "client/refusal_line.h"
#include "config/log_report_manager.h"
#include "client/objects/channel_object.h"
#include "client/objects/chat_room_object.h"
#include "client/objects/session_object.h"
#include "platform/host_window.h"
#include "serial/event.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/connection_events.h"
#include "serial/events/friend_events.h"
#include "serial/events/message_events.h"
#include "serial/events/report_events.h"
#include "serial/events/session_events.h"
#include "serial/simple_stream.h"
#include "client/settings_calls.h"
#include "calls/settings.h"

namespace {

// Turns incoming events into changes of the client object's state, calls on a room, session or
// channel object, or messages posted to the host's registered windows. OnEvent is the way in: the
// top hex digit of the code sends an event to RouteToObject, otherwise the case for its exact code
// decides, often after a test of the host's flags or the foreground rule. What the host is to hear
// goes through ForwardEvent, which encodes the event once and has PostToWindow make a separate
// copy per window. The window list, the friend-request queue, the reset tick and the guild map are
// shared under stateMutex_.
constexpr uint32_t kRequestNewFriendEvent = 0x1005;
constexpr uint32_t kFriendRequestFlag = 0x8;
// The same bit opens note kinds 1 and 8 in NoteWanted, so a host that sets it gets those notes as
// well as refresh events of kind 4 and 5.
constexpr uint32_t kRefreshFlag = 0x20;
constexpr uint32_t kCustomNotifyFlag = 0x8000;
constexpr uint32_t kAttendanceFlag = 0x10000;
constexpr uint32_t kReloginOffMessage = 7;
// Exempt from the foreground rule in DeliverNote, but NoteWanted still holds its kind 2 notes back
// until it is the last reader.
constexpr uint32_t kPlugHost = 0x10001;
// Skips the foreground rule in DeliverNote, yet NoteWanted and its flags still apply first.
constexpr uint32_t kAlwaysShowsNotes = 0x12101;
// Compared with a note's type; kReloginOffMessage has the same number but is compared with a
// server message's messageType.
constexpr uint32_t kClanNoteKind = 7;
constexpr uint32_t kClanNoteSubKindOwn = 5;

// Whether the host wants a note of this kind (the note's game matters for kind 2 only).
bool NoteWanted(uint32_t kind, uint32_t subKind, uint32_t noteGame, uint32_t flags, uint32_t clientGame,
                uint32_t receiversLeft) {
    // Each masked result turns into true when the bit is set. A kind outside 1 to 8 is refused
    // even when every flag is on.
    switch (kind) {
        case 1:
        case 8: return flags & 0x20;
        case 2:
            if (!(flags & 0x40)) return false;
            // The plug host shows every game's notes, as the last reader, after the games had theirs.
            return clientGame == kPlugHost ? receiversLeft == 1 : noteGame == clientGame;
        case 3: return flags & 0x80;
        case 4: return flags & 0x200;
        case 5: return flags & 0x400;
        case 6: return flags & 0x800;
        // The two clan bits don't overlap: sub-kind 5 looks at 0x4000 alone and every other
        // sub-kind at 0x2000 alone, so a host wanting both must set both.
        case kClanNoteKind: return flags & (subKind == kClanNoteSubKindOwn ? 0x4000 : 0x2000);
        default: return false;
    }
}

// The note text as the host reads it: the service's escapes undone, a clan note's data cut off.
template <uint32_t N>
void UnescapeNoteMessage(CZTFixedString<N>& message, uint32_t kind) {
    // Escapes are undone first, so the marker is looked for in the readable text. When it is
    // absent, find gives npos and substr keeps the whole text.
    std::u16string text = UnescapeNoteText(message.view());
    if (kind == kClanNoteKind) text = text.substr(0, text.find(kClanInfoMarker));
    message.Assign(text);
}

// The invitation flag of each session kind (1 chat, 3 file, 4 whiteboard).
uint32_t InviteFlag(uint32_t sessionType) {
    // The bits don't follow from the type by a shift: type 3 has 0x2, not 0x4. A result of 0 means
    // no such invitation, which the 0x100B case tests before it masks the flags.
    switch (sessionType) {
        case 1: return 0x1;
        case 3: return 0x2;
        case 4: return 0x4;
        default: return 0;
    }
}

// The event as its class when it is of the class E, else null.
template <class E>
E* As(CZTEvent& event) {
    // Both tests must hold: a bare CZTEvent that merely carries the right code gives null too, so
    // callers can use the fields of a non-null result.
    return event.code == uint32_t(E::kCode) ? dynamic_cast<E*>(&event) : nullptr;
}

}  // namespace

void CZTClientObject::RouteToObject(CZTEvent& event, uint32_t receiversLeft) {
    // The key picks the object within its group. An event for an unknown key creates the object if
    // it carries the full record, and is dropped if it doesn't.
    const uint32_t key = event.GetSerialKey();
    switch (event.code & 0xF000) {
        case 0x9000: {
            auto room = objects_.FindRoom(key);
            // Generic so that one lambda serves several event classes; a null argument means the
            // event is of another class, and the room stays empty for the next try.
            const auto make = [&](auto* e) { return e ? CreateChatRoom(key, e->room, e->member) : nullptr; };
            if (!room) room = make(As<CZTCRChatRoomCreatedExEvent>(event));
            if (!room) room = make(As<CZTCRChatRoomEstablishedExEvent>(event));
            if (!room) room = make(As<CZTCRChatRoomInfoExEvent>(event));
            // The event that has just created the room is handed to it as well, so the room
            // handles its own creation event like any later one.
            if (room) room->OnEvent(&event);
            break;
        }
        case 0xA000: {
            auto session = objects_.FindSession(key);
            const auto make = [&](auto* e) {
                return e ? CreateSession(key, e->session, e->members, receiversLeft) : nullptr;
            };
            if (!session) session = make(As<CZTGSSessionCreatedEvent>(event));
            if (!session) session = make(As<CZTGSSessionInfoEvent>(event));
            if (session) session->OnEvent(&event);
            break;
        }
        case 0xC000: {
            auto channel = objects_.FindChannel(key);
            const auto make = [&](auto* e) { return e ? CreateChannel(key, e->channel, e->member) : nullptr; };
            if (!channel) channel = make(As<CZTChannelCreatedEvent>(event));
            if (!channel) channel = make(As<CZTChannelInfoEvent>(event));
            if (channel) channel->OnEvent(&event);
            break;
        }
        default: break;
    }
}

bool CZTClientObject::PostToWindow(uint32_t window, uint32_t message, uint32_t code, const uint8_t* frame,
                                   uint32_t size) {
    // A fresh block for each call keeps two windows from sharing one, since each receiver frees
    // the block it was sent. The address travels as the last message parameter.
    uint8_t* block = handedOut_.Copy(frame, size);
    if (!block) return false;
    // A failed post leaves the block recorded: the host could still hold a message naming it.
    return HeldPosts::Post(window, message, code, intptr_t(reinterpret_cast<uintptr_t>(block)));
}

void CZTClientObject::ForwardEvent(const CZTEvent& event, bool broadcast) {
    CZTSimpleStream stream;
    // An event that can't be encoded is dropped here, before any window or the queue sees it.
    if (event.Encode(stream) != 1) return;
    const uint8_t* frame = stream.GetFrame();
    const uint32_t size = stream.GetFrameSize();
    if (!frame) return;
    // Held while posting, so a registration or reset on another thread can't change the list under
    // the loop.
    const std::lock_guard hold(stateMutex_);
    // With no window registered, a friend request alone is kept for RegisterCallback; every other
    // event is lost.
    if (windows_.empty()) {
        if (event.code == kRequestNewFriendEvent) {
            try {
                queue_.push_back({event.code, std::vector<uint8_t>(frame, frame + size)});
            } catch (...) {
            }
        }
        return;
    }
    for (const auto& [window, message] : windows_) {
        PostToWindow(window, message, event.code, frame, size);
        // Without broadcast only the window at the front of the list, the earliest registration
        // still present, gets the message.
        if (!broadcast) break;
    }
}

void CZTClientObject::RegisterCallback(uint32_t window, uint32_t message) {
    const std::lock_guard hold(stateMutex_);
    windows_.emplace_back(window, message);
    // Unsigned subtraction stays right when the tick counter wraps: a reset at 0xFFFFFFF0 and a
    // registration at 0x10 are 0x20, or 32 ms, apart.
    const bool fresh = uint32_t(tick_() - resetTick_) < timing_.replayWindowMs;
    for (const Queued& queued : queue_) {
        if (fresh) PostToWindow(window, message, queued.code, queued.frame.data(), uint32_t(queued.frame.size()));
    }
    // Emptied even when the requests were too old to post, so the first registration settles their
    // fate and none turns up at a later one.
    queue_.clear();
}

void CZTClientObject::ResetCallback(uint32_t window) {
    const std::lock_guard hold(stateMutex_);
    if (window == 0) windows_.clear();
    else std::erase_if(windows_, [&](const auto& pair) { return pair.first == window; });
    // Restarts the replay period on each call, even if just one window was removed. Queued
    // requests stay where they are.
    resetTick_ = tick_();
}

std::size_t CZTClientObject::queuedEvents() const {
    const std::lock_guard hold(stateMutex_);
    return queue_.size();
}

bool CZTClientObject::Deliverable(uint32_t receiversLeft) const {
    // The count includes this library, so 1 means nobody reads after it; the last reader takes the
    // event even in the background, or nobody would show it.
    return plat::ForegroundWindowIsOurs() || receiversLeft <= 1;
}

int CZTClientObject::OnEvent(CZTEvent& event, uint32_t receiversLeft) {
    // The objects read how many libraries, this one included, had still to read it.
    event.SetCallerValue(receiversLeft);
    switch (event.code & 0xF000) {
        case 0x9000:
        case 0xA000:
        case 0xC000:
            // The attendance (0xB001) and log-report (0xD001) events are the client's own.
            RouteToObject(event, receiversLeft);
            return int(event.propagate);
        default: break;
    }
    // Read once, so one event is judged by one set of flags even if they change meanwhile.
    const uint32_t flags = flags_.load();
    // Leaves propagate alone: the libraries after this one still get the event for their own
    // windows.
    auto toAll = [&] {
        ForwardEvent(event, true);
        event.handled = 1;
    };
    // The foreground rule: shown once, by the library whose window is in front or by the last reader.
    auto toForeground = [&] {
        // Nothing on the event is touched when the rule fails, so the next reader can still take
        // it.
        if (!Deliverable(receiversLeft)) return;
        ForwardEvent(event, false);
        event.propagate = 0;
        event.handled = 1;
    };
    // The static_casts below rely on the event being of the class that belongs to its code.
    switch (event.code) {
        case 0x1001: {
            const int32_t value = static_cast<CZTMessengerReplyEvent&>(event).nResultCode;
            reloginCount_.store(0);
            // Both 0 and 1 count as logged in. Unlike a refusal, a success isn't forwarded from
            // here.
            if (value == 0 || value == 1) {
                // Posted by the refresh pass once the cached lists are fresh.
                loginReplied_.store(true);
                loginReply_.store(uint32_t(value));
                loggedIn_.store(true);
                // The messenger is online on this client's service, whoever asked for it.
                if (CurrentLink()) {
                    attached_.store(true);
                    loginAttached_.store(true);
                }
            } else {
                // The refusal's code tells the host why (the login server's result, or -99 for no
                // server reached); the end of the attachment (0x1002) follows.
                quorlink::TellFailedLogin(value);
                ForwardEvent(event, true);
                // Comes after the forward so the window learns the cause before the end. It also
                // clears the attachment, which keeps the following 0x1002 from ending it again
                // with another reason.
                EndAttachment(2);
            }
            event.handled = 1;
            break;
        }
        case 0x1002:
            messengerClosed_.store(true);
            // A close after the attachment ended already (a refused login) is not a second end.
            if (attached_.load()) EndAttachment(static_cast<CZTMsgConnectionClosedEvent&>(event).reason);
            event.handled = 1;
            break;
        case 0x1003: {
            const uint32_t kind = static_cast<CZTRefreshEvent&>(event).kind;
            // Kinds 1, 2 and 3 become bits 0x1, 0x2 and 0x4; kind 4 of event 0x1009 adds 0x8 to
            // the same set. The host isn't told here, the lists are only marked stale.
            if (kind >= 1 && kind <= 3) staleFlags_.fetch_or(1u << (kind - 1));
            else if ((kind == 4 || kind == 5) && (flags & kRefreshFlag)) ForwardEvent(event, true);
            event.handled = 1;
            break;
        }
        case 0x1004: event.handled = 1; break;
        case 0x1005:
            if (flags & kFriendRequestFlag) toForeground();
            break;
        case 0x1006:
            if (static_cast<CZTServerMessageEvent&>(event).message.messageType == kReloginOffMessage) {
                autoRelogin_.store(false);
                event.handled = 1;
            } else {
                toForeground();
            }
            break;
        case 0x1007: toForeground(); break;
        case 0x1009:
            if (static_cast<CZTRefreshMessageEvent&>(event).kind == 4) staleFlags_.fetch_or(1u << 3);
            else ForwardEvent(event, true);
            event.handled = 1;
            break;
        case 0x100B: {
            const auto& invite = static_cast<CZTInviteVirtualUserEvent&>(event);
            const uint32_t flag = InviteFlag(invite.sessionType);
            // A non-zero return value means an earlier reader took the invitation. As propagate
            // stays as it was, this value is what keeps it from being shown twice.
            if (flag && (flags & flag) && event.GetReturnValue() == 0 && Deliverable(receiversLeft)) {
                ForwardEvent(event, false);
                event.SetReturnValue(1);  // taken: the readers after this one see it so
                event.handled = 1;
            }
            break;
        }
        case 0x100E: {
            // The cache's listener posts the host's 0x1010 for each friend record the change touches.
            const auto& changed = static_cast<CZTRealFriendInfoChangedEvent&>(event);
            // An avatar change alone gets through as well; the list is then called with a change
            // flag of 0 and the new friendInfo.
            if (changed.uChangeFlag != 0 || changed.avatarFlag != 0)
                friendCache_.With([&](CZTCateFriendDllObject& list) {
                    list.ApplyRealFriendChange(changed.uChangeFlag, changed.friendInfo);
                });
            break;
        }
        case 0x100F: {
            const auto& changed = static_cast<CZTVirtualFriendInfoChangedEvent&>(event);
            if (changed.uChangeFlag != 0)
                friendCache_.With([&](CZTCateFriendDllObject& list) {
                    list.ApplyVirtualFriendChange(changed.uChangeFlag, changed.friendInfo);
                });
            break;
        }
        case 0x100A:
        case 0x100C:
        case 0x1011:
        case 0x1013: toAll(); break;
        case 0x1014:
            if (flags & kCustomNotifyFlag) toAll();
            break;
        case 0xB001:
            if (flags & kAttendanceFlag) {
                const auto& attendance = static_cast<CZTAttendanceEventEvent&>(event);
                // Attendance for other game codes is forwarded but leaves the stored answer as it
                // was.
                if (attendance.uGameCode == 0x10000) attendance_.store(attendance.answerFlag != 0);
                toAll();
            }
            break;
        case 0x1008: {
            const CZTNoteInfo& note = static_cast<CZTNoteInstantMsgEvent&>(event).note;
            if (NoteWanted(note.type, note.subType, note.senderGameCode, flags, gameCode_.load(), receiversLeft))
                DeliverNote(event, receiversLeft);
            break;
        }
        case 0x1016: {
            CZTNoteInfo2& note = static_cast<CZTNoteInfoEvent&>(event).note;
            // A note without recipients counts as game 0, so as kind 2 it fits only a client whose
            // own game code is 0, or the plug host.
            const uint32_t noteGame = note.recipients.empty() ? 0 : note.recipients.front().gameCode;
            if (!NoteWanted(note.type, note.subType, noteGame, flags, gameCode_.load(), receiversLeft)) break;
            // Changes the note inside the event, and has to come before DeliverNote because
            // ForwardEvent encodes the event as it then stands.
            UnescapeNoteMessage(note.message, note.type);
            DeliverNote(event, receiversLeft);
            break;
        }
        case 0x1012: {
            const CZTGuildOnlineInfoEx& guild = static_cast<CZTGuildOnlineInfoExEvent&>(event).guild;
            {
                // The inner scope releases stateMutex_ before toAll, as ForwardEvent locks it
                // again.
                const std::lock_guard hold(stateMutex_);
                guildOnline_.insert_or_assign(guild.guildKey, guild);
            }
            toAll();
            // The same guild a second time in the older event form, after the extended one, so
            // each window gets two messages per update.
            ForwardEvent(CZTGuildOnlineInfoEvent(guild), true);
            break;
        }
        case 0xD001:
            CLogReportManager::GetInstance()->DumpLog(static_cast<CZTLogReportSyncEvent&>(event).logId);
            toAll();
            break;
        default: break;
    }
    return int(event.propagate);
}

void CZTClientObject::DeliverNote(CZTEvent& event, uint32_t receiversLeft) {
    const uint32_t game = gameCode_.load();
    if (game != kPlugHost && game != kAlwaysShowsNotes && !Deliverable(receiversLeft)) return;
    ForwardEvent(event, false);
    event.propagate = 0;
    event.handled = 1;
}

std::optional<CZTGuildOnlineInfoEx> CZTClientObject::GuildOnline(uint64_t guildKey) const {
    const std::lock_guard hold(stateMutex_);
    const auto found = guildOnline_.find(guildKey);
    // The record is returned as a copy, so the caller can read it after the lock is gone while a
    // newer event replaces the stored one.
    if (found == guildOnline_.end()) return std::nullopt;
    return found->second;
}

void CZTClientObject::OnLogReportSync(uint16_t logId) {
    CLogReportManager::GetInstance()->DumpLog(logId);
    ForwardEvent(CZTLogReportSyncEvent(logId), true);
    // Only a sync asked for on this side makes this call; one that arrives as event 0xD001 stops
    // after the dump and the broadcast.
    CZTLogReportSyncFunc sync(logId);
    AnswerCall(*this, sync);
}
