/*
 * Turns an encoded notification frame into a typed event and routes it to one of the virtual
 * handlers through a table built at compile time. OnEvent limits the frame to its stated length,
 * Decode builds the event, UpdateCache applies its effect on the client object, and DispatchEvent
 * looks up the code and makes the call. The cache comes before the handler, so a handler that
 * reads the client object finds it already updated. Giving the frame back is the last step and
 * lies outside the try block, so neither a failed decode nor a throwing handler skips it.
 */
#include "gameapi/event_handler.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "gameapi/client_object.h"
#include "gameapi/manager.h"
#include "serial/events/connection_events.h"
#include "serial/events/event_factory.h"
#include "serial/simple_stream.h"

namespace {

// One entry of the dispatch table: the code comes from the handler's event class, so a handler can
// only ever receive the class the factory made for that code.
struct Slot {
    uint32_t code;
    // Takes base references, so handlers with different event parameter types fit in one array.
    void (*deliver)(CZTEventHandler&, CZTEvent&);
};

// Left undefined on purpose: a table entry that is not a void member function of CZTEventHandler
// taking one event pointer fails to compile.
template <auto Handler>
struct SlotOf;
template <class E, void (CZTEventHandler::*Handler)(E*)>
struct SlotOf<Handler> {
    // The downcast holds because DispatchEvent picks the slot by event.code, which is E::kCode
    // here. Calling through a pointer to a virtual member reaches the game's override.
    static void Deliver(CZTEventHandler& handler, CZTEvent& event) { (handler.*Handler)(static_cast<E*>(&event)); }
    static constexpr Slot kSlot{uint32_t(E::kCode), &Deliver};
};

template <auto... Handlers>
constexpr std::array<Slot, sizeof...(Handlers)> kDispatchTable{SlotOf<Handlers>::kSlot...};

// Handler n is at index n - 1.
constexpr auto kSlots = kDispatchTable<
    &CZTEventHandler::OnMessengerReply, &CZTEventHandler::OnAuthConnectionClosed,
    &CZTEventHandler::OnAuthSecondaryConnectionClosed, &CZTEventHandler::OnMsgConnectionClosed,
    &CZTEventHandler::OnRefresh, &CZTEventHandler::OnSpecial, &CZTEventHandler::OnRequestNewFriend,
    &CZTEventHandler::OnServerMessage, &CZTEventHandler::OnCustomMessage, &CZTEventHandler::OnNoteInstantMsg,
    &CZTEventHandler::OnRefreshMessage, &CZTEventHandler::OnFindUserReply, &CZTEventHandler::OnInviteVirtualUser,
    &CZTEventHandler::OnUserInfo, &CZTEventHandler::OnGuildOnlineInfoEx, &CZTEventHandler::OnGuildChatMessage,
    &CZTEventHandler::OnFriendInfoChanged, &CZTEventHandler::OnNotify, &CZTEventHandler::OnCustomNotify,
    &CZTEventHandler::OnNoteInfo, &CZTEventHandler::OnAttendanceEvent, &CZTEventHandler::OnLogReportSync,
    &CZTEventHandler::OnChatRoomCreatedEx, &CZTEventHandler::OnChatRoomEstablishedEx,
    &CZTEventHandler::OnChatRoomError, &CZTEventHandler::OnChatRoomMember, &CZTEventHandler::OnChatRoomInfoEx,
    &CZTEventHandler::OnChatRoomMessageReceived, &CZTEventHandler::OnSessionCreated,
    &CZTEventHandler::OnSessionEstablished, &CZTEventHandler::OnSessionFailed, &CZTEventHandler::OnSessionClosed,
    &CZTEventHandler::OnSessionInfoChanged, &CZTEventHandler::OnNewMemberJoined, &CZTEventHandler::OnMemberLeaved,
    &CZTEventHandler::OnMemberInfoChanged, &CZTEventHandler::OnChatMessageReceived,
    &CZTEventHandler::OnFileUploadEventReceived, &CZTEventHandler::OnFileDownloadEventReceived,
    &CZTEventHandler::OnWhiteBoardMsgReceived, &CZTEventHandler::OnWhiteBoardAckReceived>;
// A dropped or extra entry would shift the numbers HandlerOf returns, so the count is pinned here.
static_assert(kSlots.size() == 41);

// FindSlot stops at the first match, so with a repeated code the later handler would never be
// called.
constexpr bool UniqueCodes() {
    for (size_t i = 0; i < kSlots.size(); ++i)
        for (size_t j = i + 1; j < kSlots.size(); ++j)
            if (kSlots[i].code == kSlots[j].code) return false;
    return true;
}
static_assert(UniqueCodes(), "two handlers take the event of one code");

// The result points into the static table, which lets HandlerOf turn it into an index by
// subtraction.
const Slot* FindSlot(uint32_t code) {
    for (const Slot& slot : kSlots)
        if (slot.code == code) return &slot;
    return nullptr;
}

// The cache effect of a decoded notification.
void UpdateCache(const CZTEvent& event) {
    CZTCOClientObject* client = CZTCOClientObject::GetInstance();
    // Without a client object only the cache step is skipped; the handler still runs.
    if (!client) return;
    switch (event.code) {
        case uint32_t(CZTMessengerReplyEvent::kCode): {
            const int32_t reply = static_cast<const CZTMessengerReplyEvent&>(event).nResultCode;
            // Other result codes leave the cached record as it was.
            if (reply == 0 || reply == 1) client->GetMyInfo();
            break;
        }
        case uint32_t(CZTRefreshEvent::kCode):
            if (static_cast<const CZTRefreshEvent&>(event).kind == 1) client->GetMyInfo();
            break;
        case uint32_t(CZTGuildOnlineInfoExEvent::kCode):
            client->UpdateGuildOnlineInfo(static_cast<const CZTGuildOnlineInfoExEvent&>(event).guild);
            break;
        case uint32_t(CZTMsgConnectionClosedEvent::kCode):
            client->ClearGuildOnlineInfoList();
            client->GetMyInfo();
            break;
        case uint32_t(CZTAuthConnectionClosedEvent::kCode):
            client->ResetCache();
            break;
        default:
            break;
    }
}

DecodedEvent Decode(uint32_t eventCode, const void* frame, size_t size) {
    // The lost secondary session is raised by the client library alone, so the factory does not
    // make it; a game still hears of it.
    if (eventCode != uint32_t(CZTAuthSecondaryConnectionClosedEvent::kCode))
        return DecodeEventFrame(EventCode(eventCode), frame, size);
    DecodedEvent decoded;
    decoded.event = std::make_unique<CZTAuthSecondaryConnectionClosedEvent>();
    CZTSimpleStream in;
    // The event's own Decode runs only once the stream has taken the frame. The event is non-null
    // even when this fails, so callers must test accepted as well.
    decoded.accepted = in.SetFrame(frame, size, true) == 1 && decoded.event->Decode(in) == 1;
    return decoded;
}

}  // namespace

