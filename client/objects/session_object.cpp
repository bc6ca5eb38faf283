/*
 * Keeps a local copy of a session's record and member list in step with the service's
 * notifications and hands those on to the window registered for the session. Threads meet on this
 * state, so handlers and getters touch the record, the members and the closed flag under
 * delivery_.Hold(), and that scope ends before a method posts an event or calls the service.
 * Unforced notifications are dropped until the session is announced or has a window, so Announce
 * has to come before the ones that are to be kept. Registration claims the session for this
 * process, and WantClose gives a served session up before it asks for the close.
 */
#include "client/objects/session_object.h"

#include <algorithm>

#include "calls/general_session.h"
#include "client/objects/chat_session_object.h"
#include "client/objects/file_session_objects.h"
#include "client/objects/object_host.h"
#include "client/objects/wb_session_object.h"
#include "platform/process.h"

namespace {

// How long an announcement may wait for the host's window before it counts as expired.
constexpr uint32_t kAnnounceLimitMs = 10000;

}  // namespace

// The host is kept by reference and has to outlive the object; the record is copied.
CZTSessionObject::CZTSessionObject(ObjectHost& host, uint32_t serialKey, const CZTSessionInfo& record)
    : host_(host), serialKey_(serialKey), delivery_(host), record_(record) {}

CZTSessionObject::~CZTSessionObject() = default;

void CZTSessionObject::OnEvent(CZTEvent* event) {
    if (!event) return;
    if (auto* e = As<CZTGSSessionCreatedEvent>(event)) OnSessionCreated(*e);
    else if (auto* e = As<CZTGSSessionEstablishedEvent>(event)) OnEstablished(*e);
    else if (auto* e = As<CZTGSSessionFailedEvent>(event)) OnFailed(*e);
    else if (auto* e = As<CZTGSSessionClosedEvent>(event)) OnClosed(*e);
    else if (auto* e = As<CZTGSSessionInfoChangedEvent>(event)) OnInfoChanged(*e);
    else if (auto* e = As<CZTGSNewMemberJoinedEvent>(event)) OnMemberJoined(*e);
    else if (auto* e = As<CZTGSMemberLeavedEvent>(event)) OnMemberLeft(*e);
    else if (auto* e = As<CZTGSMemberInfoChangedEvent>(event)) OnMemberInfoChanged(*e);
    else if (auto* e = As<CZTGSInviteRejectedEvent>(event)) OnInviteRejected(*e);
    else return;  // 0xA009 and the other kinds' codes are not the base's
    // Reached only after a handler ran, so an event of another code leaves with the handled mark
    // it came with. The mark is set even when the notification was dropped for want of a window.
    event->handled = 1;
}

void CZTSessionObject::OnSessionCreated(CZTGSSessionCreatedEvent& event) {
    bool ours;
    {
        const auto hold = delivery_.Hold();
        record_ = event.session;
        ours = record_.processId == plat::CurrentProcessId();
    }
    // A nonzero return value means the session is already taken. The record above is updated all
    // the same, but only an untaken session served by this process is announced and marked.
    if (event.GetReturnValue() != 0 || !ours) return;
    Announce(0);
    event.SetReturnValue(1);
}

// Builds a new notification instead of relaying the received one, because the received value is
// the service's taken mark and the window is to see 0. It is built under the lock so that its
// record and members belong together.
void CZTSessionObject::OnEstablished(CZTGSSessionEstablishedEvent& event) {
    std::unique_ptr<CZTGSSessionEstablishedEvent> established;
    {
        const auto hold = delivery_.Hold();
        record_ = event.session;
        members_ = event.members;
        established = std::make_unique<CZTGSSessionEstablishedEvent>(serialKey_, record_, members_, 0);
    }
    // Notify gives 0 for a dropped notification, and then the return value stays as it arrived.
    if (Notify(std::move(established), false) != 0) event.SetReturnValue(1);
}

void CZTSessionObject::OnFailed(const CZTGSSessionFailedEvent& event) {
    {
        const auto hold = delivery_.Hold();
        record_ = event.session;
        members_.clear();
    }
    Relay(event);
}

