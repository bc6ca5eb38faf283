// The client object's room, channel and session objects: making them, finding them, closing them.
#include <algorithm>

#include "calls/general_session.h"
#include "calls/session_keys.h"
#include "calls/session_kinds.h"
#include "client/client_object.h"
#include "client/objects/channel_object.h"
#include "client/objects/chat_room_object.h"
#include "client/objects/session_object.h"
#include "platform/process.h"
#include "serial/events/session_events.h"
#include "serial/records/friend.h"

namespace {

// Both halves must agree: the same virtual id code under another game code is a different
// identity.
bool SameIdentity(uint32_t gameCode, uint32_t virtualIdCode, const CZTVirtualUserKey& key) {
    return gameCode == key.uGameCode && virtualIdCode == key.uVirtualIDcode;
}

}  // namespace

// Builds the object first and then offers it to the map, whose answer decides which object all
// callers share. Null comes back when no object can be made for the record, as for a session type
// that has none.
std::shared_ptr<CZTSessionObject> CZTClientObject::CreateSession(uint32_t key, const CZTSessionInfo& record,
                                                                 const std::vector<CZTSessionMemberInfo>& members,
                                                                 uint32_t callerValue) {
    std::shared_ptr<CZTSessionObject> made = CreateSessionObject(objectHost_, key, record);
    if (!made) return nullptr;
    std::shared_ptr<CZTSessionObject> stored = objects_.AddSession(key, made);
    // One that another thread stored first keeps its own state.
    if (stored != made) return stored;
    // With two or more members the session already stands, so the new object is told by an
    // established event, which brings it the member list. With fewer, the object starts with an
    // empty list.
    if (members.size() >= 2) {
        CZTGSSessionEstablishedEvent established(key, record, members, 1);
        established.SetCallerValue(callerValue);
        made->OnEvent(&established);
    }
    return made;
}

std::shared_ptr<CZTChatRoomObject> CZTClientObject::CreateChatRoom(uint32_t key, const CZTChatRoomInfoEx& room,
                                                                   const CZTChatRoomMemberInfo& member) {
    // Another client process of the domain asked for it: its library holds the object.
    if (room.ownerProcess != plat::CurrentProcessId()) return nullptr;
    // As with sessions, the caller gets the map's answer, not necessarily the object built on this
    // line.
    return objects_.AddRoom(key, std::make_shared<CZTChatRoomObject>(objectHost_, key, room, member));
}

std::shared_ptr<CZTChannelObject> CZTClientObject::CreateChannel(uint32_t key, const CZTClientChannelInfo& channel,
                                                                 const CZTChannelMemberInfo& member) {
    // Only the process named as owner makes a channel object; in any other the result is null.
    if (channel.ownerProcess != plat::CurrentProcessId()) return nullptr;
    return objects_.AddChannel(key, std::make_shared<CZTChannelObject>(objectHost_, key, channel, member));
}

// Looks in the maps first, so the service is asked only about an unknown key. CreateSession then
// settles the case that another thread stored the same session while this call was out.
std::shared_ptr<CZTSessionObject> CZTClientObject::FindOrCreateSession(uint32_t key) {
    if (auto session = objects_.FindSession(key)) return session;
    CZTGSGetSessionInfoFunc info(key);
    // Without a successful reply there is no record to build a session from.
    if (SendFuncToService(info, timing_.sliceMs) == 0) return nullptr;
    std::shared_ptr<CZTSessionObject> session = CreateSession(key, info.session, info.members, 0);
    // A whiteboard also gets the call for its associated key. The result is not looked at: the
    // session is returned either way.
    if (session && session->sessionType() == kSessionTypeWhiteboard) {
        CZTWSGetAssocSerialKeyFunc associated(key);
        session->OnFunc(&associated);
    }
    return session;
}

// Finds an open session by type and peer alone: friend oid, game code and virtual id code must all
// match, and the first match wins. The own identity is not compared here.
std::shared_ptr<CZTSessionObject> CZTClientObject::FindSessionByTarget(uint32_t type, const CZTPeerKey& target) const {
    for (auto& session : objects_.Sessions()) {
        if (session->closed() || session->sessionType() != type) continue;
        const CZTSessionInfo record = session->record();
        if (record.wideValue2 == target.oidFriend && record.value3 == target.uGameCode &&
            record.value4 == target.uVirtualIDcode)
            return session;
    }
    return nullptr;
}

// Compares the own identity as well, held in the record's uGameCode and uVirtualIDcode, so
// sessions of two own identities with the same peer are told apart.
std::shared_ptr<CZTSessionObject> CZTClientObject::FindSessionByTarget(uint32_t type,
                                                                       const CZTVirtualFriendKey& target) const {
    for (auto& session : objects_.Sessions()) {
        if (session->closed() || session->sessionType() != type) continue;
        const CZTSessionInfo record = session->record();
        if (record.wideValue2 == target.oidFriend && SameIdentity(record.uGameCode, record.uVirtualIDcode, target.keyOwner) &&
            SameIdentity(record.value3, record.value4, target.keyVirtual))
            return session;
    }
    return nullptr;
}

void CZTClientObject::CloseAllObjects() {
    // Out of the maps first: whatever runs below (a send that finds the service gone closes again)
    // meets empty maps.
    ObjectMaps::Taken taken = objects_.TakeAll();
    // Asked again before each send, since an earlier one may have found the service gone.
    const auto serviceLives = [this] {
        const auto link = CurrentLink();
        return !serviceGone_.load() && link && !link->ServiceEnded(0);
    };
    // Whiteboards first: they belong to the chat sessions after them.
    std::stable_partition(taken.sessions.begin(), taken.sessions.end(),
                          [](const auto& session) { return session->sessionType() == kSessionTypeWhiteboard; });
    for (const auto& session : taken.sessions) {
        // The closed event comes first and does not depend on the service, so the session's
        // windows hear of the end even when no call can be sent.
        CZTGSSessionClosedEvent closed(session->serialKey(), session->record());
        session->OnEvent(&closed);
        // Moves on instead of stopping: the sessions that remain still need their closed event.
        if (!serviceLives()) continue;
        CZTGSWantCloseFunc wantClose(session->serialKey(), 1);
        session->OnFunc(&wantClose);
    }
    // Rooms and channels get no event here; once the service is gone they are just let go.
    for (const auto& room : taken.rooms)
        if (serviceLives()) room->Close();
    for (const auto& channel : taken.channels)
        if (serviceLives()) channel->Close();
}
