// CZTSessionObject: the host's view of one messenger session (a chat, a file upload or download, a
// whiteboard). It mirrors the session's record and members from the service's session
// notifications, answers the session calls it can answer itself, and holds the session's
// notifications until the host registers a window for it. The subclasses of each session type add
// their own notifications and calls; CreateSessionObject makes the one of a record's type.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/objects/held_delivery.h"
#include "serial/events/event_factory.h"
#include "serial/events/session_events.h"
#include "serial/func.h"
#include "serial/func_receiver.h"
#include "serial/records/session.h"

class ObjectHost;
struct CZTGSRegisterCallbackFunc;
struct CZTGSWantCloseFunc;

class CZTSessionObject : public CZTEventReceiver, public CZTFuncReceiver {
public:
    CZTSessionObject(ObjectHost& host, uint32_t serialKey, const CZTSessionInfo& record);
    ~CZTSessionObject() override;
    CZTSessionObject(const CZTSessionObject&) = delete;
    CZTSessionObject& operator=(const CZTSessionObject&) = delete;

    // A session notification (event thread); the event stays the caller's, and a taken mark or
    // value the object sets on it goes back to the service. The event's caller value is the number
    // of client libraries, this one included, that had still to read it.
    void OnEvent(CZTEvent* event) override;
    // A session call addressed to this session (a host thread): 1 when answered here, else 0 and
    // the call goes to the service.
    int OnFunc(CZTFunc* call) override;

    // Announces the session to the host's first window (a session-created event whose second byte
    // is `value`), and holds its notifications until the host registers a window for it.
    void Announce(int value);
    // Takes the event: posted to the session's window, held, or dropped (0).
    int Notify(std::unique_ptr<CZTEvent> event, bool force);
    // A copy of a received notification through Notify without force; 0 when it would be dropped.
    int Relay(const CZTEvent& event);
    // Whether an announcement has waited more than 10 s for a window.
    bool IsAnnounceExpired() const;

    uint32_t serialKey() const { return serialKey_; }
    uint32_t sessionType() const;
    bool closed() const;
    CZTSessionInfo record() const;
    std::vector<CZTSessionMemberInfo> members() const;
    bool registered() const { return delivery_.registered(); }

protected:
    // One per general session notification; OnEvent marks the event handled after each. The
    // taken mark of the created and established notifications is their return value.
    virtual void OnSessionCreated(CZTGSSessionCreatedEvent& event);
    virtual void OnEstablished(CZTGSSessionEstablishedEvent& event);
    virtual void OnFailed(const CZTGSSessionFailedEvent& event);
    virtual void OnClosed(const CZTGSSessionClosedEvent& event);
    virtual void OnInfoChanged(const CZTGSSessionInfoChangedEvent& event);
    virtual void OnMemberJoined(const CZTGSNewMemberJoinedEvent& event);
    virtual void OnMemberLeft(const CZTGSMemberLeavedEvent& event);
    virtual void OnMemberInfoChanged(const CZTGSMemberInfoChangedEvent& event);
    virtual void OnInviteRejected(const CZTGSInviteRejectedEvent& event);

    // The record of a notification becomes the object's.
    void KeepRecord(const CZTSessionInfo& record);
    // Whether no client process serves the session.
    bool Unserved() const;
    // The notification or call as its class, or null when it is of another code or class.
    template <class T, class Base>
    static T* As(Base* object) {
        return object && object->code == uint32_t(T::kCode) ? dynamic_cast<T*>(object) : nullptr;
    }

    ObjectHost& host_;
    const uint32_t serialKey_;
    HeldDelivery delivery_;  // its waiting flag is the pending announcement
    CZTSessionInfo record_;
    std::vector<CZTSessionMemberInfo> members_;
    bool closed_ = false;

private:
    void RegisterCallback(const CZTGSRegisterCallbackFunc& call);
    uint32_t WantClose();
};

// The object of the record's session type (1 chat, 2 file upload, 3 file download, 4 whiteboard);
// null for any other type.
std::shared_ptr<CZTSessionObject> CreateSessionObject(ObjectHost& host, uint32_t serialKey,
                                                      const CZTSessionInfo& record);