// The received event is ignored on purpose: it can arrive with key 0 and an empty record, so the
// window is told with the object's own key and last known record.
void CZTSessionObject::OnClosed(const CZTGSSessionClosedEvent&) {
    std::unique_ptr<CZTGSSessionClosedEvent> closed;
    {
        const auto hold = delivery_.Hold();
        closed_ = true;
        closed = std::make_unique<CZTGSSessionClosedEvent>(serialKey_, record_);
    }
    Notify(std::move(closed), false);
}

void CZTSessionObject::OnInfoChanged(const CZTGSSessionInfoChangedEvent& event) {
    // The record is stored before the relay, so a window that asks for it on receiving the
    // notification gets the new one.
    KeepRecord(event.session);
    Relay(event);
}

void CZTSessionObject::OnMemberJoined(const CZTGSNewMemberJoinedEvent& event) {
    {
        const auto hold = delivery_.Hold();
        // Keys are not checked for duplicates: a second join of the same user adds a second entry.
        members_.push_back(event.member);
    }
    Relay(event);
}

void CZTSessionObject::OnMemberLeft(const CZTGSMemberLeavedEvent& event) {
    {
        const auto hold = delivery_.Hold();
        const auto gone = std::find_if(members_.begin(), members_.end(), [&](const CZTSessionMemberInfo& m) {
            return m.userKey == event.member.userKey;
        });
        // Removes the first entry of the key only: from Ann, Bob, Ann a leaving Ann gives Bob,
        // Ann. An unknown key changes nothing but is still relayed.
        if (gone != members_.end()) members_.erase(gone);
    }
    Relay(event);
}

void CZTSessionObject::OnMemberInfoChanged(const CZTGSMemberInfoChangedEvent& event) {
    {
        const auto hold = delivery_.Hold();
        const auto changed = std::find_if(members_.begin(), members_.end(), [&](const CZTSessionMemberInfo& m) {
            return m.userKey == event.previousMember.userKey;
        });
        // The search uses the previous member's key because the whole entry, key included, is
        // replaced. The position in the list stays, and an unknown member is not added.
        if (changed != members_.end()) *changed = event.newMember;
    }
    Relay(event);
}

void CZTSessionObject::OnInviteRejected(const CZTGSInviteRejectedEvent& event) {
    KeepRecord(event.session);
    Relay(event);
}

void CZTSessionObject::Announce(int value) {
    std::unique_ptr<CZTGSSessionCreatedEvent> created;
    {
        const auto hold = delivery_.Hold();
        // With a window registered nothing waits, and each call posts the created event again.
        if (!delivery_.registered()) {
            // One announcement at a time: a repeat neither posts again nor restarts the wait.
            if (delivery_.waiting()) return;
            delivery_.SetWaiting(true);
        }
        delivery_.StampWaitStart();
        created = std::make_unique<CZTGSSessionCreatedEvent>(serialKey_, record_, members_, 0, value);
    }
    // Goes straight to the host and not through delivery_, since the session may have no window of
    // its own yet.
    host_.PostEvent(*created, false);
}

int CZTSessionObject::Notify(std::unique_ptr<CZTEvent> event, bool force) {
    return delivery_.PostOrQueue(std::move(event), force);
}

int CZTSessionObject::Relay(const CZTEvent& event) { return delivery_.PostCopy(event); }

// Exactly 10000 ms is still in time: a wait stamped at 1000 has not expired at 11000 but has at
// 11001.
bool CZTSessionObject::IsAnnounceExpired() const { return delivery_.WaitExpired(kAnnounceLimitMs); }