int CZTEventHandler::HandlerOf(uint32_t eventCode) {
    const Slot* slot = FindSlot(eventCode);
    // For example, 0x1003 sits at index 4 and gives 5.
    return slot ? int(slot - kSlots.data()) + 1 : 0;
}

void CZTEventHandler::DispatchEvent(CZTEvent* event) {
    if (!event) return;
    const Slot* slot = FindSlot(event->code);
    if (!slot) return;
    slot->deliver(*this, *event);
    // Set only after the handler returns, so a handler that throws leaves the event unmarked.
    event->handled = 1;
}

// With SIZE_MAX as the bound, the length stated in the frame's header decides alone.
int CZTEventHandler::OnEvent(uint32_t eventCode, void* frame) { return OnEvent(eventCode, frame, SIZE_MAX); }

int CZTEventHandler::OnEvent(uint32_t eventCode, void* frame, size_t frameSize) {
    if (frame && frameSize >= CZTSimpleStream::kFrameOverhead) {
        try {
            // A notification frame carries its length in its own header; the caller may bound it too.
            uint32_t payloadSize = 0;
            // Copied bytewise, since the frame pointer has no guaranteed alignment for a uint32_t.
            std::memcpy(&payloadSize, static_cast<const uint8_t*>(frame) + 4, sizeof payloadSize);
            const size_t stated = size_t(payloadSize) + CZTSimpleStream::kFrameOverhead;
            // The smaller bound wins: a frame stating 17 bytes in all, passed with a frameSize of
            // 13, is decoded as 13.
            DecodedEvent decoded = Decode(eventCode, frame, std::min(stated, frameSize));
            if (decoded.event && decoded.accepted) {
                UpdateCache(*decoded.event);
                DispatchEvent(decoded.event.get());
            }
        } catch (...) {
            // A handler's exception ends its event here; the frame still goes back below.
        }
    }
    CZTManager* manager = CZTManager::GetInstance();
    return manager ? manager->MemoryFree(frame) : 0;
}