int CZTSessionObject::OnFunc(CZTFunc* call) {
    if (!call) return 0;
    if (auto* c = As<CZTGSRegisterCallbackFunc>(call)) {
        // No window is no registration: what is held waits for a window that can take it, and
        // the session is not claimed for a process that shows nothing.
        c->replyResult = c->windowHandle == 0 ? 0 : 1;
        // The reply is already 1 here and does not depend on whether the service accepts the
        // claim.
        if (c->windowHandle != 0) RegisterCallback(*c);
    } else if (As<CZTGSWantCloseFunc>(call)) {
        call->replyResult = WantClose();
    } else if (auto* c = As<CZTGSGetSessionInfoFunc>(call)) {
        const auto hold = delivery_.Hold();
        c->session = record_;
        // This reply carries the record alone, so entries already in the caller's call are
        // cleared; members are asked for with CZTGSGetMemberListFunc.
        c->members.clear();
        c->replyResult = 1;
    } else if (auto* c = As<CZTGSGetMemberListFunc>(call)) {
        const auto hold = delivery_.Hold();
        c->items = members_;
        c->replyResult = 1;
    } else {
        return 0;
    }
    call->handled = 1;
    return 1;
}

void CZTSessionObject::RegisterCallback(const CZTGSRegisterCallbackFunc& call) {
    // Posts what was held for the window and ends the wait for it.
    delivery_.Register(call.windowHandle, call.messageId);
    const uint32_t self = plat::CurrentProcessId();
    CZTGSSetServingProcessIDFunc claim(serialKey_, self);
    // On a refused claim the window stays registered, but the record keeps the process id it had,
    // so it never names this process on the strength of a failed call.
    if (host_.SendFuncToService(claim, kObjectCallSliceMs) == 0) return;
    const auto hold = delivery_.Hold();
    record_.processId = self;
}

// The result is the service's answer to the close; the answer to the release is not looked at. A
// served upload sends process id 0 and then close mode 1, while an unserved chat sends only close
// mode 0.
uint32_t CZTSessionObject::WantClose() {
    const uint32_t type = sessionType();
    // The host's own close mode is not used: the session type decides it.
    const bool transfer = type == kSessionTypeFileUpload || type == kSessionTypeFileDownload || type == kSessionTypeWhiteboard;
    CZTGSWantCloseFunc close(serialKey_, transfer ? 1 : 0);
    delivery_.Forget();
    bool served;
    {
        const auto hold = delivery_.Hold();
        served = record_.processId == plat::CurrentProcessId();
    }
    if (served) {
        CZTGSSetServingProcessIDFunc release(serialKey_, 0);
        host_.SendFuncToService(release, kObjectCallSliceMs);
    }
    return host_.SendFuncToService(close, kObjectCallSliceMs);
}

void CZTSessionObject::KeepRecord(const CZTSessionInfo& record) {
    const auto hold = delivery_.Hold();
    record_ = record;
}

bool CZTSessionObject::Unserved() const {
    const auto hold = delivery_.Hold();
    return record_.processId == 0;
}

uint32_t CZTSessionObject::sessionType() const {
    const auto hold = delivery_.Hold();
    return record_.sessionType;
}

// No handler here resets the flag, and OnFunc does not consult it, so a closed session still
// answers from its last record and members.
bool CZTSessionObject::closed() const {
    const auto hold = delivery_.Hold();
    return closed_;
}

CZTSessionInfo CZTSessionObject::record() const {
    const auto hold = delivery_.Hold();
    return record_;
}

// Returns a copy, because a reference would be read outside the lock while the event thread
// changes the list.
std::vector<CZTSessionMemberInfo> CZTSessionObject::members() const {
    const auto hold = delivery_.Hold();
    return members_;
}

std::shared_ptr<CZTSessionObject> CreateSessionObject(ObjectHost& host, uint32_t serialKey,
                                                      const CZTSessionInfo& record) {
    switch (record.sessionType) {
        case kSessionTypeChat: return std::make_shared<CZTChatSessionObject>(host, serialKey, record);
        case kSessionTypeFileUpload: return std::make_shared<CZTFileUploadSessionObject>(host, serialKey, record);
        case kSessionTypeFileDownload: return std::make_shared<CZTFileDownloadSessionObject>(host, serialKey, record);
        case kSessionTypeWhiteboard: return std::make_shared<CZTWBSessionObject>(host, serialKey, record);
        // Callers have to check for null, as types such as 0 and 5 have no object.
        default: return nullptr;
    }
}
